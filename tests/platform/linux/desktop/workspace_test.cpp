#include <gtest/gtest.h>

#include "platform/linux/desktop/file_uri.h"
#include "platform/linux/desktop/linux_workspace.h"

namespace nupo {
namespace {

TEST(FileUriTest, PercentEncodesEverythingButUnreservedCharactersAndSlashes) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/home/a/dictionary.txt", "file:///home/a/dictionary.txt"},
        {"/home/a/my dictionary (1).txt", "file:///home/a/my%20dictionary%20%281%29.txt"},
        {"/home/a/辞書.txt", "file:///home/a/%E8%BE%9E%E6%9B%B8.txt"},
        {"/tmp/100%#?&=;", "file:///tmp/100%25%23%3F%26%3D%3B"},
        {"/tmp/a~b_c-d.e", "file:///tmp/a~b_c-d.e"},
        {"/tmp/x/../y/./z", "file:///tmp/y/z"},
        {"/tmp/\xff\x01", "file:///tmp/%FF%01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileUriOf(c.path), std::optional<std::string>(c.uri)) << c.path;
    }
    EXPECT_FALSE(fileUriOf(""));
}

TEST(FileUriTest, RelativePathsAreTakenFromTheCurrentDirectory) {
    const auto uri = fileUriOf("notes.txt");
    ASSERT_TRUE(uri);
    EXPECT_EQ(*uri, *fileUriOf(std::filesystem::current_path() / "notes.txt"));
}

TEST(UrlSchemeTest, OnlyAddressesWithASchemeAreOpened) {
    EXPECT_TRUE(hasUrlScheme("https://example.org/"));
    EXPECT_TRUE(hasUrlScheme("settings://sound"));
    EXPECT_TRUE(hasUrlScheme("x-scheme+1.a-b:rest"));
    EXPECT_TRUE(hasUrlScheme("mailto:a@example.org"));
    EXPECT_FALSE(hasUrlScheme(""));
    EXPECT_FALSE(hasUrlScheme("--help"));
    EXPECT_FALSE(hasUrlScheme("-h"));
    EXPECT_FALSE(hasUrlScheme("/etc/passwd"));
    EXPECT_FALSE(hasUrlScheme("relative/path"));
    EXPECT_FALSE(hasUrlScheme("1http://x"));
    EXPECT_FALSE(hasUrlScheme("ht tp://x"));
    EXPECT_FALSE(hasUrlScheme(":nothing"));
}

TEST(LinuxWorkspaceTest, WithoutABusNothingRunsAndNothingWithoutASchemeIsOpened) {
    LinuxWorkspaceOptions options;
    options.opener = "true";
    LinuxWorkspace workspace(nullptr, options);
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.app"), 0);
    EXPECT_FALSE(workspace.openURL("--help"));
    EXPECT_FALSE(workspace.openFile(""));
    EXPECT_FALSE(workspace.openFile("/nonexistent/nupo/file.txt"));
    EXPECT_FALSE(workspace.revealFile("/nonexistent/nupo/file.txt"));
    EXPECT_TRUE(workspace.openURL("https://example.org/"));
}

}  // namespace
}  // namespace nupo
