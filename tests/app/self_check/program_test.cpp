// Runs the built nupo2 with a private HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/model/app_settings.h"
#include "core/model/file_key_value_store.h"
#include "core/model/uuid.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* successLine =
    "nupo-2 self-check OK (preset=japanese, jaModel=false, enModel=false, aiAvailable=false, input=none)\n";

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() : root_(fs::temp_directory_path() / ("nupo2-program-test-" + Uuid::random().toString())) {
        for (const char* folder : {"home", "config", "data", "tmp"}) fs::create_directories(root_ / folder);
        environment_ = {{"HOME", (root_ / "home").string()},
                        {"XDG_CONFIG_HOME", (root_ / "config").string()},
                        {"XDG_DATA_HOME", (root_ / "data").string()},
                        {"TMPDIR", (root_ / "tmp").string()},
                        {"PATH", "/usr/bin:/bin"}};
    }
    ~ProgramTest() override { fs::remove_all(root_); }

    ProgramRun run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{NUPO2_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argvPointers;
        for (auto& argument : argv) argvPointers.push_back(argument.data());
        argvPointers.push_back(nullptr);

        std::vector<std::string> env;
        for (const auto& [name, value] : environment_) env.push_back(name + "=" + value);
        std::vector<char*> envPointers;
        for (auto& entry : env) envPointers.push_back(entry.data());
        envPointers.push_back(nullptr);

        const fs::path outPath = root_ / "stdout";
        const fs::path errPath = root_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ProgramRun result;
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return result;
        }
        // A program that hangs fails the test instead of holding up the whole run.
        int wstatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waitpid(pid, &wstatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << argv[0] << " did not end";
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    // The settings documents put aside in `folder`.
    static std::vector<fs::path> keptAside(const fs::path& folder) {
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("dev.nupo2.app.settings.unreadable-"))
                kept.push_back(entry.path());
        }
        return kept;
    }

    bool selfCheckFolderLeftIn(const fs::path& folder) const {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with("nupo-2-selfcheck-")) return true;
        }
        return false;
    }

    fs::path root_;
    std::map<std::string, std::string> environment_;
};

TEST_F(ProgramTest, SelfCheckOnAFreshMachine) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--self-check"}, {"--verbose", "--self-check"}}) {
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, successLine);
        EXPECT_THAT(result.err, IsEmpty());
    }
    EXPECT_FALSE(selfCheckFolderLeftIn(root_ / "tmp"));
    // The user's own dictionary is neither read nor created.
    EXPECT_FALSE(fs::exists(root_ / "data" / "nupo-2"));
}

