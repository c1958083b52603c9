#include "app/paste/focus_context.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/paste/printers.h"
#include "platform/fake/fake_accessibility.h"

namespace nupo {
namespace {

using fake::FakeAccessibility;
using fake::FakeElement;
using fake::makeTextField;
using fake::makeWindow;

constexpr std::int32_t pid = 4242;

class FocusCaptureTest : public ::testing::Test {
protected:
    FocusCaptureTest() {
        window = makeWindow(10, "メモ.txt");
        field = makeTextField(20);
        field->setAttribute("AXIdentifier", std::string("editor"));
        ax.setFocus({{pid, "gedit"}, window, field});
    }

    FocusContext capture() {
        auto context = captureFocusContext(ax);
        EXPECT_TRUE(context.has_value());
        return context.value_or(FocusContext{});
    }

    FakeAccessibility ax;
    std::shared_ptr<FakeElement> window;
    std::shared_ptr<FakeElement> field;
};

// ---- Capture ---------------------------------------------------------------------------------

TEST_F(FocusCaptureTest, TrustedCaptureReadsWindowAndFocusedElement) {
    field->setAttribute("AXSubrole", std::string("AXSecureTextField"));
    const FocusContext context = capture();
    const FocusSnapshot expected{
        .appPID = pid,
        .windowToken = 10,
        .windowTitle = "メモ.txt",
        .elementToken = 20,
        .elementRole = "AXTextField",
        .elementSubrole = "AXSecureTextField",
        .elementIdentifier = "editor",
        .isEditable = true,
        .hasAccessibility = true,
    };
    EXPECT_EQ(context.snapshot, expected);
    EXPECT_EQ(context.windowElement, window);
    EXPECT_EQ(context.focusedElement, field);
}

TEST_F(FocusCaptureTest, WithoutTrustOnlyTheProcessIsKnownAndNothingIsRead) {
    ax.setTrusted(false);
    const FocusContext context = capture();
    FocusSnapshot expected;
    expected.appPID = pid;
    EXPECT_EQ(context.snapshot, expected);
    EXPECT_EQ(context.windowElement, nullptr);
    EXPECT_EQ(context.focusedElement, nullptr);
    EXPECT_EQ(ax.attributeReads, 0);
    EXPECT_EQ(ax.settableQueries, 0);
}

TEST_F(FocusCaptureTest, NoFrontmostApplicationCapturesNothing) {
    ax.setNoFrontmostApplication();
    EXPECT_EQ(captureFocusContext(ax), std::nullopt);
}

TEST_F(FocusCaptureTest, NoWindowAndNoFocusedElementLeaveTheirFieldsAbsent) {
    ax.setFocus({{pid, "gedit"}, nullptr, nullptr});
    const FocusContext context = capture();
    FocusSnapshot expected;
    expected.appPID = pid;
    expected.hasAccessibility = true;
    EXPECT_EQ(context.snapshot, expected);
    EXPECT_EQ(context.windowElement, nullptr);
    EXPECT_EQ(context.focusedElement, nullptr);

    ax.setNoApplicationElement(pid);
    EXPECT_EQ(capture().snapshot, expected);
}

TEST_F(FocusCaptureTest, ValuesOfTheWrongKindOrFailedReadsAreAbsent) {
    // The application answers its window attribute with text, and the element's attributes
    // with a number, a list, no value and an error.
    ax.applicationElementOf(pid)->setAttribute("AXFocusedWindow", std::string("window"));
    field->setAttribute("AXRole", 3.0);
    field->setAttribute("AXSubrole", ax_value::Other{});
    field->setAttribute("AXIdentifier", ax_value::Null{});
    field->setAttributeFails("AXValue");
    field->setSettable("AXValue", std::nullopt);
    const FocusContext context = capture();
    EXPECT_EQ(context.windowElement, nullptr);
    EXPECT_EQ(context.snapshot.windowToken, std::nullopt);
    EXPECT_EQ(context.snapshot.windowTitle, std::nullopt);
    EXPECT_EQ(context.snapshot.elementToken, 20u);
    EXPECT_EQ(context.snapshot.elementRole, std::nullopt);
    EXPECT_EQ(context.snapshot.elementSubrole, std::nullopt);
    EXPECT_EQ(context.snapshot.elementIdentifier, std::nullopt);
    EXPECT_EQ(context.snapshot.isEditable, std::nullopt);  // nothing settable, no role

    // A window whose title is no text still counts as a window.
    ax.setFocus({{pid, "gedit"}, window, field});
    window->setAttribute("AXTitle", true);
    EXPECT_EQ(capture().snapshot.windowToken, 10u);
    EXPECT_EQ(capture().snapshot.windowTitle, std::nullopt);
}

// ---- Editability -----------------------------------------------------------------------------

struct EditabilityCase {
    std::string name;
    std::function<void(FakeElement&)> script;  // on an element with nothing settable
    std::optional<bool> editable;
};

class EditabilityTable : public ::testing::TestWithParam<EditabilityCase> {};

TEST_P(EditabilityTable, DecidesInRuleOrder) {
    FakeAccessibility ax;
    auto element = std::make_shared<FakeElement>(5);
    GetParam().script(*element);
    ax.setFocus({{1, "app"}, nullptr, element});
    const auto context = captureFocusContext(ax);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->snapshot.isEditable, GetParam().editable);
}

void role(FakeElement& e, const char* r) { e.setAttribute("AXRole", std::string(r)); }

INSTANTIATE_TEST_SUITE_P(
    Rules, EditabilityTable,
    ::testing::Values(
        EditabilityCase{"SettableValueWhateverTheRole",
                        [](FakeElement& e) {
                            role(e, "AXButton");
                            e.setSettable("AXValue", true);
                        },
                        true},
        EditabilityCase{"SettableSelectedText",
                        [](FakeElement& e) {
                            role(e, "AXButton");
                            e.setSettable("AXSelectedText", true);
                        },
                        true},
        EditabilityCase{"FailedValueQueryThenSettableSelection",
                        [](FakeElement& e) {
                            e.setSettable("AXValue", std::nullopt);
                            e.setSettable("AXSelectedText", true);
                        },
                        true},
        EditabilityCase{"EditableFalseBeatsATextRole",
                        [](FakeElement& e) {
                            role(e, "AXTextField");
                            e.setAttribute("AXEditable", false);
                        },
                        false},
        EditabilityCase{"EditableAsNumberBeatsANonEditableRole",
                        [](FakeElement& e) {
                            role(e, "AXButton");
                            e.setAttribute("AXEditable", 1.0);
                        },
                        true},
        EditabilityCase{"EditableAsZero",
                        [](FakeElement& e) {
                            role(e, "AXTextArea");
                            e.setAttribute("AXEditable", 0.0);
                        },
                        false},
        EditabilityCase{"EditableAsTextIsIgnored",
                        [](FakeElement& e) {
                            role(e, "AXButton");
                            e.setAttribute("AXEditable", std::string("yes"));
                        },
                        false},
        EditabilityCase{"NoRole", [](FakeElement&) {}, std::nullopt},
        EditabilityCase{"ButtonWithNothingSettable", [](FakeElement& e) { role(e, "AXButton"); }, false},
        EditabilityCase{"TextFieldDisabled",
                        [](FakeElement& e) {
                            role(e, "AXTextField");
                            e.setAttribute("AXEnabled", false);
                        },
                        false},
        EditabilityCase{"TextFieldDisabledAsNumber",
                        [](FakeElement& e) {
                            role(e, "AXSearchField");
                            e.setAttribute("AXEnabled", 0.0);
                        },
                        false},
        EditabilityCase{"TextFieldEnabledAbsent", [](FakeElement& e) { role(e, "AXTextField"); }, true},
        EditabilityCase{"ComboBoxEnabledReadFails",
                        [](FakeElement& e) {
                            role(e, "AXComboBox");
                            e.setAttributeFails("AXEnabled");
                        },
                        true},
        EditabilityCase{"OtherRole", [](FakeElement& e) { role(e, "AXGroup"); }, std::nullopt},
        EditabilityCase{"RolesAreExactStrings", [](FakeElement& e) { role(e, "axbutton"); }, std::nullopt}),
    [](const ::testing::TestParamInfo<EditabilityCase>& info) { return info.param.name; });

TEST(EditabilityRoles, FifteenNonEditableAndFourTextRoles) {
    const std::vector<std::string> nonEditable = {
        "AXButton",      "AXMenuItem",   "AXMenu",  "AXCheckBox", "AXRadioButton",
        "AXPopUpButton", "AXStaticText", "AXImage", "AXWindow",   "AXScrollBar",
        "AXToolbar",     "AXTabGroup",   "AXLink",  "AXSlider",   "AXDisclosureTriangle",
    };
    const std::vector<std::string> text = {"AXTextField", "AXTextArea", "AXSearchField", "AXComboBox"};
    FakeAccessibility ax;
    auto element = std::make_shared<FakeElement>(5);
    ax.setFocus({{1, "app"}, nullptr, element});
    for (const auto& r : nonEditable) {
        element->setAttribute("AXRole", r);
        EXPECT_EQ(captureFocusContext(ax)->snapshot.isEditable, false) << r;
    }
    for (const auto& r : text) {
        element->setAttribute("AXRole", r);
        element->setAttribute("AXEnabled", true);
        EXPECT_EQ(captureFocusContext(ax)->snapshot.isEditable, true) << r;
    }
}

// ---- Transitions between captured contexts ------------------------------------------------------

TEST_F(FocusCaptureTest, SameFocusIsAllowed) {
    const FocusContext before = capture();
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::allow);
}

