// Our Xlib connections survive failing requests, and each one's errors stay its own.

#include <gtest/gtest.h>
// After gtest: Xlib's None would clash with its names.
#include <X11/Xlib.h>

#include <memory>

#include "platform/linux/x11/x11_connection.h"

namespace nupo::x11 {
namespace {

// A window id no client owns: requests on it fail with BadWindow.
constexpr Window missingWindow = 0x1fffffe;

void askForMissingWindow(X11Connection& connection) {
    XWindowAttributes attributes;
    XGetWindowAttributes(connection.display(), missingWindow, &attributes);
}

TEST(X11Connection, AFailedRequestIsCountedAndTheConnectionGoesOn) {
    auto connection = X11Connection::open({});
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(connection->sync());
    askForMissingWindow(*connection);
    EXPECT_EQ(connection->errorCount(), 1u);
    XDestroyWindow(connection->display(), missingWindow);
    EXPECT_FALSE(connection->sync());
    EXPECT_EQ(connection->errorCount(), 2u);
    EXPECT_FALSE(connection->broken());
    // Still usable afterwards.
    XWindowAttributes attributes;
    EXPECT_NE(
        XGetWindowAttributes(connection->display(), DefaultRootWindow(connection->display()), &attributes),
        0);
    EXPECT_TRUE(connection->sync());
}

TEST(X11Connection, ATrapSeesOnlyTheErrorsOfItsOwnConnectionAndTime) {
    auto first = X11Connection::open({});
    auto second = X11Connection::open({});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    askForMissingWindow(*first);

    X11ErrorTrap quiet(*first);
    X11ErrorTrap noisy(*second);
    XDestroyWindow(second->display(), missingWindow);
    EXPECT_FALSE(noisy.sync());
    EXPECT_TRUE(quiet.sync()) << "the error before the trap, or on the other connection, counted";
    EXPECT_EQ(first->errorCount(), 1u);
    EXPECT_EQ(second->errorCount(), 1u);
}

TEST(X11Connection, AConnectionOpenedAfterAnotherClosedStartsClean) {
    // Xlib may hand out the closed connection's address again.
    for (int round = 0; round < 3; ++round) {
        auto connection = X11Connection::open({});
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->errorCount(), 0u) << round;
        X11ErrorTrap trap(*connection);
        askForMissingWindow(*connection);
        EXPECT_TRUE(trap.failed());
    }
}

TEST(X11Connection, AnUnknownDisplayOpensNothing) { EXPECT_EQ(X11Connection::open(":4095"), nullptr); }

}  // namespace
}  // namespace nupo::x11
