#include "platform/fake/fake_accessibility.h"

#include <utility>

namespace nupo::fake {

namespace {

// Application elements get identities of their own, far from those tests pick.
constexpr std::uint64_t applicationIdentityBase = 0xA0000000;

}  // namespace

FakeElement::FakeElement(std::uint64_t identity)
    : FakeElement(identity, static_cast<std::size_t>(identity)) {}

FakeElement::FakeElement(std::uint64_t identity, std::size_t hash) : identity_(identity), hash_(hash) {}

void FakeElement::setAttribute(std::string name, AccessibilityValue value) {
    attributes_[std::move(name)] = Attribute{std::move(value)};
}

void FakeElement::setAttributeFails(std::string name) {
    attributes_[std::move(name)] = Attribute{std::nullopt};
}

void FakeElement::removeAttribute(const std::string& name) { attributes_.erase(name); }

void FakeElement::setSettable(std::string name, std::optional<bool> settable) {
    settable_[std::move(name)] = settable;
}

std::optional<AccessibilityValue> FakeElement::attribute(std::string_view name) const {
    const auto it = attributes_.find(name);
    if (it == attributes_.end()) {
        return std::nullopt;  // no such attribute: an error, as the port says
    }
    return it->second.value;
}

std::optional<bool> FakeElement::settable(std::string_view name) const {
    const auto it = settable_.find(name);
    if (it == settable_.end()) {
        return false;
    }
    return it->second;
}

bool FakeElement::isSameElement(const AccessibleElement& other) const {
    const auto* fake = dynamic_cast<const FakeElement*>(&other);
    return fake && fake->identity_ == identity_;
}

std::shared_ptr<FakeElement> makeTextField(std::uint64_t identity) {
    auto field = std::make_shared<FakeElement>(identity);
    field->setAttribute("AXRole", std::string("AXTextField"));
    field->setAttribute("AXValue", std::string());
    field->setSettable("AXValue", true);
    return field;
}

std::shared_ptr<FakeElement> makeWindow(std::uint64_t identity, std::string title) {
    auto window = std::make_shared<FakeElement>(identity);
    window->setAttribute("AXRole", std::string("AXWindow"));
    window->setAttribute("AXTitle", std::move(title));
    return window;
}

void FakeAccessibility::setFocus(const FakeFocus& focus) {
    frontmost_ = focus.application;
    auto app = applicationElementOf(focus.application.pid);
    auto asValue = [](const std::shared_ptr<FakeElement>& element) -> AccessibilityValue {
        if (!element) {
            return ax_value::Null{};
        }
        return AccessibleElementRef(element);
    };
    app->setAttribute("AXFocusedWindow", asValue(focus.window));
    app->setAttribute("AXFocusedUIElement", asValue(focus.focusedElement));
}

void FakeAccessibility::setFocusAt(Executor& executor, Instant at, FakeFocus focus) {
    executor.postAfter(at - executor.now(), [this, focus = std::move(focus)] { setFocus(focus); });
}

void FakeAccessibility::setTrustedAt(Executor& executor, Instant at, bool trusted) {
    executor.postAfter(at - executor.now(), [this, trusted] { trusted_ = trusted; });
}

std::shared_ptr<FakeElement> FakeAccessibility::applicationElementOf(std::int32_t pid) {
    auto& app = applications_[pid];
    if (!app) {
        app = std::make_shared<FakeElement>(applicationIdentityBase + static_cast<std::uint32_t>(pid));
        app->setAttribute("AXRole", std::string("AXApplication"));
    }
    return app;
}

void FakeAccessibility::setNoApplicationElement(std::int32_t pid) { noApplicationElement_.insert(pid); }

bool FakeAccessibility::isProcessTrusted() {
    ++trustQueries;
    return trusted_;
}

AccessibleElementRef FakeAccessibility::applicationElement(std::int32_t pid) {
    if (noApplicationElement_.count(pid) != 0) {
        return nullptr;
    }
    return applicationElementOf(pid);
}

std::optional<AccessibilityValue> FakeAccessibility::attributeValue(const AccessibleElement& element,
                                                                    std::string_view attribute) {
    ++attributeReads;
    const auto* fake = dynamic_cast<const FakeElement*>(&element);
    if (!fake) {
        return std::nullopt;
    }
    return fake->attribute(attribute);
}

std::optional<bool> FakeAccessibility::isAttributeSettable(const AccessibleElement& element,
                                                           std::string_view attribute) {
    ++settableQueries;
    const auto* fake = dynamic_cast<const FakeElement*>(&element);
    if (!fake) {
        return std::nullopt;
    }
    return fake->settable(attribute);
}

}  // namespace nupo::fake
