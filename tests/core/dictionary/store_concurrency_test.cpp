#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dictionary/dictionary_store.h"
#include "store_test_support.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using nupo::testing::TempFolderTest;

class DictionaryStoreConcurrencyTest : public TempFolderTest {
protected:
    fs::path dictionaryPath() const { return root() / "nupo-2" / "dictionary.txt"; }

    // Starts every body at once so the operations really overlap.
    template <typename Body>
    static void runTogether(int threadCount, Body body) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < threadCount) {
                    std::this_thread::yield();
                }
                body(t);
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
};

TEST_F(DictionaryStoreConcurrencyTest, ConcurrentAppendsLoseNoLine) {
    DictionaryStore store(dictionaryPath());
    store.saveRawText("");
    constexpr int perThread = 40;
    runTogether(2, [&](int t) {
        for (int i = 0; i < perThread; ++i) {
            EXPECT_TRUE(store.appendTerm("t" + std::to_string(t) + "-" + std::to_string(i)));
        }
    });
    auto entries = store.loadEntries();
    ASSERT_EQ(entries.size(), 2U * perThread);
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < perThread; ++i) {
            std::string term = "t" + std::to_string(t) + "-" + std::to_string(i);
            EXPECT_NE(std::find(entries.begin(), entries.end(), DictionaryEntry{term, std::nullopt}),
                      entries.end())
                << term;
        }
    }
}

TEST_F(DictionaryStoreConcurrencyTest, SameTermFromManyThreadsIsAddedOnce) {
    DictionaryStore store(dictionaryPath());
    store.saveRawText("");
    for (int round = 0; round < 10; ++round) {
        std::atomic<int> added{0};
        const std::string term = "word" + std::to_string(round);
        runTogether(4, [&](int) {
            if (store.appendTerm(term)) {
                added.fetch_add(1);
            }
        });
        EXPECT_EQ(added.load(), 1) << term;
    }
    EXPECT_EQ(store.loadEntries().size(), 10U);
}

TEST_F(DictionaryStoreConcurrencyTest, LastFreeSlotGoesToOneAppend) {
    std::string text;
    for (int i = 0; i < 999; ++i) {
        text += "t" + std::to_string(i) + "\n";
    }
    DictionaryStore store(dictionaryPath());
    store.saveRawText(text);
    std::atomic<int> added{0};
    runTogether(4, [&](int t) {
        if (store.appendTerm("new" + std::to_string(t))) {
            added.fetch_add(1);
        }
    });
    EXPECT_EQ(added.load(), 1);
    EXPECT_EQ(store.loadEntries().size(), DictionaryStore::maxTerms);
}

// A reader of the same file (here a second store, as an editor would be) always sees one
// save or another, never a half-written file.
TEST_F(DictionaryStoreConcurrencyTest, ReadersDuringSavesSeeWholeFiles) {
    DictionaryStore store(dictionaryPath());
    DictionaryStore reader(dictionaryPath());
    const std::string small = "a\nb\n";
    std::string large;
    for (int i = 0; i < 200; ++i) {
        large += "w" + std::to_string(i) + "\n";
    }
    store.saveRawText(small);
    runTogether(3, [&](int t) {
        for (int i = 0; i < 30; ++i) {
            if (t == 0) {
                store.saveRawText(i % 2 == 0 ? large : small);
            } else {
                DictionaryStore& from = t == 1 ? store : reader;
                auto size = from.loadEntries().size();
                EXPECT_TRUE(size == 2 || size == 200) << size;
                EXPECT_TRUE(from.currentFileFingerprint().has_value());
                EXPECT_FALSE(from.migratedFromLegacy());
            }
        }
    });
}

}  // namespace
}  // namespace nupo
