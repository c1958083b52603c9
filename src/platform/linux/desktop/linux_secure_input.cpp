#include "platform/linux/desktop/linux_secure_input.h"

#include <string>
#include <utility>

namespace nupo {

LinuxSecureInput::LinuxSecureInput(Accessibility& accessibility,
                                   std::shared_ptr<const SessionWatch> screenLock)
    : accessibility_(accessibility), screenLock_(std::move(screenLock)) {}

bool LinuxSecureInput::isSecureEventInputEnabled() { return isScreenLocked() || isPasswordFieldFocused(); }

bool LinuxSecureInput::isScreenLocked() const noexcept { return screenLock_ && screenLock_->isLocked(); }

bool LinuxSecureInput::isPasswordFieldFocused() {
    const auto frontmost = accessibility_.frontmostApplication();
    if (!frontmost) return false;
    const AccessibleElementRef application = accessibility_.applicationElement(frontmost->pid);
    if (!application) return false;
    const auto focused = accessibility_.attributeValue(*application, "AXFocusedUIElement");
    if (!focused) return false;
    const auto* element = std::get_if<AccessibleElementRef>(&*focused);
    if (!element || !*element) return false;
    const auto subrole = accessibility_.attributeValue(**element, "AXSubrole");
    if (!subrole) return false;
    const auto* text = std::get_if<std::string>(&*subrole);
    return text && *text == "AXSecureTextField";
}

}  // namespace nupo
