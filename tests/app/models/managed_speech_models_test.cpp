#include "app/models/managed_speech_models.h"

#include <signal.h>
#include <sys/resource.h>

#include <string>

#include <gtest/gtest.h>

#include "model_manager_fixture.h"

namespace nupo::testing {
namespace {

using ManagedSpeechModelsTest = ModelManagerTest;

TEST_F(ManagedSpeechModelsTest, DownloadingALocaleInstallsTheRecommendedModelForItsLanguage) {
    ManagedSpeechModels service(*manager);
    EXPECT_EQ(executor.runUntilComplete(service.checkModelStatus()),
              (SpeechModelStatus{false, false, true, true}));

    executor.runUntilComplete(service.downloadModel("en-US"));
    EXPECT_EQ(manager->installedModels(), std::vector<std::string>{"multi"});
    EXPECT_EQ(executor.runUntilComplete(service.checkModelStatus()),
              (SpeechModelStatus{true, true, true, true}));
    // Already there for Japanese too: nothing more is fetched.
    executor.runUntilComplete(service.downloadModel("ja-JP"));
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(ManagedSpeechModelsTest, ALocaleOfAnotherLanguageIsRefusedAndFailuresKeepTheirMessages) {
    ManagedSpeechModels service(*manager);
    try {
        executor.runUntilComplete(service.downloadModel("fr-FR"));
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.kind(), ModelError::Kind::unsupportedLanguage);
        EXPECT_STREQ(error.what(), "fr-FR の音声モデルはありません。日本語か英語を選んでください。");
    }
    http.enqueue(multi.url, fake::FakeHttpReply::statusCode(404));
    try {
        executor.runUntilComplete(service.downloadModel("ja-JP"));
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.kind(), ModelError::Kind::notFound);
    }
}

// The real file sink running out of room: the process may write only 2048 bytes per file.
TEST_F(ModelManagerTest, AFullDiskDuringTheDownloadKeepsWhatWasWrittenAndSaysHowMuchIsNeeded) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto handle = startInstall("multi");
    executor.runUntil([&] { return handle.done(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    const auto failure = failureOf(handle);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ModelError::Kind::diskFull);
    EXPECT_STREQ(failure->what(),
                 "ディスクの空き容量が足りません。約 1 MB以上の空きを作ってから、もう一度お試しください。");
    EXPECT_EQ(std::filesystem::file_size(partialPath(multi)), 2048u);

    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests().back(), (fake::FakeHttpRequest{multi.url, 2048}));
}

}  // namespace
}  // namespace nupo::testing
