#include "platform/linux/qt/support/qt_test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <memory>

namespace nupo::qt_test {
namespace {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // In the Wayland test session the widgets are Wayland clients; without a display (the
        // unit label) they draw into memory.
        if (std::getenv("NUPO_WAYLAND_SESSION") != nullptr && std::getenv("WAYLAND_DISPLAY") != nullptr) {
            setenv("QT_QPA_PLATFORM", "wayland", 1);
        } else if (std::getenv("DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "nupo2-qt-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A short heartbeat so the condition is looked at even when no event arrives.
    QTimer heartbeat;
    heartbeat.start(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void spinFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    spinUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, time + std::chrono::seconds(1));
}

}  // namespace nupo::qt_test