TEST_F(FocusCaptureTest, NothingInFrontNowIsUncertain) {
    const FocusContext before = capture();
    ax.setNoFrontmostApplication();
    EXPECT_EQ(before.evaluateTransition(captureFocusContext(ax)), FocusDecision::uncertain);
}

TEST_F(FocusCaptureTest, AnotherApplicationHasMovedEvenOntoANonEditableElement) {
    const FocusContext before = capture();
    auto button = std::make_shared<FakeElement>(30);
    button->setAttribute("AXRole", std::string("AXButton"));
    ax.setFocus({{pid + 1, "other"}, window, button});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::moved);
}

TEST_F(FocusCaptureTest, NonEditableElementOfTheSameApplicationComesBeforeTheElementRules) {
    const FocusContext before = capture();
    auto button = std::make_shared<FakeElement>(30);
    button->setAttribute("AXRole", std::string("AXButton"));
    ax.setFocus({{pid, "gedit"}, makeWindow(11, "別の窓"), button});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::notEditable);
}

TEST_F(FocusCaptureTest, ElementsThatHashAlikeButDifferAreMoved) {
    const FocusContext before = capture();
    auto otherWindow = std::make_shared<FakeElement>(11, 10);
    otherWindow->setAttribute("AXTitle", std::string("メモ.txt"));
    ax.setFocus({{pid, "gedit"}, otherWindow, field});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::moved);

    auto colliding = std::make_shared<FakeElement>(21, 20);
    colliding->setAttribute("AXRole", std::string("AXTextField"));
    colliding->setAttribute("AXIdentifier", std::string("editor"));
    colliding->setSettable("AXValue", true);
    ax.setFocus({{pid, "gedit"}, window, colliding});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::moved);
}

