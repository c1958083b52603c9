// The engine controls of the permissions tab: the working copy, what is saved and handed on,
// the address messages, the warning for other machines, and "検出".

#include "app/settings/engine_settings_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/async/manual_executor.h"
#include "platform/fake/fake_key_value_store.h"
#include "platform/fake/fake_language_model.h"

namespace nupo::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using Field = EngineSettingsField;

class EngineSettingsModelTest : public ::testing::Test {
protected:
    EngineSettingsModel& makeModel(EngineSettings settings = {}) {
        model_ = std::make_unique<EngineSettingsModel>(
            EngineSettingsServices{executor, store, discovery}, std::move(settings),
            [this](const EngineSettings& applied) { this->applied.push_back(applied); });
        registration_ = model_->observe([this](Field field) { told.push_back(field); });
        return *model_;
    }

    ManualExecutor executor;
    fake::FakeKeyValueStore store;
    fake::FakeLanguageModelDiscovery discovery;
    std::vector<EngineSettings> applied;
    std::vector<Field> told;
    std::unique_ptr<EngineSettingsModel> model_;
    Registration registration_;
};

TEST_F(EngineSettingsModelTest, AppliedChangesAreSavedAndHandedOnEvenWhenUnusable) {
    EngineSettingsModel& m = makeModel();
    EngineSettings edited = m.settings();
    edited.languageModelUrl = "http://192.168.1.20:8080";
    m.setSettings(edited);
    m.setSettings(edited);  // the same again tells nobody
    EXPECT_THAT(told, ElementsAre(Field::settings));
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(EngineSettings::load(store), EngineSettings{});

    m.applyChange();
    EXPECT_THAT(applied, ElementsAre(edited));
    EXPECT_EQ(EngineSettings::load(store), edited);
    EXPECT_EQ(m.languageModelUrlMessage(),
              "「192.168.1.20」はこの PC ではなく、別の PC のエンジンは許可されていません");
}

TEST_F(EngineSettingsModelTest, AddressMessagesAndTheWarningForOtherMachines) {
    EngineSettingsModel& m = makeModel();
    EXPECT_EQ(m.languageModelUrlMessage(), "");  // blank: no language model
    EXPECT_EQ(m.speechServerUrlMessage(), "");   // managed: no address needed
    EXPECT_EQ(m.remoteEnginesMessage(), "");

    EngineSettings s = m.settings();
    s.languageModelUrl = "  http://127.0.0.1:11434/v1 ";
    s.speechEngine = SpeechEngineKind::whisperServer;
    m.setSettings(s);
    EXPECT_EQ(m.languageModelUrlMessage(), "");
    EXPECT_EQ(m.speechServerUrlMessage(), "URL が入力されていません");

    s.speechServerUrl = "http://user:pw@127.0.0.1:8178";
    s.languageModelUrl = "https://llm.example.com/v1";
    m.setSettings(s);
    EXPECT_EQ(m.speechServerUrlMessage(), "URL に利用者名やパスワードは入れられません");
    EXPECT_EQ(m.languageModelUrlMessage(),
              "「llm.example.com」はこの PC ではなく、別の PC のエンジンは許可されていません");

    s.allowRemoteEngines = true;
    m.setSettings(s);
    EXPECT_EQ(m.languageModelUrlMessage(), "");
    EXPECT_EQ(m.remoteEnginesMessage(),
              "別の PC のエンジンを許可しています。音声と文字がこの PC の外に送られます。"
              "信頼できるネットワーク上のサーバーだけを指定してください。");
}

TEST_F(EngineSettingsModelTest, DetectionFindsServersAndOneCanBeUsed) {
    discovery.delay = seconds(1);
    discovery.servers = {
        {"http://127.0.0.1:11434/v1", EngineAvailability::available(), {"qwen2.5:7b", "gemma3:4b"}},
        {"http://127.0.0.1:8080", EngineAvailability::loading("サーバーがモデルを読み込み中です"), {}},
    };
    EngineSettingsModel& m = makeModel();
    EXPECT_EQ(m.detectionMessage(), "");
    m.detectLanguageModelServers();
    m.detectLanguageModelServers();  // a second press while it runs
    executor.runUntilIdle();
    EXPECT_TRUE(m.isDetecting());
    EXPECT_EQ(m.detectionMessage(), "検出中…");
    executor.advance(seconds(1));
    EXPECT_FALSE(m.isDetecting());
    EXPECT_EQ(discovery.discoveries(), 1);
    EXPECT_EQ(m.detectedServers(), discovery.servers);
    EXPECT_EQ(m.detectionMessage(), "言語モデルのサーバーが 2 件見つかりました");

    told.clear();
    m.useDetectedServer(0, "gemma3:4b");
    EXPECT_EQ(m.settings().languageModelUrl, "http://127.0.0.1:11434/v1");
    EXPECT_EQ(m.settings().languageModel, "gemma3:4b");
    EXPECT_THAT(told, ElementsAre(Field::settings));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(EngineSettings::load(store), m.settings());

    m.useDetectedServer(1);
    EXPECT_EQ(m.settings().languageModelUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(m.settings().languageModel, "");
    m.useDetectedServer(2);  // out of range
    EXPECT_EQ(applied.size(), 2u);
}

TEST_F(EngineSettingsModelTest, NothingFoundSaysWhichPortsWereTried) {
    EngineSettingsModel& m = makeModel();
    m.detectLanguageModelServers();
    executor.runUntilIdle();
    EXPECT_FALSE(m.isDetecting());
    EXPECT_TRUE(m.detectedServers().empty());
    EXPECT_EQ(
        m.detectionMessage(),
        "この PC で動いている言語モデルのサーバーは見つかりませんでした（127.0.0.1:8080、127.0.0.1:11434、"
        "127.0.0.1:1234 を確認しました）");
}

TEST_F(EngineSettingsModelTest, GoingAwayCancelsADetectionInFlight) {
    discovery.delay = seconds(5);
    makeModel().detectLanguageModelServers();
    executor.runUntilIdle();
    model_.reset();
    executor.runUntilNothingScheduled();
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

}  // namespace
}  // namespace nupo::testing
