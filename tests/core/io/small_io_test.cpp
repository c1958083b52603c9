#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "core/io/atomic_file.h"
#include "core/io/file_descriptor.h"
#include "core/io/system_error.h"

namespace fs = std::filesystem;

namespace nupo::io {
namespace {

bool isOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptorTest, ClosesExactlyOnceWhereverOwnershipEnds) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.get(), raw);
        EXPECT_TRUE(isOpenDescriptor(raw));
    }
    EXPECT_FALSE(isOpenDescriptor(raw));

    // Assigning over an open descriptor closes the old one; close() reports and empties.
    const int a = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int b = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    FileDescriptor owner(a);
    owner = FileDescriptor(b);
    EXPECT_FALSE(isOpenDescriptor(a));
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(isOpenDescriptor(b));
    EXPECT_EQ(owner.close(), 0);
}

TEST(SystemErrorTest, CarriesTheOsErrorAndNamesThePath) {
    const std::system_error error = errnoError(ENOSPC, "cannot write", "/tmp/a b");
    EXPECT_EQ(error.code(), std::errc::no_space_on_device);
    EXPECT_EQ(std::string(error.what()).rfind("cannot write \"/tmp/a b\"", 0), 0U) << error.what();
    EXPECT_THROW(throwErrno(ENOENT, "cannot open", "x"), std::system_error);
}

TEST(RenameDurablyTest, MovesTheFileOrSaysWhichOneFailed) {
    const fs::path folder = fs::temp_directory_path() / ("nupo-rename-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "from") << "new";
    std::ofstream(folder / "to") << "old";

    renameDurably(folder / "from", folder / "to");
    EXPECT_FALSE(fs::exists(folder / "from"));
    EXPECT_EQ(readFile(folder / "to"), "new");

    try {
        renameDurably(folder / "from", folder / "to");
        ADD_FAILURE() << "a missing source must fail";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find((folder / "from").string()), std::string::npos);
    }
    EXPECT_EQ(readFile(folder / "to"), "new");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace nupo::io
