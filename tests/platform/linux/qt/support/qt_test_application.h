#pragma once
// One Qt application object per test program, made before the first test and destroyed after
// the last. Unit tests draw offscreen; x11 and wayland tests use their session's display.

#include <chrono>
#include <functional>

namespace nupo::qt_test {

// Spins the Qt event loop until `done()` or the time is up; true when `done()` became true.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Spins the event loop for about `time`.
void spinFor(std::chrono::milliseconds time);

}  // namespace nupo::qt_test
