#pragma once
// The paste chord through the remote desktop portal: each key of the chord is one
// NotifyKeyboardKeysym, so the compositor picks the keycode in the person's own layout (and a
// layout without a V key still pastes). Only the chord's keys: V, Insert and the modifiers
// (Control, Shift, Alt, Super, left or right by the side bits; Function is right Ctrl, as on
// X11), never text. A key down presses its modifiers first, then the key; the key up releases
// the key, then those modifiers in reverse order: Ctrl+V is Control_L down, v down, v up,
// Control_L up.
//
// No source can be made while the session is not active (asking, refused, closed, no portal):
// the paste then ends as copied but not pasted. The portal cannot tell which keys the person
// holds; heldModifierFlags() asks `heldModifiers` (the key source of the moment, evdev where
// readable) and is 0 without one. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ports/key_synthesizer.h"
#include "platform/linux/portal/remote_desktop_session.h"

namespace nupo::portal {

// The keysym that types `keyCode` of the key vocabulary; nullopt for codes the chord never has.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode) noexcept;
// The modifier keysyms `flags` asks for, in the order they go down.
std::vector<std::uint32_t> modifierKeysymsFor(std::uint64_t flags);

class PortalKeySynthesizer final : public KeySynthesizer {
public:
    explicit PortalKeySynthesizer(std::shared_ptr<PortalRemoteDesktopSession> session,
                                  std::function<std::uint64_t()> heldModifiers = {});
    PortalKeySynthesizer(const PortalKeySynthesizer&) = delete;
    PortalKeySynthesizer& operator=(const PortalKeySynthesizer&) = delete;
    // Lets go of any key it still holds.
    ~PortalKeySynthesizer() override;

    std::unique_ptr<KeyEventSource> makePrivateEventSource() override;
    // False for an event of another synthesizer, or when the portal did not take a key (what
    // went down before is let go again).
    bool post(const KeyEvent& event) override;
    std::uint64_t heldModifierFlags() override;

private:
    class Source;
    class Event;

    bool send(std::uint32_t keysym, bool down);
    void releaseAll();

    std::shared_ptr<PortalRemoteDesktopSession> session_;
    std::function<std::uint64_t()> heldModifiers_;
    // What is down, in order, and for each key the modifiers pressed with it.
    std::vector<std::uint32_t> held_;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> modifiersOf_;
};

}  // namespace nupo::portal
