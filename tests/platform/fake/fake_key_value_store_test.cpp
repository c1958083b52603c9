#include "platform/fake/fake_key_value_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>

namespace nupo::fake {
namespace {

using ::testing::ElementsAre;
using Operation = FakeKeyValueStore::Operation;

TEST(FakeKeyValueStoreTest, StoresReplacesRemovesAndRecordsEachChange) {
    FakeKeyValueStore store;
    EXPECT_EQ(store.data("a"), std::nullopt);
    store.setData("a", "1");
    store.setData("a", std::string("2\0x", 3));
    store.removeData("missing");
    EXPECT_EQ(store.data("a"), std::string("2\0x", 3));
    store.removeData("a");
    EXPECT_EQ(store.data("a"), std::nullopt);
    EXPECT_TRUE(store.contents().empty());
    EXPECT_THAT(store.effects(), ElementsAre(StoreEffect{store_effect::Write{"a", "1"}},
                                             StoreEffect{store_effect::Write{"a", std::string("2\0x", 3)}},
                                             StoreEffect{store_effect::Removal{"missing"}},
                                             StoreEffect{store_effect::Removal{"a"}}));
}

TEST(FakeKeyValueStoreTest, ScriptedFailuresThrowChangeNothingAndEndWhenCleared) {
    FakeKeyValueStore store;
    store.setData("kept", "old");
    store.setData("other", "x");
    store.fail(Operation::read, "kept");
    store.fail(Operation::write, std::nullopt, std::make_error_code(std::errc::no_space_on_device));
    store.fail(Operation::remove, "other", std::make_error_code(std::errc::permission_denied));

    try {
        (void)store.data("kept");
        ADD_FAILURE() << "read did not fail";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::io_error));
    }
    EXPECT_EQ(store.data("other"), "x");  // only the scripted key fails
    try {
        store.setData("new", "y");
        ADD_FAILURE() << "write did not fail";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_space_on_device));
    }
    EXPECT_THROW(store.removeData("other"), std::system_error);
    store.removeData("kept");

    EXPECT_EQ(store.contents().count("new"), 0u);
    EXPECT_EQ(store.contents().at("other"), "x");
    EXPECT_EQ(store.effects().size(), 3u);  // two setup writes and the one removal that worked

    store.clearFailures();
    store.setData("new", "y");
    EXPECT_EQ(store.data("new"), "y");
}

}  // namespace
}  // namespace nupo::fake
