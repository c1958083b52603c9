#include "core/model/engine_settings.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/fake_key_value_store.h"

namespace nupo {
namespace {

using nlohmann::json;
using Operation = fake::FakeKeyValueStore::Operation;

const std::string kKey(EngineSettings::storageKey);
// 2026-12-18 12:00:00 UTC, and the key an unusable record is moved to then.
const std::chrono::system_clock::time_point kNoon = std::chrono::system_clock::from_time_t(1797595200);
const std::string kAside = kKey + ".unreadable-20261218T120000Z";

EngineSettings everything() {
    EngineSettings settings;
    settings.speechEngine = SpeechEngineKind::openAiTranscription;
    settings.speechServerUrl = "http://127.0.0.1:9000";
    settings.whisperServerPath = "/opt/whisper/bin/whisper-server";
    settings.speechModel = "large-v3-turbo";
    settings.languageModelUrl = "http://localhost:11434/v1";
    settings.languageModel = "qwen2.5:7b";
    settings.allowRemoteEngines = true;
    return settings;
}

TEST(EngineSettingsTest, DefaultsStartManagedWhisperAndNoLanguageModel) {
    const EngineSettings defaults;
    EXPECT_EQ(defaults.speechEngine, SpeechEngineKind::managedWhisper);
    EXPECT_EQ(defaults.speechServerUrl, "");
    EXPECT_EQ(defaults.whisperServerPath, "");
    EXPECT_EQ(defaults.speechModel, "");
    EXPECT_EQ(defaults.languageModelUrl, "");
    EXPECT_EQ(defaults.languageModel, "");
    EXPECT_FALSE(defaults.allowRemoteEngines);
    EXPECT_FALSE(defaults.hasLanguageModel());
    EngineSettings blank;
    blank.languageModelUrl = " \t";
    EXPECT_FALSE(blank.hasLanguageModel());
    EXPECT_TRUE(everything().hasLanguageModel());
}

TEST(EngineSettingsTest, KindsHaveStableRawValuesAndLabels) {
    for (SpeechEngineKind kind : allCases<SpeechEngineKind>()) {
        EXPECT_EQ(fromRawValue<SpeechEngineKind>(rawValue(kind)), kind);
        EXPECT_FALSE(displayName(kind).empty());
    }
    EXPECT_EQ(rawValue(SpeechEngineKind::managedWhisper), "managedWhisper");
    EXPECT_EQ(rawValue(SpeechEngineKind::whisperServer), "whisperServer");
    EXPECT_EQ(rawValue(SpeechEngineKind::openAiTranscription), "openAiTranscription");
    EXPECT_EQ(fromRawValue<SpeechEngineKind>("ManagedWhisper"), std::nullopt);
}

TEST(EngineSettingsTest, EncodesAllSevenKeys) {
    EXPECT_EQ(EngineSettings{}.toJson(), json::parse(R"({
        "speechEngine": "managedWhisper", "speechServerUrl": "", "whisperServerPath": "",
        "speechModel": "", "languageModelUrl": "", "languageModel": "", "allowRemoteEngines": false})"));
    EXPECT_EQ(EngineSettings::decode(everything().encode()), everything());
}

TEST(EngineSettingsTest, ReadableDocuments) {
    struct Row {
        const char* document;
        EngineSettings expected;
    };
    EngineSettings ollama;
    ollama.languageModelUrl = "http://127.0.0.1:11434/v1";
    EngineSettings server;
    server.speechEngine = SpeechEngineKind::whisperServer;
    server.speechServerUrl = "http://127.0.0.1:8178";
    const std::vector<Row> rows = {
        {"{}", EngineSettings{}},
        {R"({"languageModelUrl":"http://127.0.0.1:11434/v1"})", ollama},
        {R"({"speechEngine":"whisperServer","speechServerUrl":"http://127.0.0.1:8178","future":{"a":1}})",
         server},
        {R"({"speechEngine":null,"speechServerUrl":null,"whisperServerPath":null,"speechModel":null,
             "languageModelUrl":null,"languageModel":null,"allowRemoteEngines":null})",
         EngineSettings{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document);
        EXPECT_EQ(EngineSettings::decode(row.document), row.expected);
    }
}

TEST(EngineSettingsTest, UnreadableDocuments) {
    const std::vector<std::string> documents = {
        R"({"allowRemoteEngines":"false"})",
        R"({"allowRemoteEngines":0})",
        R"({"languageModelUrl":8080})",
        R"({"languageModel":["qwen"]})",
        R"({"speechServerUrl":{}})",
        R"({"whisperServerPath":true})",
        R"({"speechModel":1.5})",
        R"({"speechEngine":0})",
        R"({"speechEngine":"whisper"})",
        R"({"speechEngine":""})",
        "",
        "null",
        "[]",
        "{",
        "{\"languageModel\":\"\xff\"}",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        EXPECT_EQ(EngineSettings::decode(document), std::nullopt);
    }
}

TEST(EngineSettingsLoadTest, SaveThenLoadIsExactAndAnEmptyStoreGivesDefaults) {
    fake::FakeKeyValueStore store;
    const EngineSettingsLoadReport empty = EngineSettings::loadReporting(store, kNoon);
    EXPECT_EQ(empty.settings, EngineSettings{});
    EXPECT_FALSE(empty.problem.has_value());
    EXPECT_EQ(empty.notice(), "");
    EXPECT_TRUE(store.contents().empty());

    everything().save(store);
    EXPECT_EQ(EngineSettings::load(store), everything());
    // Beside the user's settings, never in their place.
    EXPECT_EQ(store.contents().count(std::string(AppSettings::storageKey)), 0u);
}

TEST(EngineSettingsLoadTest, AnUnusableRecordIsKeptAsideAndToldOnce) {
    struct Row {
        const char* name;
        bool readFails;
        bool moveFails;
        std::optional<std::string> keptUnder;
        const char* notice;
    };
    const std::vector<Row> rows = {
        {"wrong type", false, false, kAside,
         "エンジンの設定を読み込めなかったため、既定のエンジン設定で起動しました（元の設定は「dev.nupo2.app."
         "engines."
         "unreadable-20261218T120000Z」として残してあります）。"},
        {"read error", true, false, kAside, nullptr},
        {"cannot be moved", false, true, std::nullopt,
         "エンジンの設定を読み込めなかったため、既定のエンジン設定で起動しました（元の設定ファイルはそのまま"
         "残して"
         "あります）。"},
    };
    const std::string bytes = R"({"allowRemoteEngines":"yes","languageModelUrl":"http://127.0.0.1:8080"})";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::FakeKeyValueStore store;
        store.setData(kKey, bytes);
        if (row.readFails) store.fail(Operation::read, kKey);
        if (row.moveFails) store.fail(Operation::move);
        const EngineSettingsLoadReport report = EngineSettings::loadReporting(store, kNoon);
        EXPECT_EQ(report.settings, EngineSettings{});
        ASSERT_TRUE(report.problem.has_value());
        EXPECT_EQ(report.problem->keptUnder, row.keptUnder);
        if (row.notice) {
            EXPECT_EQ(report.notice(), row.notice);
        }
        store.clearFailures();
        if (row.keptUnder) {
            EXPECT_EQ(store.data(*row.keptUnder), bytes);
            EXPECT_EQ(store.contents().count(kKey), 0u);
        } else {
            EXPECT_EQ(store.data(kKey), bytes);
        }
    }
}

TEST(EngineSettingsLoadTest, ASaveNeverDestroysARecordThatCouldNotBeUsed) {
    const std::string bytes = R"({"speechEngine":"somethingElse"})";
    {
        // Launch could not move it; the save moves it first.
        fake::FakeKeyValueStore store;
        store.setData(kKey, bytes);
        everything().save(store);
        EXPECT_EQ(EngineSettings::load(store), everything());
        int kept = 0;
        for (const auto& [key, value] : store.contents()) {
            if (key.rfind(kKey + ".unreadable-", 0) == 0 && value == bytes) ++kept;
        }
        EXPECT_EQ(kept, 1);
    }
    {
        // Still cannot be moved, or cannot even be read: nothing is written.
        for (Operation failing : {Operation::move, Operation::read}) {
            fake::FakeKeyValueStore store;
            store.setData(kKey, bytes);
            store.fail(failing, kKey);
            everything().save(store);
            store.clearFailures();
            EXPECT_EQ(store.data(kKey), bytes);
        }
    }
}

// ---- Engine addresses ---------------------------------------------------------------------------

TEST(EngineUrlTest, OnlyThisPcUnlessOtherMachinesAreAllowed) {
    using P = EngineUrlProblem;
    struct Row {
        const char* url;
        std::optional<P> localOnly;  // allowRemoteEngines off
        std::optional<P> remoteOk;   // on
        const char* host;
    };
    const std::vector<Row> rows = {
        {"http://127.0.0.1:8080", std::nullopt, std::nullopt, "127.0.0.1"},
        {"http://127.0.0.1", std::nullopt, std::nullopt, "127.0.0.1"},
        {"http://127.255.10.3:1/", std::nullopt, std::nullopt, "127.255.10.3"},
        {"http://localhost:11434/v1", std::nullopt, std::nullopt, "localhost"},
        {"HTTP://LOCALHOST:1234/V1/", std::nullopt, std::nullopt, "localhost"},
        {"https://localhost:8443", std::nullopt, std::nullopt, "localhost"},
        {"http://[::1]:8080", std::nullopt, std::nullopt, "::1"},
        {"http://[0:0:0:0:0:0:0:1]/v1", std::nullopt, std::nullopt, "0:0:0:0:0:0:0:1"},
        {"http://[::ffff:127.0.0.1]:8080", std::nullopt, std::nullopt, "::ffff:127.0.0.1"},
        {"http://127.0.0.1:8080/api/%761", std::nullopt, std::nullopt, "127.0.0.1"},
        // Other machines, or names that only look like this PC.
        {"http://127.0.0.1.evil.com:8080", P::notThisComputer, std::nullopt, "127.0.0.1.evil.com"},
        {"http://localhost.", P::notThisComputer, std::nullopt, "localhost."},
        {"http://localhost.evil.com", P::notThisComputer, std::nullopt, "localhost.evil.com"},
        {"http://0x7f000001:8080", P::notThisComputer, std::nullopt, "0x7f000001"},
        {"http://2130706433/", P::notThisComputer, std::nullopt, "2130706433"},
        {"http://127.1:8080", P::notThisComputer, std::nullopt, "127.1"},
        {"http://0127.0.0.1", P::notThisComputer, std::nullopt, "0127.0.0.1"},
        {"http://128.0.0.1", P::notThisComputer, std::nullopt, "128.0.0.1"},
        {"http://0.0.0.0:8080", P::notThisComputer, std::nullopt, "0.0.0.0"},
        {"http://192.168.1.20:8080", P::notThisComputer, std::nullopt, "192.168.1.20"},
        {"http://[::]:8080", P::notThisComputer, std::nullopt, "::"},
        {"http://[::2]", P::notThisComputer, std::nullopt, "::2"},
        {"https://api.example.com/v1", P::notThisComputer, std::nullopt, "api.example.com"},
        // Never, whatever the setting.
        {"http://user@127.0.0.1:8080", P::credentials, P::credentials, ""},
        {"http://user:secret@localhost/", P::credentials, P::credentials, ""},
        {"http://127.0.0.1@evil.com/", P::credentials, P::credentials, ""},
        {"ftp://127.0.0.1/", P::unsupportedScheme, P::unsupportedScheme, "127.0.0.1"},
        {"file:///etc/passwd", P::malformed, P::malformed, ""},
        {"127.0.0.1:8080", P::malformed, P::malformed, ""},
        {"", P::empty, P::empty, ""},
        {"http://", P::malformed, P::malformed, ""},
        {"http://:8080", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:0", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:65536", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:80a", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:8080?key=1", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:8080/#x", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:8080/a b", P::malformed, P::malformed, ""},
        {" http://127.0.0.1:8080", P::malformed, P::malformed, ""},
        {"http://127.0.0.1\\@evil.com/", P::credentials, P::credentials, ""},
        {"http://127.0.0.%31/", P::malformed, P::malformed, ""},
        {"http://[::1", P::malformed, P::malformed, ""},
        {"http://[::1]x", P::malformed, P::malformed, ""},
        {"http://[127.0.0.1]/", P::malformed, P::malformed, ""},
        {"http://[fe80::1%25eth0]/", P::malformed, P::malformed, ""},
        {"http://ｌｏｃａｌｈｏｓｔ/", P::malformed, P::malformed, ""},
        {"http://127.0.0.1:8080/%zz", P::malformed, P::malformed, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        const EngineUrlCheck local = checkEngineUrl(row.url, false);
        EXPECT_EQ(local.problem, row.localOnly);
        EXPECT_EQ(checkEngineUrl(row.url, true).problem, row.remoteOk);
        if (!local.problem || *local.problem == P::notThisComputer ||
            *local.problem == P::unsupportedScheme) {
            EXPECT_EQ(local.host, row.host);
        }
        EXPECT_EQ(local.ok(), local.message().empty());
    }
}

TEST(EngineUrlTest, LoopbackHostsAndMessages) {
    EXPECT_TRUE(isLoopbackHost("localhost"));
    EXPECT_TRUE(isLoopbackHost("LocalHost"));
    EXPECT_TRUE(isLoopbackHost("127.0.0.53"));
    EXPECT_TRUE(isLoopbackHost("::1"));
    EXPECT_FALSE(isLoopbackHost("[::1]"));  // brackets belong to the URL, not the host
    EXPECT_FALSE(isLoopbackHost("127.0.0.256"));
    EXPECT_FALSE(isLoopbackHost(""));
    // The hosts the whisper engine once judged on its own, as everyone judges them now.
    for (const char* host : {"127.1.2.3", "127.255.255.255", "LOCALHOST", "::ffff:127.0.0.1", "::ffff:7f00:1",
                             "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"128.0.0.1", "10.0.0.1", "192.168.1.2", "0.0.0.0", "::", "::ffff:10.0.0.1",
                             "localhost.", "localhost.example.com", "127.0.0.1.example.com", "example.com"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }

    EXPECT_EQ(checkEngineUrl("http://192.168.1.20:8080", false).message(),
              "「192.168.1.20」はこの PC ではなく、別の PC のエンジンは許可されていません");
    EXPECT_EQ(checkEngineUrl("http://u:p@127.0.0.1", false).message(),
              "URL に利用者名やパスワードは入れられません");
    EXPECT_EQ(checkEngineUrl("127.0.0.1:8080", false).message(), "URL の形式が正しくありません");
    EXPECT_EQ(checkEngineUrl("gopher://localhost", false).message(),
              "URL は http:// か https:// で始めてください");
    EXPECT_EQ(checkEngineUrl("", false).message(), "URL が入力されていません");
    EXPECT_THAT(std::string(remoteEnginesWarning),
                ::testing::HasSubstr("音声と文字がこの PC の外に送られます"));
}

}  // namespace
}  // namespace nupo
