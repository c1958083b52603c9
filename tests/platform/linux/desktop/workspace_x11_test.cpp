// The workspace on the session bus of the desktop session: names owned by another connection,
// a file manager of our own, and openers that are real programs.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "platform/linux/desktop/linux_workspace.h"
#include "platform/linux/desktop/support/bus_service.h"
#include "platform/linux/desktop/support/desktop_test_support.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::BusService;

constexpr const char* fileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";
constexpr const char* nothingXml =
    "<node><interface name='dev.nupo.test.Nothing'><method name='Ping'/></interface></node>";

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::inDesktopSession()) GTEST_SKIP() << "needs scripts/desktop-session";
        bus_ = DBusConnection::session();
        ASSERT_TRUE(bus_);
        char pattern[] = "/tmp/nupo-workspace-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::filesystem::path makeFile(const std::string& name) {
        const auto path = dir_ / name;
        std::ofstream(path) << "x";
        return path;
    }

    // An opener that writes what it was given into a file: a stand-in for xdg-open whose
    // arguments can be read back.
    std::string recordingOpener() {
        const auto script = dir_ / "opener";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir_ / "opened").native()
                              << "\"\n";
        ::chmod(script.c_str(), 0755);
        return script.native();
    }
    std::string opened() {
        std::ifstream in(dir_ / "opened");
        std::string line;
        std::getline(in, line);
        return line;
    }

    LinuxWorkspace workspaceWith(std::string opener) {
        LinuxWorkspaceOptions options;
        options.opener = std::move(opener);
        return LinuxWorkspace(bus_, options);
    }

    std::shared_ptr<DBusConnection> bus_;
    std::filesystem::path dir_;
};

TEST_F(WorkspaceTest, ANameIsRunningWhileAnotherProcessOwnsIt) {
    LinuxWorkspace workspace(bus_);
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.test.Owner"), 0);
    {
        BusService owner("dev.nupo.test.Owner", {{"/dev/nupo/test", nothingXml}}, {});
        ASSERT_TRUE(owner.ready());
        EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.test.Owner"), 1);
        owner.releaseName();
        EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.test.Owner"), 0);
    }
    EXPECT_EQ(workspace.runningApplicationCount("dev.nupo.app"), 0);
    EXPECT_EQ(workspace.runningApplicationCount("not a bus name"), 0);
    EXPECT_EQ(workspace.runningApplicationCount(""), 0);
}

TEST_F(WorkspaceTest, OpeningSucceedsOnlyWhenTheOpenerRunsAndDoesNotFail) {
    struct Case {
        const char* opener;
        bool opened;
    };
    const Case cases[] = {{"true", true}, {"false", false}, {"nupo-no-such-opener", false}};
    const auto file = makeFile("a.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        LinuxWorkspace workspace = workspaceWith(c.opener);
        EXPECT_EQ(workspace.openURL("https://example.org/"), c.opened);
        EXPECT_EQ(workspace.openFile(file), c.opened);
    }
}

TEST_F(WorkspaceTest, TheRealXdgOpenFailingIsAFailure) {
    if (!findOnPath("xdg-open")) GTEST_SKIP() << "xdg-open (xdg-utils) is not installed";
    LinuxWorkspace workspace(bus_);
    EXPECT_FALSE(workspace.openURL("file:///nonexistent/nupo/dictionary.txt"));
}

TEST_F(WorkspaceTest, FilesReachTheOpenerAsOneAbsoluteArgument) {
    const auto file = makeFile("-my dictionary;$(x).txt");
    LinuxWorkspace workspace = workspaceWith(recordingOpener());
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    EXPECT_TRUE(workspace.openFile("-my dictionary;$(x).txt"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(opened(), file.native());
    EXPECT_TRUE(workspace.openURL("settings://sound?x=1 2"));
    EXPECT_EQ(opened(), "settings://sound?x=1 2");
}

TEST_F(WorkspaceTest, RevealAsksTheFileManagerToShowTheItemAsAFileUri) {
    std::mutex mutex;
    std::vector<std::string> shown;
    std::atomic<bool> refuse{false};
    BusService fileManager(
        "org.freedesktop.FileManager1", {{"/org/freedesktop/FileManager1", fileManagerXml}},
        [&](const std::string&, const std::string& method, GVariant* parameters) -> GVariant* {
            if (method != "ShowItems" || refuse) return nullptr;
            GVariantIter* items = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &items, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(mutex);
            while (g_variant_iter_next(items, "&s", &uri)) shown.emplace_back(uri);
            g_variant_iter_free(items);
            return g_variant_new("()");
        });
    ASSERT_TRUE(fileManager.ready());
    const auto file = makeFile("辞書 (1).txt");
    LinuxWorkspace workspace = workspaceWith(recordingOpener());
    EXPECT_TRUE(workspace.revealFile(file));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "file://" + dir_.native() + "/%E8%BE%9E%E6%9B%B8%20%281%29.txt");
    }
    EXPECT_EQ(opened(), "");

    // A file manager that refuses: the folder is opened instead.
    refuse = true;
    EXPECT_TRUE(workspace.revealFile(file));
    EXPECT_EQ(opened(), dir_.native());
}

TEST_F(WorkspaceTest, WithoutAFileManagerTheFolderIsOpened) {
    const auto file = makeFile("a.txt");
    LinuxWorkspace workspace = workspaceWith(recordingOpener());
    EXPECT_TRUE(workspace.revealFile(file));
    EXPECT_EQ(opened(), dir_.native());
    // A file that does not exist yet still has a folder to show.
    EXPECT_TRUE(workspace.revealFile(dir_ / "missing.txt"));
    EXPECT_FALSE(workspace.revealFile(dir_ / "no-such-folder" / "a.txt"));
    LinuxWorkspace failing = workspaceWith("false");
    EXPECT_FALSE(failing.revealFile(file));
}

}  // namespace
}  // namespace nupo
