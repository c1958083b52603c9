#include "core/text/character_cursor.h"

#include <gtest/gtest.h>

#include "core/text/text.h"

namespace nupo::text {
namespace {

TEST(CharacterCursor, MovesOverWholeCharacters) {
    // か + combining dakuten, a flag pair, a surrogate pair.
    const icu::UnicodeString s = toUnicodeString("か\u3099\U0001F1EF\U0001F1F5a\U00020BB7");
    CharacterCursor cursor(s);
    EXPECT_EQ(cursor.following(0), 2);
    EXPECT_EQ(cursor.following(2), 6);
    EXPECT_EQ(cursor.following(6), 7);
    EXPECT_EQ(cursor.following(7), 9);
    EXPECT_EQ(cursor.following(9), 9);
    EXPECT_EQ(cursor.preceding(9), 7);
    EXPECT_EQ(cursor.preceding(6), 2);
    EXPECT_EQ(cursor.preceding(1), 0);
    EXPECT_EQ(cursor.preceding(0), 0);
    EXPECT_TRUE(cursor.isBoundary(0));
    EXPECT_FALSE(cursor.isBoundary(1));
    EXPECT_FALSE(cursor.isBoundary(4));
    EXPECT_TRUE(cursor.isBoundary(9));
    EXPECT_FALSE(cursor.isBoundary(10));
    EXPECT_FALSE(cursor.isBoundary(-1));
}

TEST(CharacterCursor, FollowsEditsAfterSetText) {
    icu::UnicodeString s = toUnicodeString("\U0001F1EFx\U0001F1F5");
    CharacterCursor cursor(s);
    EXPECT_TRUE(cursor.isBoundary(2));
    s.remove(2, 1);  // the two regional indicators now form one flag
    cursor.setText(s);
    EXPECT_FALSE(cursor.isBoundary(2));
    EXPECT_EQ(cursor.following(0), 4);
}

}  // namespace
}  // namespace nupo::text
