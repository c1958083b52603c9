#include "platform/linux/desktop/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/desktop/support/desktop_test_support.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using Kind = LaunchOutcome::Kind;

// The child is gone for good: reaped by the launcher, so no zombie is left to us.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

struct ExitCase {
    const char* name;
    std::vector<std::string> argv;
    Kind kind;
    int exitCode;
    int signal;
    int error;
    bool succeeded;
};

class ProcessLauncherExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessLauncherExitTest, ReportsHowTheProgramEnded) {
    const ExitCase& c = GetParam();
    ProcessLauncher launcher;
    const LaunchOutcome outcome = launcher.run(c.argv, 5s);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.succeeded(), c.succeeded);
    if (outcome.kind == Kind::exited) {
        EXPECT_TRUE(reaped(outcome.pid));
    }
}

const ExitCase exitCases[] = {
    {"success", {"true"}, Kind::exited, 0, 0, 0, true},
    {"failure", {"false"}, Kind::exited, 1, 0, 0, false},
    {"exitCode", {"sh", "-c", "exit 4"}, Kind::exited, 4, 0, 0, false},
    {"killed", {"sh", "-c", "kill -TERM $$"}, Kind::exited, 0, SIGTERM, 0, false},
    {"notInstalled", {"nupo-no-such-program"}, Kind::notStarted, 0, 0, ENOENT, false},
    {"noProgram", {}, Kind::notStarted, 0, 0, EINVAL, false},
    // Arguments reach the program as they are, never through a shell.
    {"argumentsAsGiven",
     {"sh", "-c", "test \"$1\" = 'a b;$(x)' || exit 9", "sh", "a b;$(x)"},
     Kind::exited,
     0,
     0,
     0,
     true},
};

INSTANTIATE_TEST_SUITE_P(Exits, ProcessLauncherExitTest, ::testing::ValuesIn(exitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProcessLauncherTest, AProgramStillRunningAfterTheWaitSucceedsAndIsReapedLater) {
    ProcessLauncher launcher;
    const LaunchOutcome outcome = launcher.run({"sleep", "0.3"}, 50ms);
    EXPECT_EQ(outcome.kind, Kind::stillRunning);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(launcher.runningCount(), 1u);
    EXPECT_TRUE(testing::waitUntil([&] { return launcher.runningCount() == 0; }, 5s));
    EXPECT_TRUE(reaped(outcome.pid));
}

TEST(ProcessLauncherTest, ACancelledWaitEndsAtOnceAndLeavesTheProgramRunning) {
    ProcessLauncher launcher;
    CancellationSource source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        source.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const LaunchOutcome outcome = launcher.run({"sleep", "5"}, 10s, source.token());
    canceller.join();
    EXPECT_EQ(outcome.kind, Kind::stillRunning);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    ::kill(outcome.pid, SIGKILL);
    EXPECT_TRUE(testing::waitUntil([&] { return launcher.runningCount() == 0; }, 5s));
}

TEST(ProcessLauncherTest, TheChildGetsNoDescriptorOfOursAndReadsNothing) {
    // A descriptor someone forgot to mark close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    ProcessLauncher launcher;
    const std::string check = "test ! -e /proc/self/fd/" + std::to_string(leaked) +
                              " && test \"$(readlink /proc/self/fd/0)\" = /dev/null";
    const LaunchOutcome outcome = launcher.run({"sh", "-c", check}, 5s);
    ::close(leaked);
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(ProcessLauncherTest, TheChildRunsInASessionOfItsOwnWithDefaultSignals) {
    ::signal(SIGUSR1, SIG_IGN);
    ProcessLauncher launcher;
    // It leads its own session, and a signal we ignore still ends it.
    const LaunchOutcome outcome = launcher.run(
        {"sh", "-c", "test \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ && kill -USR1 $$; exit 7"}, 5s);
    ::signal(SIGUSR1, SIG_DFL);
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.signal, SIGUSR1);
}

TEST(ProcessLauncherTest, DescribesEachOutcomeForTheUser) {
    LaunchOutcome missing;
    missing.error = ENOENT;
    EXPECT_EQ(missing.describe("xdg-open"), "xdg-open が見つかりません");
    LaunchOutcome failed;
    failed.kind = Kind::exited;
    failed.exitCode = 4;
    EXPECT_EQ(failed.describe("xdg-open"), "xdg-open が終了コード 4 で終了しました");
    LaunchOutcome killed;
    killed.kind = Kind::exited;
    killed.signal = 9;
    EXPECT_EQ(killed.describe("pavucontrol"), "pavucontrol がシグナル 9 で終了しました");
}

TEST(FindOnPathTest, SearchesAbsolutePathEntriesOnly) {
    EXPECT_TRUE(findOnPath("sh"));
    EXPECT_EQ(findOnPath("/bin/sh"), std::filesystem::path("/bin/sh"));
    EXPECT_FALSE(findOnPath("nupo-no-such-program"));
    EXPECT_FALSE(findOnPath("/nonexistent/sh"));
    EXPECT_FALSE(findOnPath(""));

    const char* saved = std::getenv("PATH");
    const std::string original = saved ? saved : "";
    ::setenv("PATH", "bin::/nonexistent", 1);
    // "bin" and "" would be looked up in the current directory, which is never searched.
    EXPECT_FALSE(findOnPath("sh"));
    ::setenv("PATH", original.c_str(), 1);
}

}  // namespace
}  // namespace nupo
