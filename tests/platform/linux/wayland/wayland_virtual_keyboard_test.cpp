// The virtual keyboard against compositors of our own (libwayland servers): the requests it
// makes, in order, and what happens when the compositor goes or is slow; and why it cannot be
// had at all: no display, a socket nobody listens on, one that hangs up or never answers, a
// compositor without the protocol. Each unusable one leaves a synthesizer that posts nothing
// and says why.

#include "platform/linux/wayland/wayland_virtual_keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/wayland/wayland_keymap.h"
#include "platform/linux/wayland/wayland_virtual_keyboard_protocol.h"
#include "support/key_chords.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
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

// Each way a display can let the synthesizer down is set up so that it happens the same way on
// every run, however late this machine runs the server thread: a hang-up before our first
// request (the write is refused) and one after it (the read fails) take different paths.
TEST(WaylandKeySynthesizerUnavailable, WhenTheDisplayHangsUpOrStaysSilent) {
    enum class Display { hangsUpBeforeAsked, hangsUpOnceAsked, staysSilent };
    struct Case {
        const char* name;
        Display display;
        std::string reason;
    };
    for (const Case& c :
         {Case{"hangs up before asked", Display::hangsUpBeforeAsked,
               std::string("the compositor closed the connection (") + std::strerror(EPIPE)},
          Case{"hangs up once asked", Display::hangsUpOnceAsked, "the compositor closed the connection"},
          Case{"stays silent", Display::staysSilent, "did not answer in time"}}) {
        SCOPED_TRACE(c.name);
        Socket socket;
        WaylandKeySynthesizerOptions options = displayAt(socket.path());
        // A hang-up is told apart from a slow answer by what it is, not by coming early.
        if (c.display != Display::staysSilent) options.answerTimeout = 10s;
        if (c.display == Display::hangsUpBeforeAsked) {
            // A connection whose other end is already closed, handed over as a compositor hands
            // its clients one (libwayland takes WAYLAND_SOCKET before any display name).
            int pair[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            ::close(pair[1]);
            ::setenv("WAYLAND_SOCKET", std::to_string(pair[0]).c_str(), 1);
            WaylandKeySynthesizer keys({}, options);
            ::unsetenv("WAYLAND_SOCKET");
            expectUnavailable(keys, c.reason);
            continue;
        }
        std::promise<void> givenUp;
        std::thread server([&, done = givenUp.get_future()] {
            const int connection = ::accept(socket.fd(), nullptr, nullptr);
            if (c.display == Display::hangsUpOnceAsked) {
                // Closed once the first request is here, unread.
                pollfd request{connection, POLLIN, 0};
                ::poll(&request, 1, 10000);
            } else {
                done.wait();  // silent until the synthesizer has stopped waiting
            }
            ::close(connection);
        });
        WaylandKeySynthesizer keys({}, options);
        givenUp.set_value();
        server.join();
        expectUnavailable(keys, c.reason);
    }
}

// A compositor of our own with a seat and, when asked, the virtual-keyboard protocol, which
// notes every request in order: "keymap", "key <evdev> <1 down, 0 up>", "mods <depressed>",
// "destroy". It can hang up or refuse at a key, or be slow to answer keys.
class TestCompositor {
public:
    explicit TestCompositor(bool virtualKeyboard) {
        display_ = wl_display_create();
        if (wl_display_add_socket_fd(display_, socket_.release()) != 0) ADD_FAILURE() << "no socket";
        seat_ = wl_global_create(display_, &wl_seat_interface, 1, nullptr,
                                 [](wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
                                     wl_resource_create(client, &wl_seat_interface, static_cast<int>(version),
                                                        id);
                                 });
        if (virtualKeyboard) {
            manager_ = wl_global_create(display_, &wayland_keys::virtualKeyboardManagerInterface, 1, this,
                                        bindManager);
        }
        thread_ = std::thread([this] { wl_display_run(display_); });
    }
    ~TestCompositor() {
        wl_display_terminate(display_);
        thread_.join();
        wl_display_destroy_clients(display_);
        if (manager_) wl_global_destroy(manager_);
        wl_global_destroy(seat_);
        wl_display_destroy(display_);
    }

    const std::string& path() const { return socket_.path(); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Once the keyboard's destroy has arrived (at most 2 s).
    std::vector<std::string> requestsUntilDestroyed() {
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        std::vector<std::string> seen = requests();
        while ((seen.empty() || seen.back() != "destroy") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            seen = requests();
        }
        return seen;
    }
    std::string keymap() {
        std::lock_guard lock(mutex_);
        return keymap_;
    }

    enum class AtKey { answer, hangUp, refuse };
    std::atomic<AtKey> atKey{AtKey::answer};
    std::atomic<int> keyDelayMs{0};

private:
    void note(std::string request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    void keep(std::string keymap) {
        std::lock_guard lock(mutex_);
        keymap_ = std::move(keymap);
    }

    static TestCompositor* self(wl_resource* resource) {
        return static_cast<TestCompositor*>(wl_resource_get_user_data(resource));
    }

    struct ManagerRequests {
        void (*createVirtualKeyboard)(wl_client*, wl_resource*, wl_resource*, std::uint32_t);
    };
    struct KeyboardRequests {
        void (*keymap)(wl_client*, wl_resource*, std::uint32_t, std::int32_t, std::uint32_t);
        void (*key)(wl_client*, wl_resource*, std::uint32_t, std::uint32_t, std::uint32_t);
        void (*modifiers)(wl_client*, wl_resource*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t);
        void (*destroy)(wl_client*, wl_resource*);
    };

    static void bindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
        static constexpr ManagerRequests requests = {
            [](wl_client* client, wl_resource* manager, wl_resource*, std::uint32_t id) {
                wl_resource* keyboard =
                    wl_resource_create(client, &wayland_keys::virtualKeyboardInterface, 1, id);
                wl_resource_set_implementation(keyboard, &keyboardRequests, self(manager), nullptr);
            }};
        wl_resource* manager = wl_resource_create(client, &wayland_keys::virtualKeyboardManagerInterface,
                                                  static_cast<int>(version), id);
        wl_resource_set_implementation(manager, &requests, data, nullptr);
    }

    static const KeyboardRequests keyboardRequests;

    Socket socket_;
    wl_display* display_ = nullptr;
    wl_global* seat_ = nullptr;
    wl_global* manager_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::string keymap_;
};

const TestCompositor::KeyboardRequests TestCompositor::keyboardRequests = {
    [](wl_client*, wl_resource* keyboard, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        std::string text(size, '\0');
        [[maybe_unused]] const ssize_t got = ::pread(fd, text.data(), size, 0);
        ::close(fd);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        TestCompositor* compositor = self(keyboard);
        compositor->keep(std::move(text));
        compositor->note(format == wayland_keys::keymapFormatXkbV1 ? "keymap" : "keymap of another format");
    },
    [](wl_client* client, wl_resource* keyboard, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        TestCompositor* compositor = self(keyboard);
        if (compositor->atKey == AtKey::hangUp) {
            ::shutdown(wl_client_get_fd(client), SHUT_RDWR);
            return;
        }
        if (compositor->atKey == AtKey::refuse) {
            wl_resource_post_error(keyboard, 0, "no keys from you");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(compositor->keyDelayMs.load()));
        compositor->note("key " + std::to_string(key) + " " + std::to_string(state));
    },
    [](wl_client*, wl_resource* keyboard, std::uint32_t depressed, std::uint32_t, std::uint32_t,
       std::uint32_t) { self(keyboard)->note("mods " + std::to_string(depressed)); },
    [](wl_client*, wl_resource* keyboard) {
        self(keyboard)->note("destroy");
        wl_resource_destroy(keyboard);
    },
};

TEST(WaylandKeySynthesizerUnavailable, WhenTheCompositorHasNoVirtualKeyboard) {
    TestCompositor compositor(false);
    WaylandKeySynthesizer keys({}, displayAt(compositor.path()));
    expectUnavailable(keys, "no virtual keyboard (zwp_virtual_keyboard_manager_v1)");
}

TEST(WaylandKeySynthesizer, SendsItsKeymapThenOnlyTheChordInTheOrderAPersonPressesIt) {
    TestCompositor compositor(true);
    {
        WaylandKeySynthesizer keys({}, displayAt(compositor.path()));
        ASSERT_TRUE(keys.isAvailable()) << keys.unavailableReason().value_or("");
        EXPECT_EQ(compositor.keymap(), wayland_keys::keymapText());
        ASSERT_TRUE(
            testing_support::postChord(keys, key_code::v, modifier_flag::control | modifier_flag::shift));
    }
    EXPECT_THAT(compositor.requestsUntilDestroyed(),
                ElementsAre("keymap", "key 29 1", "mods 4", "key 42 1", "mods 5", "key 47 1", "key 47 0",
                            "key 42 0", "mods 4", "key 29 0", "mods 0", "destroy"));
}

TEST(WaylandKeySynthesizer, LetsGoOfAKeyStillDownWhenItGoes) {
    TestCompositor compositor(true);
    {
        WaylandKeySynthesizer keys({}, displayAt(compositor.path()));
        const auto down = keys.makePrivateEventSource()->makeKeyboardEvent(key_code::insert, true);
        down->setFlags(modifier_flag::shift);
        ASSERT_TRUE(keys.post(*down));
    }
    EXPECT_THAT(compositor.requestsUntilDestroyed(),
                ElementsAre("keymap", "key 42 1", "mods 1", "key 110 1", "key 110 0", "key 42 0", "mods 0",
                            "destroy"));
}

TEST(WaylandKeySynthesizer, ACompositorThatHangsUpOrRefusesTakesTheKeyboardWithIt) {
    for (const auto& [atKey, reason] :
         {std::pair{TestCompositor::AtKey::hangUp, "the compositor closed the connection"},
          std::pair{TestCompositor::AtKey::refuse,
                    "the compositor refused the virtual keyboard (zwp_virtual_keyboard_v1 "
                    "error 0)"}}) {
        SCOPED_TRACE(reason);
        TestCompositor compositor(true);
        WaylandKeySynthesizer keys({}, displayAt(compositor.path()));
        ASSERT_TRUE(keys.isAvailable());
        compositor.atKey = atKey;
        EXPECT_FALSE(testing_support::postChord(keys, key_code::v, modifier_flag::control));
        expectUnavailable(keys, reason);
    }
}

TEST(WaylandKeySynthesizer, ASlowAnswerFailsThatPasteOnly) {
    TestCompositor compositor(true);
    WaylandKeySynthesizer keys({}, displayAt(compositor.path()));
    compositor.keyDelayMs = 400;
    EXPECT_FALSE(testing_support::postChord(keys, key_code::v, modifier_flag::control));
    EXPECT_TRUE(keys.isAvailable());
    compositor.keyDelayMs = 0;
    std::this_thread::sleep_for(1500ms);  // the slow answers drain
    EXPECT_TRUE(testing_support::postChord(keys, key_code::v, modifier_flag::control));
}

}  // namespace
}  // namespace nupo
