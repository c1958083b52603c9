// Why the virtual keyboard cannot be had, against displays that are not sway: none at all, a
// socket nobody listens on, one that hangs up or never answers, and a real compositor without
// the protocol (a libwayland server offering only a seat). Each leaves a synthesizer that
// posts nothing and says why.

#include "platform/linux/wayland/wayland_virtual_keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A listening socket in a folder of its own; what happens to a connection is up to the test.
class Socket {
public:
    Socket() {
        char folder[] = "/tmp/nupo-display-XXXXXX";
        folder_ = ::mkdtemp(folder);
        path_ = folder_ + "/wayland-test";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
        std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }
    // Hands the listening socket over (to a Wayland server).
    int release() { return std::exchange(fd_, -1); }
    int fd() const { return fd_; }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

void expectUnavailable(WaylandKeySynthesizer& keys, const std::string& reason) {
    EXPECT_FALSE(keys.isAvailable());
    EXPECT_THAT(keys.unavailableReason().value_or(""), HasSubstr(reason));
    EXPECT_EQ(keys.makePrivateEventSource(), nullptr);
}

WaylandKeySynthesizerOptions displayAt(const std::string& path) {
    WaylandKeySynthesizerOptions options;
    options.displayName = path;
    options.answerTimeout = 200ms;
    return options;
}

TEST(WaylandKeySynthesizerUnavailable, WithoutAnyDisplay) {
    const char* before = std::getenv("WAYLAND_DISPLAY");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::unsetenv("WAYLAND_DISPLAY");
    WaylandKeySynthesizer keys;
    if (saved) ::setenv("WAYLAND_DISPLAY", saved->c_str(), 1);
    expectUnavailable(keys, "WAYLAND_DISPLAY is not set");
}

TEST(WaylandKeySynthesizerUnavailable, WhenNobodyListens) {
    WaylandKeySynthesizer keys({}, displayAt("/nonexistent/wayland-0"));
    expectUnavailable(keys, "cannot connect to the Wayland display /nonexistent/wayland-0");
}

TEST(WaylandKeySynthesizerUnavailable, WhenTheDisplayHangsUpOrStaysSilent) {
    for (const bool hangUp : {true, false}) {
        Socket socket;
        std::thread server([&] {
            const int connection = ::accept(socket.fd(), nullptr, nullptr);
            if (hangUp) {
                ::close(connection);
                return;
            }
            std::this_thread::sleep_for(600ms);
            ::close(connection);
        });
        WaylandKeySynthesizer keys({}, displayAt(socket.path()));
        server.join();
        expectUnavailable(keys, hangUp ? "the compositor closed the connection" : "did not answer in time");
    }
}

TEST(WaylandKeySynthesizerUnavailable, WhenTheCompositorHasNoVirtualKeyboard) {
    Socket socket;
    wl_display* display = wl_display_create();
    ASSERT_EQ(wl_display_add_socket_fd(display, socket.release()), 0);
    wl_global* seat =
        wl_global_create(display, &wl_seat_interface, 1, nullptr,
                         [](wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
                             wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
                         });
    std::thread server([display] { wl_display_run(display); });
    {
        WaylandKeySynthesizer keys({}, displayAt(socket.path()));
        expectUnavailable(keys, "no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
    }
    wl_display_terminate(display);
    server.join();
    wl_global_destroy(seat);
    wl_display_destroy(display);
}

}  // namespace
}  // namespace nupo
