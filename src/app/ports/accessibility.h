#pragma once
// The accessibility description of other applications, as the focus capture reads it: trust,
// the frontmost application, elements with attributes (named and typed as the logic knows
// them: "AXFocusedWindow", "AXRole" with values such as "AXTextField"), settability, and element
// identity. A backend translates its own roles and attributes (AT-SPI on Linux) into these.
//
// Called on the main thread. Nothing here throws: failures are absent values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nupo {

// A live reference to one accessible object of another application.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
    // Identity hash: equal elements hash equally.
    virtual std::size_t identityHash() const = 0;
    // Whether both references denote the same object.
    virtual bool isSameElement(const AccessibleElement& other) const = 0;
};

using AccessibleElementRef = std::shared_ptr<const AccessibleElement>;

namespace ax_value {
// The attribute exists and has no value.
struct Null {
    bool operator==(const Null&) const = default;
};
// A value of a type the logic does not read (a point, a range, a list).
struct Other {
    bool operator==(const Other&) const = default;
};
}  // namespace ax_value

using AccessibilityValue =
    std::variant<ax_value::Null, AccessibleElementRef, std::string, bool, double, ax_value::Other>;

struct FrontmostApplication {
    std::int32_t pid = 0;
    // The window-system class of its focused window ("xterm", "org.gnome.Terminal"), empty
    // when unknown. Decides the paste keys.
    std::string windowClass;

    bool operator==(const FrontmostApplication&) const = default;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this program may inspect other applications and post keystrokes to them.
    virtual bool isProcessTrusted() = 0;
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // The application element of a process; nullptr when there is none.
    virtual AccessibleElementRef applicationElement(std::int32_t pid) = 0;
    // nullopt for any error (no such attribute, the application does not answer).
    virtual std::optional<AccessibilityValue> attributeValue(const AccessibleElement& element,
                                                             std::string_view attribute) = 0;
    // nullopt when the question itself fails.
    virtual std::optional<bool> isAttributeSettable(const AccessibleElement& element,
                                                    std::string_view attribute) = 0;
};

}  // namespace nupo
