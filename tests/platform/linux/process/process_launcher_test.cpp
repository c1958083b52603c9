#include "platform/linux/process/process_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace nupo {
namespace {

using namespace std::chrono_literals;
using Kind = LaunchOutcome::Kind;

// The child is gone for good: reaped by the launcher, so no zombie is left to us.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Polls in real time: the children live outside the test.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Running and not a zombie (someone else's zombie would still answer kill(pid, 0)).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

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
    EXPECT_TRUE(waitUntil([&] { return launcher.runningCount() == 0; }, 5s));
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
    EXPECT_TRUE(waitUntil([&] { return launcher.runningCount() == 0; }, 5s));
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

// ---- Services ----------------------------------------------------------------------------------

// A shell service that writes the process id of a child it leaves running to `file`, then runs
// `rest`.
ServiceRequest serviceWithChild(const std::string& file, const std::string& rest, Duration grace = 3s) {
    return ServiceRequest{{"/bin/sh", "-c", "sleep 60 & echo $! > " + file + "; " + rest}, grace};
}

pid_t readPid(const std::string& file) {
    pid_t pid = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
            std::ifstream in(file);
            return static_cast<bool>(in >> pid);
        },
        5s));
    return pid;
}

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() {
        std::string pattern = "/tmp/nupo-service-test-XXXXXX";
        if (::mkdtemp(pattern.data())) folder_ = pattern;
    }
    ~ServiceTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string file(const char* name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

TEST_F(ServiceTest, AServiceLeadsItsOwnGroupSaysNothingAndReportsHowItEnded) {
    ProcessLauncher launcher;
    const std::string report = file("report");
    // Its group and session are its own, its output goes nowhere, and its end is reported.
    auto service = launcher.startService(ServiceRequest{
        {"/bin/sh", "-c",
         "echo \"$(ps -o pgid= -p $$ | tr -d ' ') $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\" > " +
             report + "; echo not for our terminal; exit 4"}});
    const pid_t pid = service->processId();
    ASSERT_TRUE(waitUntil([&] { return service->exit().has_value(); }, 5s));
    EXPECT_EQ(service->exit(), (ServiceExit{4, 0}));
    EXPECT_TRUE(reaped(pid));
    std::ifstream in(report);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::to_string(pid) + " /dev/null /dev/null");

    auto killed = launcher.startService(ServiceRequest{{"/bin/sh", "-c", "kill -KILL $$"}});
    ASSERT_TRUE(waitUntil([&] { return killed->exit().has_value(); }, 5s));
    EXPECT_EQ(killed->exit(), (ServiceExit{0, SIGKILL}));
}

TEST_F(ServiceTest, StoppingReturnsAtOnceAndEndsAStubbornServiceWithItsGroupAfterTheGrace) {
    ProcessLauncher launcher;
    const std::string childFile = file("child");
    // Ignores the request to end; so does the child it leaves running.
    auto service = launcher.startService(
        serviceWithChild(childFile, "trap '' TERM; while :; do sleep 0.05; done", 300ms));
    const pid_t pid = service->processId();
    const pid_t child = readPid(childFile);
    ASSERT_TRUE(alive(child));

    service->stop();
    // Nothing was waited for: it still runs, and its end comes from the launcher's thread.
    EXPECT_FALSE(service->exit().has_value());
    EXPECT_TRUE(alive(pid));
    ASSERT_TRUE(waitUntil([&] { return service->exit().has_value(); }, 5s));
    EXPECT_EQ(service->exit()->signal, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return !alive(child); }, 5s));
    service->stop();  // again: nothing happens
}

TEST_F(ServiceTest, AServiceThatHearsTheRequestEndsWithoutBeingKilled) {
    ProcessLauncher launcher;
    auto service = launcher.startService(ServiceRequest{{"/bin/sleep", "60"}, 10s});
    service->stop();
    ASSERT_TRUE(waitUntil([&] { return service->exit().has_value(); }, 5s));
    EXPECT_EQ(service->exit()->signal, SIGTERM);
}

TEST_F(ServiceTest, AServiceThatEndsByItselfTakesItsGroupAlong) {
    ProcessLauncher launcher;
    const std::string childFile = file("child");
    auto service = launcher.startService(serviceWithChild(childFile, "exit 0"));
    const pid_t child = readPid(childFile);
    ASSERT_TRUE(waitUntil([&] { return service->exit().has_value(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return !alive(child); }, 5s));
}

TEST_F(ServiceTest, DroppingTheHandleOrTheLauncherStopsTheService) {
    pid_t dropped = -1, left = -1;
    {
        ProcessLauncher launcher;
        auto service = launcher.startService(ServiceRequest{{"/bin/sleep", "60"}, 10s});
        dropped = service->processId();
        service.reset();
        EXPECT_TRUE(waitUntil([&] { return !alive(dropped); }, 5s));

        // A stubborn one still runs when the launcher goes: it is ended before that returns.
        auto stubborn = launcher.startService(
            ServiceRequest{{"/bin/sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"}, 200ms});
        left = stubborn->processId();
        ASSERT_TRUE(waitUntil([&] { return alive(left); }, 5s));
        stubborn.reset();
    }
    EXPECT_FALSE(alive(left));
    EXPECT_TRUE(reaped(left));
}

TEST_F(ServiceTest, AServiceThatCannotStartSaysWhy) {
    ProcessLauncher launcher;
    try {
        launcher.startService(ServiceRequest{{file("no-such-server")}});
        FAIL() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_THROW(launcher.startService(ServiceRequest{}), std::system_error);
    EXPECT_EQ(launcher.runningCount(), 0u);
}

}  // namespace
}  // namespace nupo