TEST_F(FocusCaptureTest, SameElementsWithDifferentHashesAreAllowed) {
    const FocusContext before = capture();
    // The platform hands out new references with new hashes for the same objects.
    auto sameWindow = std::make_shared<FakeElement>(10, 777);
    sameWindow->setAttribute("AXTitle", std::string("メモ.txt"));
    auto sameField = std::make_shared<FakeElement>(20, 888);
    sameField->setAttribute("AXRole", std::string("AXTextField"));
    sameField->setAttribute("AXIdentifier", std::string("editor"));
    sameField->setSettable("AXValue", true);
    ax.setFocus({{pid, "gedit"}, sameWindow, sameField});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::allow);
}

TEST_F(FocusCaptureTest, WithoutReferencesTheTokensDecide) {
    FocusContext before = capture();
    before.windowElement.reset();
    before.focusedElement.reset();
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::allow);

    // The window went away: no comparison, and one token against none.
    ax.setFocus({{pid, "gedit"}, nullptr, field});
    EXPECT_EQ(capture().snapshot.windowToken, std::nullopt);
    EXPECT_EQ(capture().evaluateTransition(before), FocusDecision::moved);
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::moved);

    // A different element with the same hash passes on tokens alone.
    auto colliding = std::make_shared<FakeElement>(21, 20);
    colliding->setAttribute("AXRole", std::string("AXTextField"));
    colliding->setAttribute("AXIdentifier", std::string("editor"));
    ax.setFocus({{pid, "gedit"}, window, colliding});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::allow);
    auto otherHash = std::make_shared<FakeElement>(20, 21);
    otherHash->setAttribute("AXRole", std::string("AXTextField"));
    otherHash->setAttribute("AXIdentifier", std::string("editor"));
    ax.setFocus({{pid, "gedit"}, window, otherHash});
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::moved);
}

