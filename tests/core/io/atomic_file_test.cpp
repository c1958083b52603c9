#include "core/io/atomic_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nupo::io::AtomicWriteOptions;
using nupo::io::createDirectories;
using nupo::io::readFile;
using nupo::io::ReadRefusal;
using nupo::io::writeFileAtomically;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nupo-io-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Names in the folder, to see that no temporary file was left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(AtomicFileTest, ReadsWholeFileIncludingNulBytesAndLargeContent) {
    std::string bytes = std::string("a\0b", 3) + std::string(200000, 'x');
    put(dir_ / "f", bytes);
    EXPECT_EQ(readFile(dir_ / "f"), bytes);
    put(dir_ / "empty", "");
    EXPECT_EQ(readFile(dir_ / "empty"), "");
}

TEST_F(AtomicFileTest, ReadErrorCarriesOsErrorAndPath) {
    struct Case {
        fs::path path;
        std::errc code;
    };
    put(dir_ / "plain", "x");
    fs::create_directory(dir_ / "folder");
    const std::vector<Case> cases = {
        {dir_ / "missing", std::errc::no_such_file_or_directory},
        {dir_ / "plain" / "below", std::errc::not_a_directory},
        {dir_ / "folder", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            readFile(c.path);
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_NE(std::string(error.what()).find(c.path.string()), std::string::npos) << error.what();
        }
    }
}

// Runs the read on a thread of its own: a read that blocks fails the test instead of hanging
// it (a writer is opened to release it).
std::string readRefusal(const fs::path& path, std::size_t maxBytes) {
    auto read = std::async(std::launch::async, [path, maxBytes]() -> std::string {
        try {
            readFile(path, maxBytes);
            return "read";
        } catch (const nupo::io::ReadRefusedError& error) {
            return error.code() == ReadRefusal::tooLarge ? "too large" : "not regular";
        } catch (const std::system_error& error) {
            return error.code().message();
        }
    });
    if (read.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        read.wait();
        return "blocked";
    }
    return read.get();
}

TEST_F(AtomicFileTest, RefusesWhatIsNotARegularFileOrIsTooLarge) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "pipe", dir_ / "link-to-pipe");
    fs::create_symlink("/dev/zero", dir_ / "link-to-zero");
    put(dir_ / "eight", "12345678");
    struct Case {
        fs::path path;
        std::size_t maxBytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {dir_ / "pipe", 1024, "not regular"},
        {dir_ / "link-to-pipe", 1024, "not regular"},
        {dir_ / "link-to-zero", nupo::io::noSizeLimit, "not regular"},
        {dir_ / "eight", 7, "too large"},
        {dir_ / "eight", 8, "read"},
        // Reports a size of 0 and yields more: the limit holds for what is read, not what is said.
        {"/proc/self/maps", 16, "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.maxBytes));
        EXPECT_EQ(readRefusal(c.path, c.maxBytes), c.expected);
    }
}

TEST_F(AtomicFileTest, RefusalNamesTheFileAndTheLimit) {
    put(dir_ / "big", std::string(3 * 1024 * 1024, 'x'));
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    try {
        readFile(dir_ / "big", 2 * 1024 * 1024);
        ADD_FAILURE() << "read";
    } catch (const nupo::io::ReadRefusedError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "「" + (dir_ / "big").string() + "」は大きすぎるため読み込みません（上限 2 MB）。");
    }
    try {
        readFile(dir_ / "pipe");
        ADD_FAILURE() << "read";
    } catch (const nupo::io::ReadRefusedError& error) {
        EXPECT_NE(std::string(error.what()).find((dir_ / "pipe").string()), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("名前付きパイプ"), std::string::npos);
    }
}

TEST_F(AtomicFileTest, CreatesNewFileWithRequestedMode) {
    struct Case {
        mode_t mode;
    };
    for (Case c : std::vector<Case>{{0600}, {0644}, {0640}}) {
        fs::path file = dir_ / ("new-" + std::to_string(c.mode));
        AtomicWriteOptions options;
        options.newFileMode = c.mode;
        writeFileAtomically(file, "hello", options);
        EXPECT_EQ(readFile(file), "hello");
        EXPECT_EQ(modeOf(file), c.mode);
    }
    writeFileAtomically(dir_ / "default", "x");
    EXPECT_EQ(modeOf(dir_ / "default"), 0600u);
}

TEST_F(AtomicFileTest, ReplacingKeepsOrResetsPermissions) {
    put(dir_ / "kept", "old");
    ::chmod((dir_ / "kept").c_str(), 0644);
    writeFileAtomically(dir_ / "kept", "new");
    EXPECT_EQ(readFile(dir_ / "kept"), "new");
    EXPECT_EQ(modeOf(dir_ / "kept"), 0644u);

    put(dir_ / "reset", "old");
    ::chmod((dir_ / "reset").c_str(), 0644);
    AtomicWriteOptions options;
    options.keepExistingPermissions = false;
    writeFileAtomically(dir_ / "reset", "new", options);
    EXPECT_EQ(modeOf(dir_ / "reset"), 0600u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"kept", "reset"}));
}

