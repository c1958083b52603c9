#pragma once
// A model manager over a fresh models folder, the fake downloader on virtual time and a real
// worker pool, with a catalogue of two small models whose checksums are those of test bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/model_manager.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/async/worker_pool.h"
#include "core/dictionary/store_test_support.h"
#include "core/io/digest.h"
#include "platform/fake/fake_http_download.h"

namespace nupo::testing {

// Bytes that differ at every position, so a misplaced or repeated chunk changes the checksum.
inline std::string testModelBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned value = seed;
    for (char& c : bytes) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return bytes;
}

inline SpeechModelEntry testEntry(std::string name, const std::string& bytes, bool japanese, bool english) {
    SpeechModelEntry entry;
    entry.url = "https://models.test/ggml-" + name + ".bin";
    entry.name = std::move(name);
    entry.size = bytes.size();
    entry.sha1 = sha1Hex(bytes);
    entry.servesJapanese = japanese;
    entry.servesEnglish = english;
    return entry;
}

class ModelManagerTest : public TempFolderTest {
protected:
    const std::string multiBytes = testModelBytes(5000, 1);
    const std::string englishBytes = testModelBytes(3000, 2);
    const SpeechModelEntry multi = testEntry("multi", multiBytes, true, true);
    const SpeechModelEntry english = testEntry("small.en", englishBytes, false, true);

    ManualExecutor executor;
    fake::FakeHttpDownload http;
    WorkerPool workers;
    std::filesystem::path folder;
    std::optional<std::uint64_t> freeSpace;  // unknown unless a test says
    std::unique_ptr<ModelManager> manager;
    std::vector<ModelManagerEvent> events;
    Registration observing;

    void SetUp() override {
        TempFolderTest::SetUp();
        folder = root() / "data" / "nupo-2" / "models";
        http.serve(multi.url, multiBytes);
        http.serve(english.url, englishBytes);
        makeManager();
    }

    void TearDown() override {
        observing.reset();
        manager.reset();
        // Cancelled downloads end on their own once the executor runs.
        executor.runUntil([this] { return http.activeRequests() == 0 && executor.externalWork() == 0; });
        executor.runUntilIdle();
        TempFolderTest::TearDown();
    }

    void makeManager() {
        observing.reset();
        manager.reset();
        ModelManagerOptions options;
        options.freeSpace = [this](const std::filesystem::path&) { return freeSpace; };
        manager =
            std::make_unique<ModelManager>(executor, http, folder, workers,
                                           SpeechModelCatalogue({multi, english}, "multi", "multi"), options);
        observing = manager->observe([this](const ModelManagerEvent& event) { events.push_back(event); });
    }

    TaskHandle<void> startInstall(const std::string& name) { return spawn(executor, manager->install(name)); }

    // Runs until the install ended (worker steps take real time, the rest virtual time).
    void finish(const TaskHandle<void>& handle) {
        executor.runUntil([&] { return handle.done(); });
    }

    void installAndExpectSuccess(const std::string& name) {
        auto handle = startInstall(name);
        finish(handle);
        ASSERT_NO_THROW(handle.result());
    }

    // The ModelError an ended install threw.
    static std::optional<ModelError> failureOf(const TaskHandle<void>& handle) {
        try {
            handle.result();
        } catch (const ModelError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::filesystem::path modelPath(const SpeechModelEntry& entry) const { return folder / entry.fileName(); }
    std::filesystem::path partialPath(const SpeechModelEntry& entry) const {
        return folder / ("." + entry.fileName() + ".part");
    }
    std::filesystem::path markerPath(const SpeechModelEntry& entry) const {
        return folder / ("." + entry.fileName() + ".verified");
    }
    std::vector<std::string> folderContents() const {
        if (!std::filesystem::exists(folder)) return {};
        return folderNames(folder);
    }

    template <class Event>
    std::vector<Event> eventsOf() const {
        std::vector<Event> found;
        for (const auto& event : events) {
            if (const auto* e = std::get_if<Event>(&event)) found.push_back(*e);
        }
        return found;
    }
};

}  // namespace nupo::testing
