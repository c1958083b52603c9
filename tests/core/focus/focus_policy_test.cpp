#include "core/focus/focus_policy.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nupo {
namespace {

// A text field in a document window, seen with accessibility access.
FocusSnapshot textField() {
    return FocusSnapshot{
        .appPID = 4242,
        .windowToken = 0x1001,
        .windowTitle = "メモ.txt",
        .elementToken = 0x2002,
        .elementRole = "AXTextArea",
        .elementSubrole = std::nullopt,
        .elementIdentifier = "editor",
        .isEditable = true,
        .hasAccessibility = true,
    };
}

FocusSnapshot notEditableTextField() {
    FocusSnapshot s = textField();
    s.isEditable = false;
    return s;
}

// What a snapshot looks like without accessibility access: only the process.
FocusSnapshot withoutAccessibility(std::int32_t pid) {
    FocusSnapshot s;
    s.appPID = pid;
    return s;
}

// Neither window nor element visible, though accessibility is granted.
FocusSnapshot noFocusedElement() {
    FocusSnapshot s = textField();
    s.windowToken.reset();
    s.windowTitle.reset();
    s.elementToken.reset();
    s.elementRole.reset();
    s.elementSubrole.reset();
    s.elementIdentifier.reset();
    s.isEditable.reset();
    return s;
}

using Change = std::function<void(FocusSnapshot&)>;

struct Case {
    std::string name;
    FocusSnapshot initial;
    Change changeCurrent;
    std::optional<bool> windowElementsEqual;
    std::optional<bool> focusedElementsEqual;
    FocusDecision expected;
};

void unchanged(FocusSnapshot&) {}

std::vector<Case> cases() {
    return {
        {"identical with both element comparisons true", textField(), unchanged, true, true,
         FocusDecision::allow},
        {"identical without element comparisons", textField(), unchanged, std::nullopt, std::nullopt,
         FocusDecision::allow},
        {"other application", textField(), [](FocusSnapshot& s) { s.appPID = 7; }, true, true,
         FocusDecision::moved},
        {"not editable outranks every later difference", textField(),
         [](FocusSnapshot& s) {
             s.isEditable = false;
             s.windowToken = 1;
             s.windowTitle = "別の窓";
             s.elementToken = 2;
             s.elementRole = "AXButton";
         },
         false, false, FocusDecision::notEditable},
        {"other application wins over not editable", textField(),
         [](FocusSnapshot& s) {
             s.appPID = 7;
             s.isEditable = false;
         },
         true, true, FocusDecision::moved},
        {"editability unknown goes on", textField(), [](FocusSnapshot& s) { s.isEditable.reset(); }, true,
         true, FocusDecision::allow},
        {"only the current editability counts", textField(), [](FocusSnapshot& s) { s.isEditable = true; },
         true, true, FocusDecision::allow},
        {"an earlier non-editable focus does not count", notEditableTextField(),
         [](FocusSnapshot& s) { s.isEditable = true; }, true, true, FocusDecision::allow},
        {"window comparison false", textField(), unchanged, false, true, FocusDecision::moved},
        {"element comparison false", textField(), unchanged, true, false, FocusDecision::moved},
        {"window tokens ignored when windows compared equal", textField(),
         [](FocusSnapshot& s) { s.windowToken = 0x9999; }, true, true, FocusDecision::allow},
        {"window tokens differ without comparison", textField(),
         [](FocusSnapshot& s) { s.windowToken = 0x9999; }, std::nullopt, true, FocusDecision::moved},
        {"one window token absent without comparison", textField(),
         [](FocusSnapshot& s) { s.windowToken.reset(); }, std::nullopt, true, FocusDecision::moved},
        {"element tokens ignored when elements compared equal", textField(),
         [](FocusSnapshot& s) { s.elementToken = 0x9999; }, true, true, FocusDecision::allow},
        {"element tokens differ without comparison", textField(),
         [](FocusSnapshot& s) { s.elementToken = 0x9999; }, true, std::nullopt, FocusDecision::moved},
        {"one element token absent without comparison", textField(),
         [](FocusSnapshot& s) { s.elementToken.reset(); }, true, std::nullopt, FocusDecision::moved},
        {"window title edited", textField(), [](FocusSnapshot& s) { s.windowTitle = "メモ.txt — 編集済み"; },
         true, true, FocusDecision::moved},
        {"window title differs in one letter's case", textField(),
         [](FocusSnapshot& s) { s.windowTitle = "メモ.TXT"; }, true, true, FocusDecision::moved},
        {"window title gone", textField(), [](FocusSnapshot& s) { s.windowTitle.reset(); }, true, true,
         FocusDecision::moved},
        {"role differs", textField(), [](FocusSnapshot& s) { s.elementRole = "AXTextField"; }, true, true,
         FocusDecision::moved},
        {"subrole appears", textField(), [](FocusSnapshot& s) { s.elementSubrole = "AXSecureTextField"; },
         true, true, FocusDecision::moved},
        {"identifier differs", textField(), [](FocusSnapshot& s) { s.elementIdentifier = "search"; }, true,
         true, FocusDecision::moved},
        {"no focused element on either side", noFocusedElement(), unchanged, std::nullopt, std::nullopt,
         FocusDecision::uncertain},
        {"no focused element, window compared equal", noFocusedElement(), unchanged, true, std::nullopt,
         FocusDecision::uncertain},
        {"no focused element but a direct element comparison", noFocusedElement(), unchanged, std::nullopt,
         true, FocusDecision::allow},
        {"no accessibility, same process", withoutAccessibility(99), unchanged, std::nullopt, std::nullopt,
         FocusDecision::allow},
        {"no accessibility, other process", withoutAccessibility(99),
         [](FocusSnapshot& s) { s.appPID = 100; }, std::nullopt, std::nullopt, FocusDecision::moved},
    };
}

class FocusPolicyTable : public ::testing::TestWithParam<Case> {};

TEST_P(FocusPolicyTable, Decides) {
    const Case& c = GetParam();
    FocusSnapshot current = c.initial;
    c.changeCurrent(current);
    EXPECT_EQ(FocusPolicy::evaluate(c.initial, current, c.windowElementsEqual, c.focusedElementsEqual),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, FocusPolicyTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (char ch : info.param.name) {
                                 name += (std::isalnum(static_cast<unsigned char>(ch)) != 0) ? ch : '_';
                             }
                             return name;
                         });

TEST(FocusPolicy, MissingSnapshotIsUncertain) {
    EXPECT_EQ(FocusPolicy::evaluate(std::nullopt, textField(), true, true), FocusDecision::uncertain);
    EXPECT_EQ(FocusPolicy::evaluate(textField(), std::nullopt, true, true), FocusDecision::uncertain);
    EXPECT_EQ(FocusPolicy::evaluate(std::nullopt, std::nullopt, std::nullopt, std::nullopt),
              FocusDecision::uncertain);
}

TEST(FocusPolicy, AccessibilityGrantedOnOneSideOnlyAllows) {
    FocusSnapshot initial = noFocusedElement();
    FocusSnapshot current = noFocusedElement();
    current.hasAccessibility = false;
    EXPECT_EQ(FocusPolicy::evaluate(initial, current, std::nullopt, std::nullopt), FocusDecision::allow);
    EXPECT_EQ(FocusPolicy::evaluate(current, initial, std::nullopt, std::nullopt), FocusDecision::allow);
}

TEST(FocusPolicy, RoleWithoutElementTokenIsNotUncertain) {
    // A focused element whose hash could not be taken still names its role.
    FocusSnapshot s = noFocusedElement();
    s.elementRole = "AXTextField";
    EXPECT_EQ(FocusPolicy::evaluate(s, s, std::nullopt, std::nullopt), FocusDecision::allow);
}

TEST(FocusPolicy, TitlesCompareUnderCanonicalEquivalence) {
    FocusSnapshot initial = textField();
    initial.windowTitle = "\xE3\x81\x8C";  // が, precomposed
    FocusSnapshot current = textField();
    current.windowTitle = "\xE3\x81\x8B\xE3\x82\x99";  // か + combining voiced mark
    EXPECT_EQ(FocusPolicy::evaluate(initial, current, true, true), FocusDecision::allow);
    EXPECT_EQ(initial, current);

    current.windowTitle = "\xE3\x81\x8B";  // か alone
    EXPECT_EQ(FocusPolicy::evaluate(initial, current, true, true), FocusDecision::moved);
    EXPECT_NE(initial, current);
}

TEST(FocusSnapshot, EqualityCoversEveryField) {
    const std::vector<Change> changes = {
        [](FocusSnapshot& s) { s.appPID += 1; },
        [](FocusSnapshot& s) { s.windowToken.reset(); },
        [](FocusSnapshot& s) { s.windowTitle = "x"; },
        [](FocusSnapshot& s) { s.elementToken = 1; },
        [](FocusSnapshot& s) { s.elementRole.reset(); },
        [](FocusSnapshot& s) { s.elementSubrole = ""; },
        [](FocusSnapshot& s) { s.elementIdentifier.reset(); },
        [](FocusSnapshot& s) { s.isEditable.reset(); },
        [](FocusSnapshot& s) { s.hasAccessibility = false; },
    };
    EXPECT_EQ(textField(), textField());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        FocusSnapshot changed = textField();
        changes[i](changed);
        EXPECT_NE(changed, textField()) << "field " << i;
    }
}

}  // namespace
}  // namespace nupo
