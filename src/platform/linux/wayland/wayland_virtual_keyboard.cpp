#include "platform/linux/wayland/wayland_virtual_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/wayland/wayland_keymap.h"
#include "platform/linux/wayland/wayland_virtual_keyboard_protocol.h"

namespace nupo {

namespace {

using namespace wayland_keys;

// Key times in milliseconds of the monotonic clock, as input devices stamp theirs.
std::uint32_t nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// The keymap in a sealed memory file, as the protocol wants it (with its final NUL); -1 on
// failure.
int keymapFile(std::size_t& size) {
    const std::string text(keymapText());
    size = text.size() + 1;
    const int fd = memfd_create("nupo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t written = 0;
    const char* data = text.c_str();  // with its terminator
    while (written < size) {
        const ssize_t done = ::write(fd, data + written, size - written);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            const int error = done < 0 ? errno : ENOSPC;
            ::close(fd);
            errno = error;  // for the reason given
            return -1;
        }
        written += static_cast<std::size_t>(done);
    }
    // Readers map it; nobody may change it under them.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

}  // namespace

struct WaylandKeySynthesizer::Connection {
    ~Connection() {
        destroyKeyboard();
        if (manager) wl_proxy_destroy(manager);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }

    void destroyKeyboard() {
        if (keyboard) {
            wl_proxy_marshal_flags(keyboard, destroyRequest, nullptr, wl_proxy_get_version(keyboard),
                                   WL_MARSHAL_FLAG_DESTROY);
        }
        keyboard = nullptr;
    }

    // A round trip within `timeout`: every request so far has reached the compositor and been
    // handled. False when the connection failed or the answer is late.
    bool roundtrip(Duration timeout) {
        bool done = false;
        wl_callback* callback = wl_display_sync(display);
        static constexpr wl_callback_listener listener = {
            [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(callback, &listener, &done);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool ok = true;
        while (!done) {
            if (wl_display_dispatch_pending(display) < 0) {
                ok = false;
                break;
            }
            if (done) break;
            // libwayland keeps a refused write (EPIPE) to itself: the connection is gone all the same.
            bool unsent = false;
            if (wl_display_flush(display) < 0) {
                if (errno != EAGAIN) {
                    lostWith = errno;
                    ok = false;
                    break;
                }
                unsent = true;  // a full socket: wait until it takes more
            }
            if (wl_display_prepare_read(display) != 0) continue;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd descriptor{wl_display_get_fd(display), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)),
                              0};
            const int ready = left.count() > 0 ? ::poll(&descriptor, 1, static_cast<int>(left.count())) : 0;
            if (ready <= 0) {
                wl_display_cancel_read(display);
                if (ready < 0 && errno == EINTR) continue;
                ok = false;
                break;
            }
            if ((descriptor.revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
                wl_display_cancel_read(display);  // room to write: flushed on the next turn
                continue;
            }
            if (wl_display_read_events(display) < 0) {
                ok = false;
                break;
            }
        }
        // Answered or not: a late answer must not reach `done` once it is gone.
        wl_callback_destroy(callback);
        return ok && done;
    }

    // The connection failed for good (not merely a late answer).
    bool broken() const { return wl_display_get_error(display) != 0 || lostWith != 0; }

    // Why the connection no longer works, for the log.
    std::string failure() const {
        const int error = wl_display_get_error(display) != 0 ? wl_display_get_error(display) : lostWith;
        if (error == EPROTO) {
            const wl_interface* interface = nullptr;
            std::uint32_t id = 0;
            const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
            return std::string("the compositor refused the virtual keyboard (") +
                   (interface ? interface->name : "protocol") + " error " + std::to_string(code) + ")";
        }
        if (error != 0)
            return std::string("the compositor closed the connection (") + std::strerror(error) + ")";
        return "the compositor did not answer in time";
    }

    void key(std::uint32_t evdevKey, bool down) {
        wl_proxy_marshal_flags(keyboard, keyRequest, nullptr, wl_proxy_get_version(keyboard), 0,
                               nowMilliseconds(), evdevKey, down ? keyPressed : keyReleased);
    }

    void modifiers(std::uint32_t depressed) {
        wl_proxy_marshal_flags(keyboard, modifiersRequest, nullptr, wl_proxy_get_version(keyboard), 0,
                               depressed, 0u, 0u, 0u);
    }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t) {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat) {
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, virtualKeyboardManagerInterface.name) == 0 && !self->manager) {
            self->manager =
                static_cast<wl_proxy*>(wl_registry_bind(registry, name, &virtualKeyboardManagerInterface, 1));
        }
    }
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* keyboard = nullptr;
    int lostWith = 0;  // errno of a failed write
    // Keys down, in the order they went down, and the modifiers mask they make.
    std::vector<std::uint32_t> held;
    std::uint32_t depressed = 0;
    // For each key held, the modifier keys pressed for it.
    std::map<std::uint32_t, std::vector<std::uint32_t>> modifiersOf;
};

