#include "platform/linux/wayland/support/wayland_clients.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/clipboard/pasteboard.h"

extern char** environ;

namespace nupo::wayland_test {

Client::Client(const std::vector<std::string>& argv, const std::string& input, bool keepInputOpen) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    out_ = out[0];
    if (failed != 0) {
        ::close(in[1]);
        ::close(out_);
        throw std::runtime_error("cannot start " + argv.front());
    }
    if (keepInputOpen) {
        in_ = in[1];
        // What a program kept open is given is small enough for the pipe.
        if (!input.empty()) {
            [[maybe_unused]] const ssize_t written = ::write(in_, input.data(), input.size());
        }
        return;
    }
    // Small inputs fit the pipe; larger ones are written from a thread so neither side waits.
    std::thread([fd = in[1], input] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::size_t written = 0;
        while (written < input.size()) {
            const ssize_t done = ::write(fd, input.data() + written, input.size() - written);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) break;
            written += static_cast<std::size_t>(done);
        }
        ::close(fd);
    }).detach();
}

Client::~Client() {
    closeInput();
    kill();
    if (out_ >= 0) ::close(out_);
}

Client::Finished Client::finish(std::chrono::milliseconds timeout) {
    Finished result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[65536];
    while (out_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd descriptor{out_, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ::close(out_);
            out_ = -1;
            break;
        }
        result.output.append(chunk, static_cast<std::size_t>(got));
    }
    while (!reaped_ && std::chrono::steady_clock::now() < deadline && running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill();
    result.exitCode = exitCode_;
    return result;
}

std::string Client::readSome(std::chrono::milliseconds wait) {
    if (out_ < 0) return {};
    pollfd descriptor{out_, POLLIN, 0};
    if (::poll(&descriptor, 1, static_cast<int>(wait.count())) <= 0) return {};
    char chunk[65536];
    const ssize_t got = ::read(out_, chunk, sizeof chunk);
    if (got <= 0) return {};
    return std::string(chunk, static_cast<std::size_t>(got));
}

void Client::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

bool Client::running() {
    if (reaped_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        return false;
    }
    return true;
}

void Client::signal(int number) {
    if (!reaped_ && pid_ > 0) ::kill(pid_, number);
}

void Client::kill() {
    if (reaped_ || pid_ <= 0) return;
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
}

Client::Finished run(const std::vector<std::string>& argv, const std::string& input,
                     std::chrono::milliseconds timeout) {
    Client client(argv, input);
    return client.finish(timeout);
}

std::unique_ptr<Client> holdWithWlCopy(const Pasteboard& watcher, const std::string& bytes,
                                       const std::string& type, bool primary) {
    const std::int64_t before = watcher.changeCount();
    std::vector<std::string> argv = {"wl-copy", "--foreground", "--type", type};
    if (primary) argv.push_back("--primary");
    auto client = std::make_unique<Client>(argv, bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (watcher.changeCount() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return client;
}

std::optional<std::string> pasted(const std::string& type, bool primary) {
    std::vector<std::string> argv = {"wl-paste", "--no-newline", "--type", type};
    if (primary) argv.push_back("--primary");
    Client::Finished finished = run(argv);
    if (finished.exitCode != 0) return std::nullopt;
    return finished.output;
}

std::vector<std::string> pastedTypes(bool primary) {
    std::vector<std::string> argv = {"wl-paste", "--list-types"};
    if (primary) argv.push_back("--primary");
    Client::Finished finished = run(argv);
    std::vector<std::string> types;
    if (finished.exitCode != 0) return types;
    std::istringstream lines(finished.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) types.push_back(line);
    }
    return types;
}

std::vector<std::string> distinctPastedTypes(bool primary) {
    std::vector<std::string> distinct;
    for (std::string& type : pastedTypes(primary)) {
        if (std::find(distinct.begin(), distinct.end(), type) == distinct.end())
            distinct.push_back(std::move(type));
    }
    return distinct;
}

}  // namespace nupo::wayland_test
