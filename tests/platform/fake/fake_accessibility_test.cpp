#include "platform/fake/fake_accessibility.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/async/manual_executor.h"

namespace nupo::fake {
namespace {

using namespace std::chrono_literals;

AccessibleElementRef elementOf(const std::optional<AccessibilityValue>& value) {
    if (!value) return nullptr;
    const auto* ref = std::get_if<AccessibleElementRef>(&*value);
    return ref ? *ref : nullptr;
}

TEST(FakeAccessibilityTest, FocusAnswersThroughTheApplicationElement) {
    FakeAccessibility ax;
    EXPECT_EQ(ax.frontmostApplication(), std::nullopt);
    auto window = makeWindow(1, "メモ");
    auto field = makeTextField(2);
    ax.setFocus({{42, "gedit"}, window, field});

    EXPECT_EQ(ax.frontmostApplication(), (FrontmostApplication{42, "gedit"}));
    const auto app = ax.applicationElement(42);
    ASSERT_TRUE(app);
    EXPECT_EQ(elementOf(ax.attributeValue(*app, "AXFocusedWindow")), window);
    EXPECT_EQ(elementOf(ax.attributeValue(*app, "AXFocusedUIElement")), field);
    EXPECT_EQ(ax.attributeValue(*window, "AXTitle"), AccessibilityValue(std::string("メモ")));
    EXPECT_EQ(ax.attributeValue(*field, "AXRole"), AccessibilityValue(std::string("AXTextField")));
    EXPECT_EQ(ax.isAttributeSettable(*field, "AXValue"), true);
    EXPECT_EQ(ax.isAttributeSettable(*field, "AXSelectedText"), false);
    EXPECT_EQ(ax.attributeValue(*field, "AXSubrole"), std::nullopt);

    // No focused element: the attribute exists without a value.
    ax.setFocus({{42, "gedit"}, window, nullptr});
    EXPECT_EQ(ax.attributeValue(*app, "AXFocusedUIElement"), AccessibilityValue(ax_value::Null{}));
}

TEST(FakeAccessibilityTest, ScriptedFailuresAndMissingApplicationElement) {
    FakeAccessibility ax;
    auto field = makeTextField(2);
    field->setAttributeFails("AXRole");
    field->setSettable("AXValue", std::nullopt);
    EXPECT_EQ(ax.attributeValue(*field, "AXRole"), std::nullopt);
    EXPECT_EQ(ax.isAttributeSettable(*field, "AXValue"), std::nullopt);
    ax.setNoApplicationElement(7);
    EXPECT_EQ(ax.applicationElement(7), nullptr);
    EXPECT_NE(ax.applicationElement(8), nullptr);
}

TEST(FakeAccessibilityTest, IdentityAndHashAreScriptedApart) {
    const FakeElement a(1, 99);
    const FakeElement sameObject(1, 99);
    const FakeElement collides(2, 99);
    EXPECT_TRUE(a.isSameElement(sameObject));
    EXPECT_FALSE(a.isSameElement(collides));
    EXPECT_EQ(a.identityHash(), collides.identityHash());
    EXPECT_EQ(FakeElement(5).identityHash(), 5u);
}

TEST(FakeAccessibilityTest, FocusAndTrustChangeAtTheirInstant) {
    ManualExecutor executor;
    FakeAccessibility ax;
    ax.setFocus({{1, "a"}, nullptr, nullptr});
    ax.setFocusAt(executor, executor.now() + 10ms, {{2, "b"}, nullptr, nullptr});
    ax.setTrustedAt(executor, executor.now() + 20ms, false);
    executor.advance(9ms);
    EXPECT_EQ(ax.frontmostApplication()->pid, 1);
    executor.advance(1ms);
    EXPECT_EQ(ax.frontmostApplication()->pid, 2);
    EXPECT_TRUE(ax.isProcessTrusted());
    executor.advance(10ms);
    EXPECT_FALSE(ax.isProcessTrusted());
    EXPECT_EQ(ax.trustQueries, 2);
}

}  // namespace
}  // namespace nupo::fake
