#include "platform/linux/portal/portal_key_synthesizer.h"

#include <algorithm>

#include "core/model/key_vocabulary.h"

namespace nupo::portal {

namespace {

// X keysym values (the portal speaks them; they are fixed by the X protocol).
namespace keysym {
constexpr std::uint32_t v = 0x0076;
constexpr std::uint32_t insert = 0xff63;
constexpr std::uint32_t escape = 0xff1b;
constexpr std::uint32_t shiftL = 0xffe1;
constexpr std::uint32_t shiftR = 0xffe2;
constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t controlR = 0xffe4;
constexpr std::uint32_t altL = 0xffe9;
constexpr std::uint32_t altR = 0xffea;
constexpr std::uint32_t superL = 0xffeb;
constexpr std::uint32_t superR = 0xffec;
}  // namespace keysym

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode) noexcept {
    switch (keyCode) {
        case key_code::v: return keysym::v;
        case key_code::insert: return keysym::insert;
        case key_code::escape: return keysym::escape;
        case key_code::control: return keysym::controlL;
        case key_code::function: return keysym::controlR;
        case key_code::shift: return keysym::shiftL;
        case key_code::rightShift: return keysym::shiftR;
        case key_code::option: return keysym::altL;
        case key_code::rightOption: return keysym::altR;
        case key_code::leftCommand: return keysym::superL;
        case key_code::rightCommand: return keysym::superR;
        default: return std::nullopt;
    }
}

std::vector<std::uint32_t> modifierKeysymsFor(std::uint64_t flags) {
    using namespace modifier_flag;
    std::vector<std::uint32_t> keys;
    if ((flags & control) != 0) keys.push_back(keysym::controlL);
    if ((flags & shift) != 0) keys.push_back(keysym::shiftL);
    if ((flags & option) != 0) keys.push_back((flags & rightOption) != 0 ? keysym::altR : keysym::altL);
    if ((flags & command) != 0) keys.push_back((flags & rightCommand) != 0 ? keysym::superR : keysym::superL);
    if ((flags & function) != 0 && std::find(keys.begin(), keys.end(), keysym::controlR) == keys.end())
        keys.push_back(keysym::controlR);
    return keys;
}

class PortalKeySynthesizer::Event final : public KeyEvent {
public:
    Event(const PortalKeySynthesizer* owner, std::uint32_t keysym, bool keyDown)
        : owner_(owner), keysym_(keysym), keyDown_(keyDown) {}
    void setFlags(std::uint64_t modifierFlags) override { flags_ = modifierFlags; }

    const PortalKeySynthesizer* owner_;
    std::uint32_t keysym_;
    bool keyDown_;
    std::uint64_t flags_ = 0;
};

class PortalKeySynthesizer::Source final : public KeyEventSource {
public:
    explicit Source(const PortalKeySynthesizer* owner) : owner_(owner) {}
    std::unique_ptr<KeyEvent> makeKeyboardEvent(std::uint16_t keyCode, bool keyDown) override {
        const auto keysym = keysymForKeyCode(keyCode);
        if (!keysym) return nullptr;
        return std::make_unique<Event>(owner_, *keysym, keyDown);
    }

private:
    const PortalKeySynthesizer* owner_;
};

PortalKeySynthesizer::PortalKeySynthesizer(std::shared_ptr<PortalRemoteDesktopSession> session,
                                           std::function<std::uint64_t()> heldModifiers)
    : session_(std::move(session)), heldModifiers_(std::move(heldModifiers)) {}

PortalKeySynthesizer::~PortalKeySynthesizer() { releaseAll(); }

std::unique_ptr<KeyEventSource> PortalKeySynthesizer::makePrivateEventSource() {
    if (!session_ || session_->state() != RemoteDesktopState::active) return nullptr;
    return std::make_unique<Source>(this);
}

std::uint64_t PortalKeySynthesizer::heldModifierFlags() { return heldModifiers_ ? heldModifiers_() : 0; }

bool PortalKeySynthesizer::send(std::uint32_t keysym, bool down) {
    if (!session_->notifyKeysym(keysym, down)) return false;
    if (down) {
        held_.push_back(keysym);
    } else {
        std::erase(held_, keysym);
    }
    return true;
}

void PortalKeySynthesizer::releaseAll() {
    while (!held_.empty()) {
        const std::uint32_t keysym = held_.back();
        held_.pop_back();
        session_->notifyKeysym(keysym, false);
    }
    modifiersOf_.clear();
}

bool PortalKeySynthesizer::post(const KeyEvent& event) {
    const auto* ours = dynamic_cast<const Event*>(&event);
    if (!ours || ours->owner_ != this || !session_) return false;
    const std::uint32_t key = ours->keysym_;

    if (!ours->keyDown_) {
        bool sent = send(key, false);
        std::vector<std::uint32_t> modifiers;
        if (const auto it = std::find_if(modifiersOf_.begin(), modifiersOf_.end(),
                                         [key](const auto& entry) { return entry.first == key; });
            it != modifiersOf_.end()) {
            modifiers = std::move(it->second);
            modifiersOf_.erase(it);
        }
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) sent = send(*it, false) && sent;
        return sent;
    }

    std::vector<std::uint32_t> pressed;
    bool sent = true;
    for (const std::uint32_t modifier : modifierKeysymsFor(ours->flags_)) {
        // A modifier posted with its own flag goes down once; one already down for an earlier
        // key is let go with that key.
        if (modifier == key || std::find(held_.begin(), held_.end(), modifier) != held_.end()) continue;
        if (!(sent = send(modifier, true))) break;
        pressed.push_back(modifier);
    }
    if (sent) sent = send(key, true);
    if (!sent) {
        // Nothing may stay down after a refusal.
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) send(*it, false);
        return false;
    }
    modifiersOf_.emplace_back(key, std::move(pressed));
    return true;
}

}  // namespace nupo::portal
