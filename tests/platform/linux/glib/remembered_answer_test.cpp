// A question the main thread asks again and again waits long only the first time, and a slow
// bus later on leaves the previous answer standing.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/glib/dbus_connection.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

TEST(RememberedAnswer, WaitsTheWholeFirstTimeoutOnlyUntilSomethingIsKnown) {
    RememberedAnswer<bool> answer;
    EXPECT_EQ(answer.timeout(500ms, 12ms), Duration(500ms));
    answer.take(true, false, false);
    EXPECT_EQ(answer.timeout(500ms, 12ms), Duration(12ms));
    // Never longer than the first.
    EXPECT_EQ(answer.timeout(5ms, 12ms), Duration(5ms));
    answer.take(std::nullopt, false, false);
    EXPECT_EQ(answer.timeout(500ms, 12ms), Duration(500ms)) << "a failure forgets what was known";
}

TEST(RememberedAnswer, OnlyATimeoutKeepsThePreviousAnswer) {
    struct Step {
        std::string what;
        std::optional<bool> fresh;
        bool timedOut;
        bool expected;
    };
    const std::vector<Step> steps = {
        {"a timeout with nothing known is the failure value", std::nullopt, true, false},
        {"an answer", true, false, true},
        {"a timeout keeps it", std::nullopt, true, true},
        {"a new answer replaces it", false, false, false},
        {"and is kept in turn", std::nullopt, true, false},
        {"an answer again", true, false, true},
        {"an error is not kept over", std::nullopt, false, false},
        {"nor is the answer before it afterwards", std::nullopt, true, false},
    };
    RememberedAnswer<bool> answer;
    for (const Step& step : steps) {
        EXPECT_EQ(answer.take(step.fresh, step.timedOut, false), step.expected) << step.what;
    }
}

}  // namespace
}  // namespace nupo
