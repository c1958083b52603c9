#pragma once
// A stand-in for sway's IPC socket: listens on a path of its own, answers SUBSCRIBE and
// GET_TREE in the i3-ipc framing, and pushes window events to its subscribers. It can be
// stopped (the socket goes, connections are closed) and started again on the same path, as
// a sway that restarts, or told to say nothing at all, as one that hangs.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nupo::sway::testing {

// The text of a file in the recorded replies folder.
std::string recordedReply(const std::string& name);

class FakeSway {
public:
    explicit FakeSway(std::filesystem::path socketPath);
    ~FakeSway();
    FakeSway(const FakeSway&) = delete;
    FakeSway& operator=(const FakeSway&) = delete;

    void start();
    void stop();

    void setTree(std::string tree);
    void setSilent(bool silent) { silent_ = silent; }
    // To every subscribed connection.
    void pushWindowEvent(const std::string& payload);

    int subscriptions() const { return subscriptions_; }
    int treeRequests() const { return treeRequests_; }

private:
    struct Peer {
        int fd = -1;
        bool subscribed = false;
        std::string pending;
    };
    void run();
    void handle(Peer& peer);

    std::filesystem::path path_;
    int listener_ = -1;
    int wake_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Peer> peers_;
    std::vector<std::string> outbox_;
    std::string tree_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> running_{false};
    std::atomic<int> subscriptions_{0};
    std::atomic<int> treeRequests_{0};
};

}  // namespace nupo::sway::testing