TEST_F(ProgramTest, SelfCheckReportsTheStoredEnglishPreset) {
    FileKeyValueStore store(root_ / "config" / "nupo-2" / "defaults");
    store.setData(AppSettings::storageKey, R"({"languagePreset":"english"})");
    const ProgramRun result = run({"--self-check"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "nupo-2 self-check OK (preset=english, jaModel=false, enModel=false, aiAvailable=false, "
              "input=none)\n");
}

TEST_F(ProgramTest, SelfCheckFailsWhenItsFolderCannotBeCreated) {
    const fs::path regularFile = root_ / "tmp-file";
    std::ofstream(regularFile) << "not a folder";
    environment_["TMPDIR"] = regularFile.string();
    const ProgramRun result = run({"--self-check"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, StartsWith("self-check failed: "));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
    EXPECT_EQ(readFile(regularFile), "not a folder");
}

TEST_F(ProgramTest, SelfCheckWithATmpdirThatDoesNotExistFailsWithoutCreatingIt) {
    environment_["TMPDIR"] = (root_ / "gone" / "tmp").string();
    const ProgramRun result = run({"--self-check"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, StartsWith("self-check failed: the temporary directory "));
    EXPECT_FALSE(fs::exists(root_ / "gone"));
}

TEST_F(ProgramTest, SelfCheckKeepsAnUnreadableSettingsFileAndWarnsOnce) {
    const fs::path folder = root_ / "config" / "nupo-2" / "defaults";
    fs::create_directories(folder);
    std::ofstream(folder / "dev.nupo2.app.settings") << "garbage";
    ProgramRun result = run({"--self-check"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, successLine);
    EXPECT_THAT(result.err, StartsWith("self-check warning: "));
    const std::vector<fs::path> kept = keptAside(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), "garbage");
    result = run({"--self-check"});
    EXPECT_THAT(result.err, IsEmpty());
}

TEST_F(ProgramTest, SelfCheckPutsANamedPipeInPlaceOfTheSettingsAsideWithoutWaitingOnIt) {
    const fs::path folder = root_ / "config" / "nupo-2" / "defaults";
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "dev.nupo2.app.settings").c_str(), 0600), 0);
    const ProgramRun result = run({"--self-check"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, successLine);
    EXPECT_THAT(result.err, StartsWith("self-check warning: "));
    const std::vector<fs::path> kept = keptAside(folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_fifo(kept[0]));
}

TEST_F(ProgramTest, WithoutADisplayTheDesktopProgramSaysSoOnOneLine) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> extraEnvironment;
        std::string desktopMessage;
    };
    const std::vector<Case> cases = {
        {"no DISPLAY", {}, "nupo2: no X11 display (DISPLAY is not set): start nupo2 in a desktop session\n"},
        {"unreachable Wayland display",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         "nupo2: cannot reach the Wayland display wayland-0: start nupo2 in a desktop session\n"},
        {"neither display answers",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":987"}},
         "nupo2: cannot reach the Wayland display wayland-0 nor open the X11 display :987\n"},
        {"empty DISPLAY",
         {{"DISPLAY", ""}},
         "nupo2: no X11 display (DISPLAY is not set): start nupo2 in a desktop session\n"},
        {"unreachable display", {{"DISPLAY", ":987"}}, "nupo2: cannot open the X11 display :987\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = environment_;
        for (const auto& [name, value] : c.extraEnvironment) environment_[name] = value;
        const ProgramRun result = run({});
        environment_ = saved;
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.out, IsEmpty());
        // A build without the desktop backend says that instead.
        EXPECT_THAT(result.err,
                    ::testing::AnyOf(::testing::Eq(c.desktopMessage),
                                     ::testing::HasSubstr("desktop application is not part of this build")));
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
    }
    EXPECT_FALSE(selfCheckFolderLeftIn(root_ / "tmp"));
    // Nothing of the user's is created by a program that could not start.
    EXPECT_FALSE(fs::exists(root_ / "data" / "nupo-2"));
    EXPECT_FALSE(fs::exists(root_ / "config" / "nupo-2"));
}

TEST_F(ProgramTest, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    const std::vector<Case> cases = {
        {{"--help"}, "Usage: nupo2 [OPTION]"},
        {{"-h"}, "Usage: nupo2 [OPTION]"},
        {{"--version"}, "nupo2 (nupo 2) 2.0.0"},
        // --help wins over --version, as in GNU programs.
        {{"--version", "--help"}, "Usage: nupo2 [OPTION]"},
    };
    for (const Case& c : cases) {
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments.front();
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.firstLine);
        EXPECT_THAT(result.out, ::testing::EndsWith("\n"));
        EXPECT_THAT(result.err, IsEmpty());
    }
    EXPECT_FALSE(selfCheckFolderLeftIn(root_ / "tmp"));
}

TEST_F(ProgramTest, AnUnknownArgumentIsAUsageError) {
    for (const std::string argument : {"--frobnicate", "settings"}) {
        const ProgramRun result = run({argument});
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.out, IsEmpty());
        EXPECT_THAT(result.err, ::testing::HasSubstr("'" + argument + "'"));
        EXPECT_THAT(result.err, ::testing::EndsWith("Try 'nupo2 --help' for more information.\n"));
    }
}

}  // namespace
}  // namespace nupo
