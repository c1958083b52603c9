#include "app/self_check/self_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/manual_executor.h"
#include "core/model/app_settings.h"
#include "core/model/uuid.h"
#include "engines/none/null_language_model.h"
#include "engines/none/null_speech_recognizer.h"
#include "platform/fake/fake_key_value_store.h"
#include "platform/fake/fake_language_model.h"
#include "platform/fake/fake_speech_recognizer.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

struct SelfCheckRun {
    std::int32_t status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Looks into the temporary directory while the check asks for the model's availability.
class ProbingLanguageModel final : public LanguageModel {
public:
    explicit ProbingLanguageModel(fs::path temporaryDirectory)
        : temporaryDirectory_(std::move(temporaryDirectory)) {}

    EngineAvailability availability() override {
        for (const auto& entry : fs::directory_iterator(temporaryDirectory_)) {
            seenFolders.push_back(entry.path().filename().string());
            seenDictionary = fs::is_regular_file(entry.path() / "dictionary.txt");
        }
        return EngineAvailability::available();
    }
    std::unique_ptr<LanguageModelSession> makeSession(std::optional<std::string>) override { return nullptr; }

    std::vector<std::string> seenFolders;
    bool seenDictionary = false;

private:
    fs::path temporaryDirectory_;
};

class SelfCheckTest : public ::testing::Test {
protected:
    SelfCheckTest() : root_(fs::temp_directory_path() / ("self-check-test-" + Uuid::random().toString())) {
        fs::create_directories(temporaryDirectory());
    }
    ~SelfCheckTest() override { fs::remove_all(root_); }

    fs::path temporaryDirectory() const { return root_ / "tmp"; }

    SelfCheckRun run(SpeechRecognizer& speech, LanguageModel& model, std::optional<fs::path> temporary = {},
                     std::string inputPath = "none") {
        std::ostringstream out;
        std::ostringstream err;
        SelfCheckRun result;
        result.status = executor.runUntilComplete(runSelfCheck(SelfCheckEnvironment{
            settings, speech, model, temporary.value_or(temporaryDirectory()), out, err, inputPath}));
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    ManualExecutor executor;
    fake::FakeKeyValueStore settings;
    fs::path root_;
};

TEST_F(SelfCheckTest, MachineWithoutEnginesReportsAllFalse) {
    NullSpeechRecognizer speech;
    NullLanguageModel model;
    const SelfCheckRun result = run(speech, model);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "nupo-2 self-check OK (preset=japanese, jaModel=false, enModel=false, aiAvailable=false, "
              "input=none)\n");
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_THAT(entryNames(temporaryDirectory()), IsEmpty());
}

TEST_F(SelfCheckTest, ReportsInstalledModelsAvailableModelStoredPresetAndKeysPath) {
    fake::FakeSpeechRecognizer speech;
    speech.supportedIdentifiers = {"ja-JP", "en-US"};
    speech.installedIdentifiers = {"en-US"};
    fake::FakeLanguageModel model;
    model.setAvailability(EngineAvailability::available());
    settings.setData(AppSettings::storageKey, R"({"languagePreset":"english"})");

    const SelfCheckRun result = run(speech, model, {}, "evdev");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "nupo-2 self-check OK (preset=english, jaModel=false, enModel=true, aiAvailable=true, "
              "input=evdev)\n");
    EXPECT_THAT(model.requests(), IsEmpty());  // availability only; the model is never asked to work
}

TEST_F(SelfCheckTest, ServiceQueriesThatFailReportFalseInsteadOfFailing) {
    fake::FakeSpeechRecognizer speech;
    speech.supportedIdentifiers = {"ja-JP", "en-US"};
    speech.installedIdentifiers = {"ja-JP"};
    speech.modelStateFailure = "recogniser offline";
    fake::FakeLanguageModel model;
    model.setAvailabilityFailure("server not running");

    const SelfCheckRun result = run(speech, model);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "nupo-2 self-check OK (preset=japanese, jaModel=false, enModel=false, aiAvailable=false, "
              "input=none)\n");
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_THAT(entryNames(temporaryDirectory()), IsEmpty());
}

TEST_F(SelfCheckTest, WorksInAFreshUuidFolderWithTheDefaultDictionaryAndRemovesIt) {
    NullSpeechRecognizer speech;
    ProbingLanguageModel model(temporaryDirectory());
    const SelfCheckRun result = run(speech, model);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(model.seenFolders.size(), 1u);
    EXPECT_THAT(
        model.seenFolders[0],
        MatchesRegex("nupo-2-selfcheck-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
    EXPECT_TRUE(model.seenDictionary);
    EXPECT_THAT(entryNames(temporaryDirectory()), IsEmpty());
}

TEST_F(SelfCheckTest, UnusableTemporaryDirectoryFailsTheDictionaryStepAndSkipsTheRest) {
    const fs::path regularFile = root_ / "not-a-folder";
    std::ofstream(regularFile) << "x";
    fake::FakeSpeechRecognizer speech;
    fake::FakeLanguageModel model;

    const SelfCheckRun result = run(speech, model, regularFile);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, StartsWith("self-check failed: "));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);  // one line
    EXPECT_THAT(speech.calls, IsEmpty());
    EXPECT_EQ(model.availabilityCalls(), 0);
    EXPECT_TRUE(fs::is_regular_file(regularFile));
}

TEST_F(SelfCheckTest, MissingTemporaryDirectoryIsReportedAndNotCreated) {
    const fs::path missing = root_ / "no" / "such" / "tmp";
    NullSpeechRecognizer speech;
    fake::FakeLanguageModel model;
    const SelfCheckRun result = run(speech, model, missing);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err,
                StartsWith("self-check failed: the temporary directory \"" + missing.string() + "\""));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
    EXPECT_FALSE(fs::exists(root_ / "no"));
}

TEST_F(SelfCheckTest, UnusableStoredSettingsAreKeptAsideWithOneWarningAndTheCheckStillPasses) {
    settings.setData(AppSettings::storageKey, "{ not json");
    NullSpeechRecognizer speech;
    fake::FakeLanguageModel model;

    SelfCheckRun result = run(speech, model);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, StartsWith("nupo-2 self-check OK (preset=japanese,"));
    EXPECT_THAT(result.err, StartsWith("self-check warning: the stored settings could not be read ("));
    EXPECT_THAT(result.err, HasSubstr("kept as \"dev.nupo2.app.settings.unreadable-"));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
    bool kept = false;
    for (const auto& [key, bytes] : settings.contents()) kept = kept || bytes == "{ not json";
    EXPECT_TRUE(kept);

    // Told once: the next check finds nothing to complain about.
    result = run(speech, model);
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, IsEmpty());
}

TEST(SelfCheckArgumentTest, SelfCheckIsChosenByTheExactArgumentAnywhere) {
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"--self-check"}, true},
        {{"--verbose", "x", "--self-check"}, true},
        {{"--self-check", "--other"}, true},
        {{}, false},
        {{"--self-check=1"}, false},
        {{"-self-check"}, false},
        {{"--SELF-CHECK"}, false},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(containsSelfCheckArgument(arguments), expected) << ::testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace nupo