TEST_F(AtomicFileTest, ReplacesShorterAndLongerContentExactly) {
    writeFileAtomically(dir_ / "f", std::string(5000, 'a'));
    writeFileAtomically(dir_ / "f", "b");
    EXPECT_EQ(readFile(dir_ / "f"), "b");
    writeFileAtomically(dir_ / "f", "");
    EXPECT_EQ(readFile(dir_ / "f"), "");
}

TEST_F(AtomicFileTest, FollowsSymlinkChainsAndKeepsTheLinks) {
    fs::create_directory(dir_ / "real");
    put(dir_ / "real" / "target", "old");
    ::chmod((dir_ / "real" / "target").c_str(), 0640);
    fs::create_symlink("real/target", dir_ / "hop");  // relative to the link's folder
    fs::create_symlink(dir_ / "hop", dir_ / "link");  // absolute

    writeFileAtomically(dir_ / "link", "new");

    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
    EXPECT_EQ(readFile(dir_ / "real" / "target"), "new");
    EXPECT_EQ(modeOf(dir_ / "real" / "target"), 0640u);
    EXPECT_EQ(entries(), (std::vector<std::string>{"hop", "link", "real"}));
}

TEST_F(AtomicFileTest, DanglingSymlinkCreatesTheFileItNames) {
    fs::create_symlink("made", dir_ / "link");
    writeFileAtomically(dir_ / "link", "x");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(readFile(dir_ / "made"), "x");
}

TEST_F(AtomicFileTest, WithoutFollowingTheLinkItselfIsReplaced) {
    put(dir_ / "target", "old");
    ::chmod((dir_ / "target").c_str(), 0644);
    fs::create_symlink("target", dir_ / "link");
    AtomicWriteOptions options;
    options.followSymlinks = false;
    writeFileAtomically(dir_ / "link", "new", options);
    EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(readFile(dir_ / "link"), "new");
    EXPECT_EQ(modeOf(dir_ / "link"), 0600u);  // neither the link's bits nor the target's
    EXPECT_EQ(readFile(dir_ / "target"), "old");
    EXPECT_EQ(modeOf(dir_ / "target"), 0644u);
}

TEST_F(AtomicFileTest, SymlinkLoopFails) {
    fs::create_symlink("b", dir_ / "a");
    fs::create_symlink("a", dir_ / "b");
    try {
        writeFileAtomically(dir_ / "a", "x");
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
    }
}

TEST_F(AtomicFileTest, FailuresLeaveOldContentAndNoTemporaryFile) {
    put(dir_ / "file", "x");
    fs::create_directory(dir_ / "folder");
    put(dir_ / "folder" / "inside", "keep");
    struct Case {
        const char* name;
        fs::path target;
        std::errc code;
    };
    const std::vector<Case> cases = {
        // A regular file where the folder should be: no temporary file can be made.
        {"file as folder", dir_ / "file" / "target", std::errc::not_a_directory},
        // The folder is missing.
        {"missing folder", dir_ / "nowhere" / "target", std::errc::no_such_file_or_directory},
        // The temporary file is complete but cannot be renamed over a folder.
        {"folder as target", dir_ / "folder", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeFileAtomically(c.target, "new");
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
        }
        EXPECT_EQ(entries(), (std::vector<std::string>{"file", "folder"}));
    }
    EXPECT_EQ(readFile(dir_ / "file"), "x");
    EXPECT_EQ(readFile(dir_ / "folder" / "inside"), "keep");
}

// A write that fails half-way (here the file-size limit, which also binds root) must leave the
// old content and no temporary file. Runs in a child so the limit does not leak.
TEST_F(AtomicFileTest, ShortWriteLeavesOldFileIntact) {
    put(dir_ / "target", "old content");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            writeFileAtomically(dir_ / "target", std::string(100000, 'n'));
        } catch (const std::system_error& error) {
            ::_exit(error.code() == std::errc::file_too_large ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(dir_ / "target"), "old content");
    EXPECT_EQ(entries(), (std::vector<std::string>{"target"}));
}

TEST_F(AtomicFileTest, CreateDirectoriesMakesMissingParentsWithMode) {
    fs::path deep = dir_ / "a" / "b" / "c";
    createDirectories(deep, 0700);
    for (const fs::path& p : {dir_ / "a", dir_ / "a" / "b", deep}) {
        EXPECT_TRUE(fs::is_directory(p));
        EXPECT_EQ(modeOf(p), 0700u);
    }
    // An existing folder keeps its mode.
    ::chmod(deep.c_str(), 0755);
    createDirectories(deep, 0700);
    EXPECT_EQ(modeOf(deep), 0755u);
}

TEST_F(AtomicFileTest, CreateDirectoriesRejectsFileInTheWay) {
    put(dir_ / "file", "x");
    for (const fs::path& p : {dir_ / "file", dir_ / "file" / "below"}) {
        SCOPED_TRACE(p);
        try {
            createDirectories(p);
            ADD_FAILURE() << "no exception";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::not_a_directory);
        }
    }
}

}  // namespace
