#include "core/prompting/protected_intervals.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/prompting/term_trie.h"
#include "core/text/text.h"

namespace nupo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<UTF16Interval> intervalsOf(const std::string& text, const std::vector<std::string>& terms = {}) {
    return LocalPromptBuilder::buildProtectedIntervals(text::toUnicodeString(text), terms);
}

std::vector<UTF16Interval> trieMatches(const std::vector<std::string>& terms, const std::string& text) {
    std::vector<UTF16Interval> found;
    TermTrie(terms).collectMatches(text::toUnicodeString(text), found);
    return found;
}

TEST(TermTrie, MatchesEveryTermAtEveryPosition) {
    // Prefixes and overlaps are all reported; the merge happens later.
    EXPECT_THAT(
        trieMatches({"ぬぽ", "ぬぽぬ", "ぽぬ"}, "ぬぽぬぽ"),
        ElementsAre(UTF16Interval{0, 2}, UTF16Interval{0, 3}, UTF16Interval{1, 3}, UTF16Interval{2, 4}));
}

TEST(TermTrie, AsciiTermsNeedWordBoundaries) {
    EXPECT_THAT(trieMatches({"AI"}, "MAIL AI,AI2 (AI)"),
                ElementsAre(UTF16Interval{5, 7}, UTF16Interval{13, 15}));
    // Non-alphanumeric ASCII terms and Japanese neighbours count as boundaries or match anywhere.
    EXPECT_THAT(trieMatches({"AI"}, "日AI本"), ElementsAre(UTF16Interval{1, 3}));
    EXPECT_THAT(trieMatches({"C++"}, "xC++y"), ElementsAre(UTF16Interval{1, 4}));
}

TEST(TermTrie, CountsUtf16Units) {
    // U+20BB7 is two units.
    EXPECT_THAT(trieMatches({"\U00020BB7野家"}, "a\U00020BB7野家"), ElementsAre(UTF16Interval{1, 5}));
}

TEST(TermTrie, EmptyTermsMakeAnEmptyTrie) {
    const TermTrie trie({"", ""});
    EXPECT_TRUE(trie.isEmpty());
    EXPECT_EQ(trie.nodes().size(), 1u);
    EXPECT_THAT(trieMatches({""}, "abc"), IsEmpty());
    EXPECT_FALSE(TermTrie({"", "a"}).isEmpty());
}

TEST(BuildProtectedIntervals, BracketPairs) {
    EXPECT_THAT(intervalsOf("「a」b『c』「d"), ElementsAre(UTF16Interval{0, 3}, UTF16Interval{4, 7}));
    // A nested opening bracket does not start a second span; the first closing one ends it.
    EXPECT_THAT(intervalsOf("「a「b」c」"), ElementsAre(UTF16Interval{0, 5}));
    EXPECT_THAT(intervalsOf("」a「b"), IsEmpty());
}

TEST(BuildProtectedIntervals, DoubleQuotesDoNotCrossLines) {
    EXPECT_THAT(intervalsOf("a\"b\"c"), ElementsAre(UTF16Interval{1, 4}));
    EXPECT_THAT(intervalsOf("\"a\nb\"c\"d"), ElementsAre(UTF16Interval{4, 7}));
}

TEST(BuildProtectedIntervals, SingleQuotesSkipApostrophes) {
    // don't: the apostrophe opens nothing.
    EXPECT_THAT(intervalsOf("don't go"), IsEmpty());
    // An apostrophe inside the quoted phrase does not close it.
    EXPECT_THAT(intervalsOf("say 'it's fine' now"), ElementsAre(UTF16Interval{4, 15}));
    EXPECT_THAT(intervalsOf("say \u2019um\u2019 ok"), ElementsAre(UTF16Interval{4, 8}));
    EXPECT_THAT(intervalsOf("'a\nb' c"), IsEmpty());
}

TEST(BuildProtectedIntervals, SortsAndMergesTouchingSpans) {
    EXPECT_THAT(intervalsOf("「x」ぬぽ and ぬぽ", {"ぬぽ", "」ぬ"}),
                ElementsAre(UTF16Interval{0, 5}, UTF16Interval{10, 12}));
}

