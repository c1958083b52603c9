#include "platform/linux/x11_input/x11_key_synthesizer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>

#include "platform/linux/x11/x11_connection.h"
#include "platform/linux/x11_input/x11_key_translator.h"
#include "platform/linux/x11_input/x11_key_vocabulary.h"

namespace nupo {

using namespace x11_input;

class X11KeySynthesizer::Event final : public KeyEvent {
public:
    Event(const X11KeySynthesizer* owner, std::uint16_t keyCode, KeySym keysym, bool keyDown)
        : owner_(owner), keyCode_(keyCode), keysym_(keysym), keyDown_(keyDown) {}

    void setFlags(std::uint64_t modifierFlags) override { flags_ = modifierFlags; }

    const X11KeySynthesizer* owner_;
    std::uint16_t keyCode_;
    KeySym keysym_;
    bool keyDown_;
    std::uint64_t flags_ = 0;
};

class X11KeySynthesizer::Source final : public KeyEventSource {
public:
    explicit Source(const X11KeySynthesizer* owner) : owner_(owner) {}

    std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) override {
        const auto keysym = keysymForKeyCode(keyCode);
        if (!keysym) return nullptr;
        return std::make_unique<Event>(owner_, keyCode, *keysym, keyDown);
    }

private:
    const X11KeySynthesizer* owner_;
};

X11KeySynthesizer::X11KeySynthesizer(std::string displayName)
    : X11KeySynthesizer(x11::X11Connection::open(displayName)) {}

X11KeySynthesizer::X11KeySynthesizer(std::shared_ptr<x11::X11Connection> connection) {
    if (!connection) return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display(), &event, &error, &major, &minor)) return;
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(connection->display(), &xkbOpcode, &xkbEventBase_, &xkbError, &xkbMajor,
                          &xkbMinor)) {
        // Told of layout changes, so that keys are looked up in the layout of the moment.
        XkbSelectEvents(connection->display(), XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    } else {
        xkbEventBase_ = -1;
    }
    connection_ = std::move(connection);
}

X11KeySynthesizer::~X11KeySynthesizer() {
    if (!connection_) return;
    releaseAll();
    connection_->sync();
}

std::unique_ptr<KeyEventSource> X11KeySynthesizer::makePrivateEventSource() {
    if (!connection_) return nullptr;
    return std::make_unique<Source>(this);
}

void X11KeySynthesizer::processPendingEvents() {
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
            auto& xkb = reinterpret_cast<XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
        }
    }
}

KeyCode X11KeySynthesizer::keycodeFor(KeySym keysym) {
    Display* display = connection_->display();
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    // A key that gives the keysym without Shift: XKeysymToKeycode may pick one that needs
    // another level, or a key no keyboard has (the layout's spare keycodes).
    for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
        if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0) == keysym) {
            return static_cast<KeyCode>(keycode);
        }
    }
    if (const KeyCode keycode = XKeysymToKeycode(display, keysym); keycode != 0) return keycode;
    if (const auto place = pcKeycodeOf(keysym); place && *place >= minKeycode && *place <= maxKeycode)
        return *place;
    return 0;
}

bool X11KeySynthesizer::press(KeyCode keycode, bool down) {
    if (!XTestFakeKeyEvent(connection_->display(), keycode, down ? True : False, CurrentTime)) return false;
    if (down) {
        held_.push_back(keycode);
    } else {
        held_.erase(std::remove(held_.begin(), held_.end(), keycode), held_.end());
    }
    return true;
}

void X11KeySynthesizer::releaseAll() {
    while (!held_.empty()) {
        const KeyCode keycode = held_.back();
        held_.pop_back();
        XTestFakeKeyEvent(connection_->display(), keycode, False, CurrentTime);
    }
    modifiersOf_.clear();
}

bool X11KeySynthesizer::post(const KeyEvent& event) {
    const auto* ours = dynamic_cast<const Event*>(&event);
    if (!ours || ours->owner_ != this || !connection_ || connection_->broken()) return false;
    processPendingEvents();
    const KeyCode key = keycodeFor(ours->keysym_);
    if (key == 0) return false;

    if (!ours->keyDown_) {
        bool sent = press(key, false);
        std::vector<KeyCode> modifiers;
        if (const auto it = modifiersOf_.find(key); it != modifiersOf_.end()) {
            modifiers = std::move(it->second);
            modifiersOf_.erase(it);
        }
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) sent = press(*it, false) && sent;
        return connection_->sync() && sent;
    }

    std::vector<KeyCode> modifiers;
    for (const KeySym modifier : modifierKeysymsFor(ours->flags_)) {
        const KeyCode keycode = keycodeFor(modifier);
        if (keycode == 0) return false;
        // A modifier key posted with its own flag goes down once.
        if (keycode != key) modifiers.push_back(keycode);
    }
    std::vector<KeyCode> pressed;
    bool sent = true;
    for (const KeyCode keycode : modifiers) {
        // Already down for an earlier key: that key's release lets go of it.
        if (std::find(held_.begin(), held_.end(), keycode) != held_.end()) continue;
        if (!(sent = press(keycode, true))) break;
        pressed.push_back(keycode);
    }
    if (sent) sent = press(key, true);
    if (!sent || !connection_->sync()) {
        // Nothing may stay down after a refusal.
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) press(*it, false);
        if (sent) press(key, false);
        connection_->sync();
        return false;
    }
    modifiersOf_[key] = std::move(pressed);
    return true;
}

std::uint64_t X11KeySynthesizer::heldModifierFlags() {
    if (!connection_ || connection_->broken()) return 0;
    processPendingEvents();
    Display* display = connection_->display();
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    X11KeyTranslator translator;
    translator.seed(keymap,
                    [display](std::uint8_t keycode) { return XkbKeycodeToKeysym(display, keycode, 0, 0); });
    return translator.flags();
}

}  // namespace nupo
