#include "platform/linux/qt/qt_application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QTimer>
#include <csignal>

#include "app/shell/status_menu.h"
#include "platform/linux/qt/support/qt_test_application.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

// Runs the real event loop until it is told to stop, with a safety limit.
int runLoop(std::chrono::milliseconds limit = 5s) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(limit);
    return QCoreApplication::exec();
}

TEST(QtApplication, TerminateRunsTheOwnersTerminationOnceFromTheLoopThenStopsIt) {
    QtApplication application;
    int terminations = 0;
    application.setWillTerminate([&] { ++terminations; });
    application.terminate();
    application.terminate();
    // Queued: nothing has run yet.
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(application.hasTerminated());
}

TEST(QtApplication, AnyQuitRunsTheTerminationFirstAndASignalTerminates) {
    {
        QtApplication application;
        int terminations = 0;
        application.setWillTerminate([&] { ++terminations; });
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        EXPECT_EQ(runLoop(), 0);
        EXPECT_EQ(terminations, 1);
    }
    QtApplication application;
    application.installSignalHandlers();
    int terminations = 0;
    application.setWillTerminate([&] { ++terminations; });
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(runLoop(), 0);
    EXPECT_EQ(terminations, 1);
}

TEST(QtApplication, TheMainMenusKeyEquivalentsWorkInTheProgramsWindows) {
    QtApplication application;
    std::vector<MenuItem> chosen;
    application.setMainMenu(MainMenu::buildItems(), [&](const MenuItem& item) { chosen.push_back(item); });
    QLineEdit field;
    field.setText("abc");
    QKeyEvent quit(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
    QCoreApplication::sendEvent(&field, &quit);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().action, MenuAction::quit);
    // The edit keys stay the field's own.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "a");
    QCoreApplication::sendEvent(&field, &selectAll);
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(field.selectedText(), QStringLiteral("abc"));
}

TEST(QtApplication, TheMainMenuCanBeAWindowsMenuBar) {
    QtApplication application;
    std::vector<MenuItem> chosen;
    application.setMainMenu(MainMenu::buildItems(), [&](const MenuItem& item) { chosen.push_back(item); });
    QMenuBar bar;
    application.fillMenuBar(bar);
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions().at(0)->text(), QStringLiteral("nupo 2"));
    EXPECT_EQ(bar.actions().at(1)->text(), QStringLiteral("編集"));
    QMenu* appMenu = bar.actions().at(0)->menu();
    ASSERT_NE(appMenu, nullptr);
    QAction* quit = appMenu->actions().back();
    EXPECT_EQ(quit->text(), QStringLiteral("nupo 2 を終了\tCtrl+Q"));
    quit->trigger();
    ASSERT_TRUE(qt_test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen.front().action, MenuAction::quit);
}

TEST(QtApplication, RecordsTheActivationPolicy) {
    QtApplication application;
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::accessory);
    application.setActivationPolicy(ActivationPolicy::regular);
    EXPECT_EQ(application.activationPolicy(), ActivationPolicy::regular);
    // Nothing to bring forward is fine.
    application.activateIgnoringOtherApps();
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

}  // namespace
}  // namespace nupo
