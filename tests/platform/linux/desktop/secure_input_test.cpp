#include "platform/linux/desktop/linux_secure_input.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_accessibility.h"

namespace nupo {
namespace {

using fake::FakeAccessibility;
using fake::FakeElement;

class PasswordFocusTest : public ::testing::Test {
protected:
    void focusOn(std::shared_ptr<FakeElement> element) {
        accessibility_.setFocus(
            {{1234, "zenity Zenity"}, fake::makeWindow(1, "Password"), std::move(element)});
    }

    FakeAccessibility accessibility_;
    LinuxSecureInput secureInput_{accessibility_, nullptr};
};

TEST_F(PasswordFocusTest, APasswordFieldWithTheFocusIsSecure) {
    auto field = fake::makeTextField(2);
    field->setAttribute("AXSubrole", std::string("AXSecureTextField"));
    focusOn(field);
    EXPECT_TRUE(secureInput_.isSecureEventInputEnabled());
    EXPECT_TRUE(secureInput_.isPasswordFieldFocused());
    EXPECT_FALSE(secureInput_.isScreenLocked());
}

TEST_F(PasswordFocusTest, AnythingElseOrNothingToAskIsNotSecure) {
    focusOn(fake::makeTextField(2));
    EXPECT_FALSE(secureInput_.isSecureEventInputEnabled());

    auto unreadable = fake::makeTextField(3);
    unreadable->setAttributeFails("AXSubrole");
    focusOn(unreadable);
    EXPECT_FALSE(secureInput_.isSecureEventInputEnabled());

    focusOn(nullptr);
    EXPECT_FALSE(secureInput_.isSecureEventInputEnabled());

    accessibility_.setNoFrontmostApplication();
    EXPECT_FALSE(secureInput_.isSecureEventInputEnabled());
}

TEST_F(PasswordFocusTest, TheFocusIsReadEvenWithoutTheAccessibilitySwitch) {
    auto field = fake::makeTextField(2);
    field->setAttribute("AXSubrole", std::string("AXSecureTextField"));
    focusOn(field);
    accessibility_.setTrusted(false);
    EXPECT_TRUE(secureInput_.isSecureEventInputEnabled());
}

}  // namespace
}  // namespace nupo
