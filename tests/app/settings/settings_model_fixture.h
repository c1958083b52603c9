#pragma once
// A settings model over a real dictionary store in a fresh folder, the fakes of every port and
// a scripted speech-model service, on virtual time.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/language_model/local_model_polisher.h"
#include "app/settings/settings_model.h"
#include "app/settings/speech_model_service.h"
#include "core/async/manual_executor.h"
#include "core/dictionary/store_test_support.h"
#include "platform/fake/async_signal.h"
#include "platform/fake/fake_accessibility.h"
#include "platform/fake/fake_audio_input.h"
#include "platform/fake/fake_key_value_store.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_system_settings.h"
#include "platform/fake/fake_workspace.h"

namespace nupo::testing {

// Answers with `status` as it stands when asked; held queries wait until the test releases
// them one by one, so answers can come back in any order.
class ScriptedSpeechModels final : public SpeechModelService {
public:
    struct Query {
        SpeechModelStatus answer;
        fake::AsyncSignal released;
    };

    SpeechModelStatus status;
    bool holdStatus = false;
    bool holdDownload = false;
    std::optional<std::string> downloadFailure;

    std::vector<std::unique_ptr<Query>> heldQueries;
    std::vector<std::string> downloads;
    int statusQueries = 0;
    fake::AsyncSignal downloadReleased;

    void releaseQuery(std::size_t index) { heldQueries.at(index)->released.notifyAll(); }

    Task<SpeechModelStatus> checkModelStatus() override {
        ++statusQueries;
        SpeechModelStatus answer = status;
        if (holdStatus) {
            heldQueries.push_back(std::make_unique<Query>());
            Query& query = *heldQueries.back();
            query.answer = answer;
            co_await query.released.wait();
        }
        co_return answer;
    }

    Task<void> downloadModel(std::string localeIdentifier) override {
        downloads.push_back(localeIdentifier);
        if (holdDownload) co_await downloadReleased.wait();
        if (downloadFailure) throw std::runtime_error(*downloadFailure);
        if (localeIdentifier == "ja-JP") status.japaneseInstalled = true;
        if (localeIdentifier == "en-US") status.englishInstalled = true;
    }
};

class SettingsModelTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dictionaryFile = root() / "data" / "nupo-2" / "dictionary.txt";
        store = std::make_unique<DictionaryStore>(dictionaryFile);
    }

    void TearDown() override {
        model.reset();
        executor.runUntilIdle();
        TempFolderTest::TearDown();
    }

    SettingsModelServices services() {
        return SettingsModelServices{executor,   keyValues,     *store,    polisher,      speechModels,
                                     audioInput, accessibility, workspace, systemSettings};
    }

    SettingsModel& makeModel(AppSettings settings = {}, SettingsTab tab = SettingsTab::general) {
        model = std::make_unique<SettingsModel>(
            services(), settings, tab,
            [this](const AppSettings& changed) { settingsChanges.push_back(changed); },
            [this] { ++previews; });
        // As the window's owner does, here without a worker.
        model->reloadDictionary(true);
        return *model;
    }

    // Another program writes the file (a different size, so the fingerprint differs whatever
    // the clock's resolution).
    void editOutside(std::string_view text) { writeBytes(dictionaryFile, text); }
    std::string fileText() const { return readBytes(dictionaryFile); }

    // A regular file where the dictionary's folder belongs: nothing in it can be read or
    // written, whoever runs the test.
    void blockFolder() {
        std::filesystem::remove_all(dictionaryFile.parent_path());
        writeBytes(dictionaryFile.parent_path(), "not a folder");
    }
    void unblockFolder() {
        std::filesystem::remove(dictionaryFile.parent_path());
        std::filesystem::create_directories(dictionaryFile.parent_path());
    }

    ManualExecutor executor;
    fake::FakeKeyValueStore keyValues;
    std::filesystem::path dictionaryFile;
    std::unique_ptr<DictionaryStore> store;
    fake::FakeLanguageModel languageModel;
    LocalModelPolisher polisher{languageModel};
    ScriptedSpeechModels speechModels;
    fake::FakeAudioInput audioInput{executor};
    fake::FakeAccessibility accessibility;
    fake::FakeWorkspace workspace;
    fake::FakeSystemSettings systemSettings;

    std::vector<AppSettings> settingsChanges;
    int previews = 0;
    std::unique_ptr<SettingsModel> model;
};

}  // namespace nupo::testing