TEST(ProtectedIntervalTracker, OverlapsSeesHalfOpenSpans) {
    const ProtectedIntervalTracker tracker{{{2, 4}, {8, 9}}};
    EXPECT_FALSE(tracker.overlaps(0, 2));
    EXPECT_TRUE(tracker.overlaps(1, 3));
    EXPECT_TRUE(tracker.overlaps(3, 10));
    EXPECT_FALSE(tracker.overlaps(4, 8));
    EXPECT_FALSE(tracker.overlaps(9, 20));
}

TEST(ProtectedIntervalTracker, DeletionsShiftLaterIntervalsOnly) {
    ProtectedIntervalTracker tracker{{{2, 4}, {8, 10}, {12, 14}}};
    tracker.recordDeletion(5, 7);         // between the first and the second
    EXPECT_TRUE(tracker.overlaps(6, 7));  // second now at [6, 8)
    EXPECT_FALSE(tracker.overlaps(8, 10));
    EXPECT_TRUE(tracker.overlaps(2, 3));
    EXPECT_EQ(tracker.settledCount, 1u);
    EXPECT_EQ(tracker.pendingShift, 2);

    // A deletion before an already settled interval moves it as well.
    tracker.recordDeletion(9, 10);  // between second [6, 8) and third [10, 12): settles the second
    EXPECT_EQ(tracker.settledCount, 2u);
    tracker.recordDeletion(0, 1);
    EXPECT_THAT(std::vector<UTF16Interval>(tracker.intervals.begin(), tracker.intervals.begin() + 2),
                ElementsAre(UTF16Interval{1, 3}, UTF16Interval{5, 7}));
    EXPECT_TRUE(tracker.overlaps(8, 9));  // third: 12 - 4 = [8, 10)
    EXPECT_FALSE(tracker.overlaps(7, 8));

    ProtectedIntervalTracker unchanged = tracker;
    unchanged.recordDeletion(3, 3);
    EXPECT_EQ(unchanged, tracker);
}

// Replays random deletions against a naive model that shifts every interval each time.
TEST(ProtectedIntervalTracker, AgreesWithRecomputingEverything) {
    unsigned seed = 12345;
    auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(bound));
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<UTF16Interval> model;
        int32_t at = next(3);
        for (int i = 0; i < 6; ++i) {
            const int32_t start = at + next(4);
            const int32_t end = start + 1 + next(3);
            model.push_back({start, end});
            at = end + 1 + next(3);
        }
        int32_t length = at + 5;
        ProtectedIntervalTracker tracker{model};
        for (int step = 0; step < 8; ++step) {
            // A random gap between intervals (deletions never cut protected text).
            std::vector<UTF16Interval> gaps;
            int32_t from = 0;
            for (const UTF16Interval& interval : model) {
                if (interval.start > from) {
                    gaps.push_back({from, interval.start});
                }
                from = interval.end;
            }
            if (length > from) {
                gaps.push_back({from, length});
            }
            const UTF16Interval gap = gaps[static_cast<std::size_t>(next(static_cast<int>(gaps.size())))];
            const int32_t a = gap.start + next(gap.end - gap.start);
            const int32_t b = a + 1 + next(gap.end - a);
            tracker.recordDeletion(a, b);
            for (UTF16Interval& interval : model) {
                if (interval.start >= b) {
                    interval.start -= b - a;
                    interval.end -= b - a;
                }
            }
            length -= b - a;
            for (int32_t s = 0; s <= length; ++s) {
                for (int32_t e = s + 1; e <= length; ++e) {
                    bool expected = false;
                    for (const UTF16Interval& interval : model) {
                        expected = expected || (interval.start < e && interval.end > s);
                    }
                    ASSERT_EQ(tracker.overlaps(s, e), expected)
                        << "round " << round << " [" << s << "," << e << ")";
                }
            }
        }
    }
}

}  // namespace
}  // namespace nupo
