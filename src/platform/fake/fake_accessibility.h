#pragma once
// A scriptable accessibility description of the desktop. Tests build elements (FakeElement)
// with attributes, settability and failing reads, and say which application is in front and
// which window and element of it have the focus; focus changes can be scheduled for an
// instant of an executor. Trust can be switched off and on the same way.
//
// Single-threaded: used on the executor of the code under test.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/ports/accessibility.h"
#include "core/async/executor.h"
#include "core/model/instant.h"

namespace nupo::fake {

class FakeElement final : public AccessibleElement {
public:
    // `identity` says which object this reference denotes (references with the same identity
    // are the same element); `hash` is its identity hash, by default the identity itself, so
    // that tests can make different elements collide.
    explicit FakeElement(std::uint64_t identity);
    FakeElement(std::uint64_t identity, std::size_t hash);

    std::uint64_t identity() const { return identity_; }

    // ---- Script -------------------------------------------------------------------------------
    void setAttribute(std::string name, AccessibilityValue value);
    // Reading this attribute fails (as when the application does not answer).
    void setAttributeFails(std::string name);
    void removeAttribute(const std::string& name);
    // nullopt: asking whether it is settable fails. Unlisted attributes are not settable.
    void setSettable(std::string name, std::optional<bool> settable);

    // ---- What the fake answers ------------------------------------------------------------------
    std::optional<AccessibilityValue> attribute(std::string_view name) const;
    std::optional<bool> settable(std::string_view name) const;

    // ---- AccessibleElement ----------------------------------------------------------------------
    std::size_t identityHash() const override { return hash_; }
    bool isSameElement(const AccessibleElement& other) const override;

private:
    struct Attribute {
        std::optional<AccessibilityValue> value;  // nullopt: the read fails
    };
    std::uint64_t identity_;
    std::size_t hash_;
    std::map<std::string, Attribute, std::less<>> attributes_;
    std::map<std::string, std::optional<bool>, std::less<>> settable_;
};

// A focused text field as most tests want it: role "AXTextField", "AXValue" settable.
std::shared_ptr<FakeElement> makeTextField(std::uint64_t identity);
// A focused window with a title.
std::shared_ptr<FakeElement> makeWindow(std::uint64_t identity, std::string title);

// Where the focus is: the frontmost application and, inside it, the focused window and
// element (nullptr: none).
struct FakeFocus {
    FrontmostApplication application;
    std::shared_ptr<FakeElement> window;
    std::shared_ptr<FakeElement> focusedElement;
};

class FakeAccessibility final : public Accessibility {
public:
    // ---- Script -------------------------------------------------------------------------------
    void setTrusted(bool trusted) { trusted_ = trusted; }
    // The application of `focus.application.pid` comes to the front, its application element
    // answering "AXFocusedWindow" and "AXFocusedUIElement" with the given elements (a missing
    // one: the attribute has no value).
    void setFocus(const FakeFocus& focus);
    // No application is in front.
    void setNoFrontmostApplication() { frontmost_.reset(); }
    // The same at an instant of `executor` (at once when it has passed). The fake must
    // outlive the timers.
    void setFocusAt(Executor& executor, Instant at, FakeFocus focus);
    void setTrustedAt(Executor& executor, Instant at, bool trusted);
    // The application element of a process (made on first use), to script it directly.
    std::shared_ptr<FakeElement> applicationElementOf(std::int32_t pid);
    // applicationElement() answers nullptr for this process.
    void setNoApplicationElement(std::int32_t pid);

    // ---- Record -------------------------------------------------------------------------------
    int trustQueries = 0;
    int attributeReads = 0;
    int settableQueries = 0;

    // ---- Accessibility ------------------------------------------------------------------------
    bool isProcessTrusted() override;
    std::optional<FrontmostApplication> frontmostApplication() override { return frontmost_; }
    AccessibleElementRef applicationElement(std::int32_t pid) override;
    std::optional<AccessibilityValue> attributeValue(const AccessibleElement& element,
                                                     std::string_view attribute) override;
    std::optional<bool> isAttributeSettable(const AccessibleElement& element,
                                            std::string_view attribute) override;

private:
    bool trusted_ = true;
    std::optional<FrontmostApplication> frontmost_;
    std::map<std::int32_t, std::shared_ptr<FakeElement>> applications_;
    std::set<std::int32_t> noApplicationElement_;
};

}  // namespace nupo::fake
