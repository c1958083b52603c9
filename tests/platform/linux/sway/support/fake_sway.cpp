#include "platform/linux/sway/support/fake_sway.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/linux/sway/sway_messages.h"

namespace nupo::sway::testing {

std::string recordedReply(const std::string& name) {
    std::ifstream in(std::string(NUPO_SOURCE_DIR) + "/tests/platform/linux/sway/replies/" + name);
    if (!in) throw std::runtime_error("no recorded reply " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

FakeSway::FakeSway(std::filesystem::path socketPath) : path_(std::move(socketPath)) {}

FakeSway::~FakeSway() { stop(); }

void FakeSway::start() {
    if (running_) return;
    std::filesystem::remove(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = path_.string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        throw std::runtime_error("cannot listen on " + path);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void FakeSway::stop() {
    if (!running_) return;
    running_ = false;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    for (Peer& peer : peers_) ::close(peer.fd);
    peers_.clear();
    ::close(listener_);
    ::close(wake_);
    std::filesystem::remove(path_);
}

void FakeSway::setTree(std::string tree) {
    std::lock_guard lock(mutex_);
    tree_ = std::move(tree);
}

void FakeSway::pushWindowEvent(const std::string& payload) {
    {
        std::lock_guard lock(mutex_);
        outbox_.push_back(payload);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

void FakeSway::run() {
    while (running_) {
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (const Peer& peer : peers_) fds.push_back({peer.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (!running_) break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto drained = ::read(wake_, &count, sizeof count);
            std::vector<std::string> events;
            {
                std::lock_guard lock(mutex_);
                events.swap(outbox_);
            }
            for (const std::string& event : events) {
                const std::string bytes = encodeMessage(message_type::windowEvent, event);
                for (Peer& peer : peers_) {
                    if (peer.subscribed) {
                        [[maybe_unused]] const auto sent =
                            ::send(peer.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                    }
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) handle(peers_[i - 2]);
        }
        std::erase_if(peers_, [](const Peer& peer) { return peer.fd < 0; });
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) peers_.push_back(Peer{fd, false, {}});
        }
    }
}

void FakeSway::handle(Peer& peer) {
    char chunk[4096];
    const ssize_t got = ::read(peer.fd, chunk, sizeof chunk);
    if (got <= 0) {
        ::close(peer.fd);
        peer.fd = -1;
        return;
    }
    peer.pending.append(chunk, static_cast<std::size_t>(got));
    FrameReader reader;
    reader.feed(peer.pending);
    std::size_t used = 0;
    while (auto message = reader.next()) {
        used += headerSize + message->payload.size();
        if (silent_) continue;
        std::string reply;
        if (message->type == message_type::subscribe) {
            peer.subscribed = true;
            ++subscriptions_;
            reply = R"({"success": true})";
        } else if (message->type == message_type::getTree) {
            ++treeRequests_;
            std::lock_guard lock(mutex_);
            reply = tree_;
        } else {
            reply = R"([{"success": false}])";
        }
        const std::string bytes = encodeMessage(message->type, reply);
        [[maybe_unused]] const auto sent = ::send(peer.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    peer.pending.erase(0, used);
}

}  // namespace nupo::sway::testing
