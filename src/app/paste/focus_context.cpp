#include "app/paste/focus_context.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "core/model/overloaded.h"

namespace nupo {

namespace {

constexpr std::array<std::string_view, 15> nonEditableRoles = {
    "AXButton",      "AXMenuItem",   "AXMenu",  "AXCheckBox", "AXRadioButton",
    "AXPopUpButton", "AXStaticText", "AXImage", "AXWindow",   "AXScrollBar",
    "AXToolbar",     "AXTabGroup",   "AXLink",  "AXSlider",   "AXDisclosureTriangle",
};

constexpr std::array<std::string_view, 4> textRoles = {
    "AXTextField",
    "AXTextArea",
    "AXSearchField",
    "AXComboBox",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& roles, std::string_view role) {
    for (std::string_view r : roles) {
        if (r == role) return true;
    }
    return false;
}

// An element reference; nullptr for errors, no value or a value of another kind.
AccessibleElementRef copyAXElementAttribute(Accessibility& ax, const AccessibleElement& element,
                                            std::string_view attribute) {
    const auto value = ax.attributeValue(element, attribute);
    if (!value) return nullptr;
    const auto* ref = std::get_if<AccessibleElementRef>(&*value);
    return ref ? *ref : nullptr;
}

std::optional<std::string> copyAXStringAttribute(Accessibility& ax, const AccessibleElement& element,
                                                 std::string_view attribute) {
    auto value = ax.attributeValue(element, attribute);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
    return std::nullopt;
}

// A Boolean, or a number read as one (non-zero is true).
std::optional<bool> copyAXBoolAttribute(Accessibility& ax, const AccessibleElement& element,
                                        std::string_view attribute) {
    const auto value = ax.attributeValue(element, attribute);
    if (!value) return std::nullopt;
    return std::visit(Overloaded{
                          [](bool b) -> std::optional<bool> { return b; },
                          [](double d) -> std::optional<bool> {
                              if (std::isnan(d)) return std::nullopt;
                              return d != 0.0;
                          },
                          [](const auto&) -> std::optional<bool> { return std::nullopt; },
                      },
                      *value);
}

// Whether the element accepts text: settable value or selection first, then what it says of
// itself, then what its role suggests; nullopt when nothing tells.
std::optional<bool> isAXElementEditable(Accessibility& ax, const AccessibleElement& element,
                                        const std::optional<std::string>& role) {
    if (ax.isAttributeSettable(element, "AXValue") == true) return true;
    if (ax.isAttributeSettable(element, "AXSelectedText") == true) return true;
    if (auto editable = copyAXBoolAttribute(ax, element, "AXEditable")) return *editable;
    if (!role) return std::nullopt;
    if (contains(nonEditableRoles, *role)) return false;
    if (contains(textRoles, *role)) {
        return copyAXBoolAttribute(ax, element, "AXEnabled").value_or(true);
    }
    return std::nullopt;
}

// The platform's identity test, when both references exist.
std::optional<bool> sameElement(const AccessibleElementRef& a, const AccessibleElementRef& b) {
    if (!a || !b) return std::nullopt;
    return a->isSameElement(*b);
}

}  // namespace

FocusDecision FocusContext::evaluateTransition(const std::optional<FocusContext>& current) const {
    std::optional<bool> windowElementsEqual;
    std::optional<bool> focusedElementsEqual;
    std::optional<FocusSnapshot> currentSnapshot;
    if (current) {
        windowElementsEqual = sameElement(windowElement, current->windowElement);
        focusedElementsEqual = sameElement(focusedElement, current->focusedElement);
        currentSnapshot = current->snapshot;
    }
    return FocusPolicy::evaluate(snapshot, currentSnapshot, windowElementsEqual, focusedElementsEqual);
}

std::optional<FocusContext> captureFocusContext(Accessibility& accessibility) {
    const auto frontmost = accessibility.frontmostApplication();
    if (!frontmost) return std::nullopt;

    FocusContext context;
    context.snapshot.appPID = frontmost->pid;
    if (!accessibility.isProcessTrusted()) {
        return context;
    }
    context.snapshot.hasAccessibility = true;

    const AccessibleElementRef app = accessibility.applicationElement(frontmost->pid);
    if (!app) return context;

    if (auto window = copyAXElementAttribute(accessibility, *app, "AXFocusedWindow")) {
        context.snapshot.windowTitle = copyAXStringAttribute(accessibility, *window, "AXTitle");
        context.snapshot.windowToken = window->identityHash();
        context.windowElement = std::move(window);
    }
    if (auto focused = copyAXElementAttribute(accessibility, *app, "AXFocusedUIElement")) {
        FocusSnapshot& s = context.snapshot;
        s.elementRole = copyAXStringAttribute(accessibility, *focused, "AXRole");
        s.elementSubrole = copyAXStringAttribute(accessibility, *focused, "AXSubrole");
        s.elementIdentifier = copyAXStringAttribute(accessibility, *focused, "AXIdentifier");
        s.elementToken = focused->identityHash();
        s.isEditable = isAXElementEditable(accessibility, *focused, s.elementRole);
        context.focusedElement = std::move(focused);
    }
    return context;
}

}  // namespace nupo