TEST(FocusTransitionTest, ChangedTitleRoleSubroleOrIdentifierHasMoved) {
    using Change = std::function<void(FakeElement & window, FakeElement & field)>;
    const std::vector<Change> changes = {
        [](FakeElement& w, FakeElement&) { w.setAttribute("AXTitle", std::string("メモ.txt*")); },
        [](FakeElement& w, FakeElement&) { w.removeAttribute("AXTitle"); },
        [](FakeElement&, FakeElement& f) { f.setAttribute("AXRole", std::string("AXTextArea")); },
        [](FakeElement&, FakeElement& f) { f.setAttribute("AXSubrole", std::string("AXSearchField")); },
        [](FakeElement&, FakeElement& f) { f.setAttribute("AXIdentifier", std::string("other")); },
        [](FakeElement&, FakeElement& f) { f.removeAttribute("AXIdentifier"); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Same objects throughout; only one attribute differs.
        FakeAccessibility ax;
        auto window = makeWindow(10, "メモ.txt");
        auto field = makeTextField(20);
        field->setAttribute("AXIdentifier", std::string("editor"));
        ax.setFocus({{pid, "gedit"}, window, field});
        const auto before = captureFocusContext(ax);
        changes[i](*window, *field);
        EXPECT_EQ(before->evaluateTransition(captureFocusContext(ax)), FocusDecision::moved) << i;
    }
}

TEST_F(FocusCaptureTest, TitlesInAnotherNormalisationFormAreTheSame) {
    window->setAttribute("AXTitle", std::string("\xE3\x81\x8B\xE3\x82\x99"));
    const FocusContext decomposed = capture();
    window->setAttribute("AXTitle", std::string("\xE3\x81\x8C"));
    EXPECT_EQ(decomposed.evaluateTransition(capture()), FocusDecision::allow);
}

TEST_F(FocusCaptureTest, NoFocusedElementOnEitherSideIsUncertainOnlyWithAccessibility) {
    ax.setFocus({{pid, "gedit"}, nullptr, nullptr});
    const FocusContext before = capture();
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::uncertain);

    ax.setTrusted(false);
    const FocusContext untrusted = capture();
    EXPECT_EQ(untrusted.evaluateTransition(capture()), FocusDecision::allow);
    EXPECT_EQ(before.evaluateTransition(capture()), FocusDecision::allow);
    ax.setFocus({{pid + 1, "other"}, nullptr, nullptr});
    EXPECT_EQ(untrusted.evaluateTransition(capture()), FocusDecision::moved);
}

}  // namespace
}  // namespace nupo
