#include "core/io/executable_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class ExecutableFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nupo-exec-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path file(const fs::path& relative, mode_t mode) {
        const fs::path path = dir_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        return path;
    }

    fs::path dir_;
};

TEST_F(ExecutableFileTest, OnlyARegularFileThisUserMayRunCounts) {
    const fs::path runnable = file("bin/tool", 0755);
    const fs::path plain = file("bin/notes", 0644);
    const fs::path folder = dir_ / "folder";
    fs::create_directories(folder);  // folders carry the x bit too
    const fs::path link = dir_ / "link-to-tool";
    fs::create_symlink(runnable, link);
    const fs::path dangling = dir_ / "dangling";
    fs::create_symlink(dir_ / "gone", dangling);

    const struct {
        fs::path path;
        bool expected;
    } cases[] = {{runnable, true}, {link, true},      {plain, false},
                 {folder, false},  {dangling, false}, {dir_ / "missing", false}};
    for (const auto& c : cases) EXPECT_EQ(nupo::isExecutableFile(c.path), c.expected) << c.path;
}

TEST_F(ExecutableFileTest, ThePathIsSearchedInOrderOnlyInAbsoluteFolders) {
    const fs::path first = file("a/tool", 0755);
    file("b/tool", 0755);
    file("c/tool", 0644);
    const std::string a = (dir_ / "a").string(), b = (dir_ / "b").string(), c = (dir_ / "c").string();

    EXPECT_EQ(nupo::findExecutableInPath("tool", a + ":" + b), first);
    EXPECT_EQ(nupo::findExecutableInPath("tool", c + ":" + b), dir_ / "b" / "tool");
    EXPECT_EQ(nupo::findExecutableInPath("tool", c), std::nullopt);
    EXPECT_EQ(nupo::findExecutableInPath("tool", ""), std::nullopt);
    EXPECT_EQ(nupo::findExecutableInPath("tool", "/nonexistent::" + a + ":"), first);

    // The current folder is never searched, whichever way PATH names it.
    ASSERT_EQ(::chdir((dir_ / "a").c_str()), 0);
    for (const char* path : {"", ":", ".", "./", "a/.."}) {
        EXPECT_EQ(nupo::findExecutableInPath("tool", path), std::nullopt) << '"' << path << '"';
    }
    ASSERT_EQ(::chdir("/"), 0);

    // A name is a name, not a path.
    EXPECT_EQ(nupo::findExecutableInPath("a/tool", dir_.string()), std::nullopt);
    EXPECT_EQ(nupo::findExecutableInPath("", a), std::nullopt);
}

}  // namespace
