#pragma once
// Talking to sway over its IPC socket ($SWAYSOCK).
//
// SwayIpcClient asks and waits for the answer (GET_TREE for the focused window), on the thread
// that calls it; every call waits at most its timeout. SwayFocusWatch subscribes to window
// events on a connection and a thread of its own and reports every focus change. Both live
// through sway going away: calls answer nothing while the socket is gone, and the next call
// (or the watch, every `retryInterval`) connects again, to a sway started anew on the same
// path too.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/io/file_descriptor.h"
#include "platform/linux/sway/sway_messages.h"

namespace nupo::sway {

// $SWAYSOCK; empty when it is not set (no sway here).
std::string socketPathFromEnvironment();

class SwayIpcClient {
public:
    explicit SwayIpcClient(std::string socketPath,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(250));
    SwayIpcClient(const SwayIpcClient&) = delete;
    SwayIpcClient& operator=(const SwayIpcClient&) = delete;

    // The reply's payload; nullopt when sway cannot be reached or does not answer in time.
    std::optional<std::string> request(std::uint32_t type, std::string_view payload = {});
    // The focused window; nullopt when none has the focus or sway cannot be asked (reachable()
    // tells which).
    std::optional<SwayWindow> focusedWindow();
    // Whether the last request was answered.
    bool reachable() const noexcept { return reachable_; }
    const std::string& socketPath() const noexcept { return socketPath_; }

private:
    bool connect();
    std::optional<std::string> exchange(std::uint32_t type, std::string_view payload);

    std::string socketPath_;
    std::chrono::milliseconds timeout_;
    io::FileDescriptor socket_;
    bool reachable_ = false;
};

struct SwayFocusWatchOptions {
    std::chrono::milliseconds retryInterval{1000};
    std::chrono::milliseconds requestTimeout{1000};
};

class SwayFocusWatch {
public:
    // Called on the watch's thread with the window that has just got the focus; also, once
    // connected (again), with the window that has it then.
    using Listener = std::function<void(const SwayWindow&)>;

    // Starts the thread at once; a socket that is not there yet is tried again later.
    SwayFocusWatch(std::string socketPath, Listener listener, SwayFocusWatchOptions options = {});
    SwayFocusWatch(const SwayFocusWatch&) = delete;
    SwayFocusWatch& operator=(const SwayFocusWatch&) = delete;
    // Stops and joins the thread; the listener is not called afterwards. Never from inside it.
    ~SwayFocusWatch();

    // Whether the subscription stands now.
    bool isSubscribed() const noexcept { return subscribed_; }

private:
    void run();
    // One connection, from connecting to its end; false when the watch is to stop.
    void session();
    bool sleepUnlessStopped(std::chrono::milliseconds interval);

    std::string socketPath_;
    Listener listener_;
    SwayFocusWatchOptions options_;
    io::FileDescriptor wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> subscribed_{false};
    std::thread thread_;
};

}  // namespace nupo::sway
