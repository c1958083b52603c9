#include "platform/linux/wayland/key_synthesizer_router.h"

#include <utility>

namespace nupo {

class KeySynthesizerRouter::Event final : public KeyEvent {
public:
    Event(const KeySynthesizerRouter* owner, std::uint16_t keyCode, bool keyDown,
          std::unique_ptr<KeyEvent> wayland, std::unique_ptr<KeyEvent> x11)
        : owner_(owner),
          keyCode_(keyCode),
          keyDown_(keyDown),
          wayland_(std::move(wayland)),
          x11_(std::move(x11)) {}

    void setFlags(std::uint64_t modifierFlags) override {
        if (wayland_) wayland_->setFlags(modifierFlags);
        if (x11_) x11_->setFlags(modifierFlags);
    }

    // This key as made by `keys`' own source; nullptr when it could not make it.
    const KeyEvent* madeBy(const KeySynthesizer* keys) const {
        if (keys == owner_->wayland_.get()) return wayland_.get();
        if (keys == owner_->x11_.get()) return x11_.get();
        return nullptr;
    }

    const KeySynthesizerRouter* owner_;
    std::uint16_t keyCode_;
    bool keyDown_;
    std::unique_ptr<KeyEvent> wayland_;
    std::unique_ptr<KeyEvent> x11_;
};

class KeySynthesizerRouter::Source final : public KeyEventSource {
public:
    Source(const KeySynthesizerRouter* owner, std::unique_ptr<KeyEventSource> wayland,
           std::unique_ptr<KeyEventSource> x11)
        : owner_(owner), wayland_(std::move(wayland)), x11_(std::move(x11)) {}

    std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) override {
        auto wayland = wayland_ ? wayland_->makeKeyboardEvent(keyCode, keyDown) : nullptr;
        auto x11 = x11_ ? x11_->makeKeyboardEvent(keyCode, keyDown) : nullptr;
        if (!wayland && !x11) return nullptr;
        return std::make_unique<Event>(owner_, keyCode, keyDown, std::move(wayland), std::move(x11));
    }

private:
    const KeySynthesizerRouter* owner_;
    std::unique_ptr<KeyEventSource> wayland_;
    std::unique_ptr<KeyEventSource> x11_;
};

KeySynthesizerRouter::KeySynthesizerRouter(std::unique_ptr<KeySynthesizer> wayland,
                                           std::unique_ptr<KeySynthesizer> x11,
                                           std::function<bool()> focusIsXWayland)
    : wayland_(std::move(wayland)), x11_(std::move(x11)), focusIsXWayland_(std::move(focusIsXWayland)) {}

KeySynthesizerRouter::~KeySynthesizerRouter() = default;

std::unique_ptr<KeyEventSource> KeySynthesizerRouter::makePrivateEventSource() {
    auto wayland = wayland_ ? wayland_->makePrivateEventSource() : nullptr;
    auto x11 = x11_ ? x11_->makePrivateEventSource() : nullptr;
    if (!wayland && !x11) return nullptr;
    return std::make_unique<Source>(this, std::move(wayland), std::move(x11));
}

KeySynthesizer* KeySynthesizerRouter::byFocus(const Event& event) const {
    const bool toX11 = x11_ && event.x11_ && focusIsXWayland_ && focusIsXWayland_();
    return toX11 ? x11_.get() : wayland_.get();
}

bool KeySynthesizerRouter::post(const KeyEvent& event) {
    const auto* ours = dynamic_cast<const Event*>(&event);
    if (!ours || ours->owner_ != this) return false;

    if (!ours->keyDown_) {
        KeySynthesizer* keys = nullptr;
        if (const auto pressed = pressedBy_.find(ours->keyCode_); pressed != pressedBy_.end()) {
            keys = pressed->second;
            pressedBy_.erase(pressed);
        } else {
            keys = byFocus(*ours);  // a release of a press made elsewhere
        }
        const KeyEvent* made = keys ? ours->madeBy(keys) : nullptr;
        return made && keys->post(*made);
    }

    KeySynthesizer* const first = byFocus(*ours);
    for (KeySynthesizer* keys : {first, first == wayland_.get() ? nullptr : wayland_.get()}) {
        const KeyEvent* made = keys ? ours->madeBy(keys) : nullptr;
        if (made && keys->post(*made)) {
            pressedBy_[ours->keyCode_] = keys;
            return true;
        }
    }
    return false;
}

std::uint64_t KeySynthesizerRouter::heldModifierFlags() {
    std::uint64_t flags = wayland_ ? wayland_->heldModifierFlags() : 0;
    if (x11_) flags |= x11_->heldModifierFlags();
    return flags;
}

}  // namespace nupo
