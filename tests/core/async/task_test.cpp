#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/async.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

Task<int> constant(int v) { co_return v; }

Task<int> sum() {
    int a = co_await constant(2);
    int b = co_await constant(3);
    co_return a + b;
}

Task<void> failing() {
    co_await yieldNow();
    throw std::runtime_error("boom");
}

TEST(Task, AwaitedChildrenRunInOrderAndReturnValues) {
    ManualExecutor executor;
    EXPECT_EQ(executor.runUntilComplete(sum()), 5);
}

TEST(Task, ExceptionsPropagateToTheAwaiter) {
    ManualExecutor executor;
    auto outer = []() -> Task<std::string> {
        try {
            co_await failing();
        } catch (const std::runtime_error& e) {
            co_return std::string("caught ") + e.what();
        }
        co_return "none";
    };
    EXPECT_EQ(executor.runUntilComplete(outer()), "caught boom");
}

}  // namespace
}  // namespace nupo