class WaylandKeySynthesizer::Event final : public KeyEvent {
public:
    Event(const WaylandKeySynthesizer* owner, std::uint32_t evdevKey, bool keyDown)
        : owner_(owner), evdevKey_(evdevKey), keyDown_(keyDown) {}

    void setFlags(std::uint64_t modifierFlags) override { flags_ = modifierFlags; }

    const WaylandKeySynthesizer* owner_;
    std::uint32_t evdevKey_;
    bool keyDown_;
    std::uint64_t flags_ = 0;
};

class WaylandKeySynthesizer::Source final : public KeyEventSource {
public:
    explicit Source(const WaylandKeySynthesizer* owner) : owner_(owner) {}

    std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) override {
        const auto evdevKey = wayland_keys::evdevKeyOf(keyCode);
        if (!evdevKey) return nullptr;
        return std::make_unique<Event>(owner_, *evdevKey, keyDown);
    }

private:
    const WaylandKeySynthesizer* owner_;
};

WaylandKeySynthesizer::WaylandKeySynthesizer(std::function<std::uint64_t()> heldModifiers,
                                             WaylandKeySynthesizerOptions options)
    : heldModifiers_(std::move(heldModifiers)), options_(std::move(options)) {
    const char* environmentDisplay = std::getenv("WAYLAND_DISPLAY");
    const std::string name = !options_.displayName.empty() ? options_.displayName
                             : environmentDisplay          ? environmentDisplay
                                                           : "";
    if (name.empty()) {
        unavailable_ = "no Wayland display (WAYLAND_DISPLAY is not set)";
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(name.c_str());
    if (!connection->display) {
        unavailable_ = "cannot connect to the Wayland display " + name;
        return;
    }
    connection->registry = wl_display_get_registry(connection->display);
    wl_registry_add_listener(connection->registry, &Connection::registryListener, connection.get());
    if (!connection->roundtrip(options_.answerTimeout)) {
        unavailable_ = connection->failure();
        return;
    }
    if (!connection->manager) {
        unavailable_ = "the compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)";
        return;
    }
    if (!connection->seat) {
        unavailable_ = "the compositor has no seat";
        return;
    }
    std::size_t size = 0;
    const int keymap = keymapFile(size);
    if (keymap < 0) {
        unavailable_ = std::string("cannot hold the keymap in memory: ") + std::strerror(errno);
        return;
    }
    connection->keyboard =
        wl_proxy_marshal_flags(connection->manager, createVirtualKeyboardRequest, &virtualKeyboardInterface,
                               wl_proxy_get_version(connection->manager), 0, connection->seat, nullptr);
    // The request carries its own copy of the descriptor.
    wl_proxy_marshal_flags(connection->keyboard, keymapRequest, nullptr,
                           wl_proxy_get_version(connection->keyboard), 0, keymapFormatXkbV1, keymap,
                           static_cast<std::uint32_t>(size));
    ::close(keymap);
    if (!connection->roundtrip(options_.answerTimeout)) {
        unavailable_ = connection->failure();
        return;
    }
    connection_ = std::move(connection);
}

WaylandKeySynthesizer::~WaylandKeySynthesizer() {
    if (!connection_) return;
    releaseAll();
    // Seen through before hanging up: a compositor may drop what a gone client sent last.
    connection_->destroyKeyboard();
    connection_->roundtrip(options_.answerTimeout);
}

bool WaylandKeySynthesizer::isAvailable() const noexcept { return connection_ != nullptr; }

std::optional<std::string> WaylandKeySynthesizer::unavailableReason() const { return unavailable_; }

std::unique_ptr<KeyEventSource> WaylandKeySynthesizer::makePrivateEventSource() {
    if (!connection_) return nullptr;
    return std::make_unique<Source>(this);
}

std::uint64_t WaylandKeySynthesizer::heldModifierFlags() { return heldModifiers_ ? heldModifiers_() : 0; }

bool WaylandKeySynthesizer::fail() {
    const std::string reason = connection_->failure();
    std::clog << "nupo2: paste key not sent: " << reason << "\n";
    // A slow compositor may answer the next time; a failed connection stays failed.
    if (connection_->broken()) {
        unavailable_ = reason;
        connection_.reset();
    }
    return false;
}

void WaylandKeySynthesizer::press(std::uint32_t evdevKey, bool down) {
    Connection& connection = *connection_;
    connection.key(evdevKey, down);
    if (down) {
        connection.held.push_back(evdevKey);
    } else {
        connection.held.erase(std::remove(connection.held.begin(), connection.held.end(), evdevKey),
                              connection.held.end());
    }
    std::uint32_t depressed = 0;
    for (const std::uint32_t key : connection.held) depressed |= wayland_keys::modifierMaskOf(key);
    // The compositor would derive this from the keymap too; saying it keeps every compositor
    // and client in step.
    if (depressed != connection.depressed) {
        connection.depressed = depressed;
        connection.modifiers(depressed);
    }
}

void WaylandKeySynthesizer::releaseAll() {
    while (!connection_->held.empty()) press(connection_->held.back(), false);
    connection_->modifiersOf.clear();
    wl_display_flush(connection_->display);
}

bool WaylandKeySynthesizer::post(const KeyEvent& event) {
    const auto* ours = dynamic_cast<const Event*>(&event);
    if (!ours || ours->owner_ != this || !connection_) return false;
    Connection& connection = *connection_;
    const std::uint32_t key = ours->evdevKey_;

    if (!ours->keyDown_) {
        // Nothing to let go of after a press that failed (and was taken back).
        if (std::find(connection.held.begin(), connection.held.end(), key) == connection.held.end())
            return true;
        std::vector<std::uint32_t> modifiers;
        if (const auto it = connection.modifiersOf.find(key); it != connection.modifiersOf.end()) {
            modifiers = std::move(it->second);
            connection.modifiersOf.erase(it);
        }
        press(key, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) press(*it, false);
        return connection.roundtrip(options_.answerTimeout) || fail();
    }

    std::vector<std::uint32_t> pressed;
    for (const std::uint32_t modifier : wayland_keys::evdevModifiersFor(ours->flags_)) {
        // Already down for an earlier key (whose release lets go of it), or the key itself.
        if (modifier == key ||
            std::find(connection.held.begin(), connection.held.end(), modifier) != connection.held.end()) {
            continue;
        }
        press(modifier, true);
        pressed.push_back(modifier);
    }
    press(key, true);
    if (!connection.roundtrip(options_.answerTimeout)) {
        // The compositor lets go of a gone keyboard's keys; a slow one is told to.
        releaseAll();
        return fail();
    }
    connection.modifiersOf[key] = std::move(pressed);
    return true;
}

}  // namespace nupo
