#pragma once
// Secure input on a Linux desktop, X11 or Wayland alike (it needs no display of its own, only
// the accessibility port): the screen is locked (screen saver or logind, see
// SessionWatch), or the element with the keyboard focus is a password field (AT-SPI role
// "password text", which the accessibility port reports as subrole "AXSecureTextField").
// The focus is read whether or not the accessibility switch is on: a toolkit that shows its
// fields anyway must still keep us out of its passwords.
//
// Main thread (it asks the accessibility port).

#include <memory>

#include "app/ports/accessibility.h"
#include "app/ports/secure_input.h"
#include "platform/linux/session/session_watch.h"

namespace nupo {

class LinuxSecureInput final : public SecureInput {
public:
    // `screenLock` nullptr: the lock is not watched.
    LinuxSecureInput(Accessibility& accessibility, std::shared_ptr<const SessionWatch> screenLock);

    bool isSecureEventInputEnabled() override;

    // The two halves, for callers that want to say which.
    bool isScreenLocked() const noexcept;
    bool isPasswordFieldFocused();

private:
    Accessibility& accessibility_;
    std::shared_ptr<const SessionWatch> screenLock_;
};

}  // namespace nupo
