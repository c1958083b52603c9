#include "core/async/liveness.h"

#include <gtest/gtest.h>

namespace nupo {
namespace {

struct Owner {
    Liveness<Owner> liveness{this};
};

TEST(LivenessTest, RefsFindTheOwnerUntilItEnds) {
    LiveRef<Owner> unset;
    EXPECT_EQ(unset.get(), nullptr);

    LiveRef<Owner> kept;
    {
        Owner owner;
        kept = owner.liveness.ref();
        const LiveRef<Owner> copy = kept;
        EXPECT_EQ(kept.get(), &owner);
        EXPECT_EQ(copy.get(), &owner);
        owner.liveness.end();
        // Ended before the owner is gone: its destructor may still run code that calls back.
        EXPECT_EQ(copy.get(), nullptr);
    }
    EXPECT_EQ(kept.get(), nullptr);

    {
        Owner owner;
        kept = owner.liveness.ref();
    }
    EXPECT_EQ(kept.get(), nullptr);
}

}  // namespace
}  // namespace nupo
