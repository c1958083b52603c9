#include "app/models/model_manager.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_manager_fixture.h"

namespace nupo::testing {
namespace {

using namespace std::chrono_literals;
using fake::FakeHttpReply;
using fake::FakeHttpRequest;
using Phase = ModelInstallPhase;

TEST_F(ModelManagerTest, InstallsAModelReportingProgressAndKeepsOnlyTheVerifiedFile) {
    EXPECT_FALSE(manager->isInstalled("multi"));
    auto handle = startInstall("multi");
    finish(handle);
    ASSERT_NO_THROW(handle.result());

    const std::vector<ModelManagerEvent> expected{
        ModelInstallStarted{"multi"},
        ModelInstallProgressed{"multi", {Phase::downloading, 1024, 5000}},
        ModelInstallProgressed{"multi", {Phase::downloading, 2048, 5000}},
        ModelInstallProgressed{"multi", {Phase::downloading, 3072, 5000}},
        ModelInstallProgressed{"multi", {Phase::downloading, 4096, 5000}},
        ModelInstallProgressed{"multi", {Phase::downloading, 5000, 5000}},
        ModelInstallProgressed{"multi", {Phase::verifying, 5000, 5000}},
        ModelInstalled{"multi"},
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 0}}));
    EXPECT_EQ(folderContents(), (std::vector<std::string>{".ggml-multi.bin.verified", "ggml-multi.bin"}));
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);
    EXPECT_TRUE(manager->isInstalled("multi"));
    EXPECT_EQ(manager->installedModels(), (std::vector<std::string>{"multi"}));
    EXPECT_EQ(manager->installedModelFile("multi"), modelPath(multi));
    EXPECT_FALSE(manager->isInstalling("multi"));

    // Data, private to the user, never executable.
    struct stat info {};
    ASSERT_EQ(::stat(modelPath(multi).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Installing an installed model does nothing.
    events.clear();
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(ModelManagerTest, ProgressCanBeReadWhileDownloadingAndAPartialFileNeverCountsAsInstalled) {
    auto handle = startInstall("multi");
    executor.runUntilIdle();
    EXPECT_TRUE(manager->isInstalling("multi"));
    EXPECT_EQ(manager->progress("multi"), (ModelInstallProgress{Phase::downloading, 0, 5000}));
    executor.advance(70ms);
    EXPECT_EQ(manager->progress("multi"), (ModelInstallProgress{Phase::downloading, 2048, 5000}));
    EXPECT_DOUBLE_EQ(manager->progress("multi")->fraction(), 2048.0 / 5000.0);
    EXPECT_FALSE(manager->isInstalled("multi"));
    EXPECT_EQ(manager->status().japaneseInstalled, false);
    EXPECT_EQ(folderContents(), (std::vector<std::string>{".ggml-multi.bin.part"}));
    finish(handle);
    EXPECT_EQ(manager->progress("multi"), std::nullopt);
}

TEST_F(ModelManagerTest, WithoutALengthFromTheServerTheCatalogueSizeIsTheTotal) {
    http.enqueue(multi.url, FakeHttpReply::withoutLength());
    installAndExpectSuccess("multi");
    const auto progress = eventsOf<ModelInstallProgressed>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().progress, (ModelInstallProgress{Phase::downloading, 1024, 5000}));
}

TEST_F(ModelManagerTest, AnInterruptedDownloadResumesWithARangeFromThePartialFile) {
    http.enqueue(multi.url, FakeHttpReply::cutAfter(2048));
    auto first = startInstall("multi");
    finish(first);
    ASSERT_TRUE(failureOf(first));
    EXPECT_EQ(failureOf(first)->kind(), ModelError::Kind::connectionLost);
    EXPECT_EQ(std::filesystem::file_size(partialPath(multi)), 2048u);
    EXPECT_FALSE(manager->isInstalled("multi"));

    events.clear();
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 0}, {multi.url, 2048}}));
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);
    const auto progress = eventsOf<ModelInstallProgressed>();
    ASSERT_GE(progress.size(), 2u);
    // Counted from the bytes already there.
    EXPECT_EQ(progress[0].progress, (ModelInstallProgress{Phase::downloading, 2048, 5000}));
    EXPECT_EQ(progress[1].progress, (ModelInstallProgress{Phase::downloading, 3072, 5000}));
}

TEST_F(ModelManagerTest, AServerThatIgnoresTheRangeRestartsTheFileFromTheBeginning) {
    http.enqueue(multi.url, FakeHttpReply::cutAfter(3000));
    http.enqueue(multi.url, FakeHttpReply::ignoringRange());
    auto first = startInstall("multi");
    finish(first);
    events.clear();
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 0}, {multi.url, 3000}}));
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);
    const auto progress = eventsOf<ModelInstallProgressed>();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0].progress, (ModelInstallProgress{Phase::downloading, 3000, 5000}));
    EXPECT_EQ(progress[1].progress, (ModelInstallProgress{Phase::downloading, 1024, 5000}));
}

TEST_F(ModelManagerTest, ARefusedRangeOverACompletePartialFileInstallsItAndOverABadOneStartsAgain) {
    // A download that ended while being checked left the whole file behind.
    std::filesystem::create_directories(folder);
    writeBytes(partialPath(multi), multiBytes);
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 5000}}));
    EXPECT_TRUE(manager->isInstalled("multi"));

    // As long, but not the model: deleted and fetched again from the start.
    writeBytes(partialPath(english), testModelBytes(3000, 99));
    installAndExpectSuccess("small.en");
    EXPECT_EQ(http.requests(),
              (std::vector<FakeHttpRequest>{{multi.url, 5000}, {english.url, 3000}, {english.url, 0}}));
    EXPECT_EQ(readBytes(modelPath(english)), englishBytes);
}

TEST_F(ModelManagerTest, AWrongChecksumInstallsNothingAndDeletesThePartialFile) {
    std::string wrong = multiBytes;
    wrong[4321] = static_cast<char>(wrong[4321] ^ 1);
    http.serve(multi.url, wrong);
    auto handle = startInstall("multi");
    finish(handle);
    const auto failure = failureOf(handle);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ModelError::Kind::wrongChecksum);
    EXPECT_STREQ(failure->what(),
                 "ダウンロードしたファイルが公開されているチェックサムと一致しないため、削除しました。もう一"
                 "度お試しください。");
    EXPECT_EQ(eventsOf<ModelInstallFailed>(),
              (std::vector<ModelInstallFailed>{{"multi", ModelError::Kind::wrongChecksum, failure->what()}}));
    EXPECT_TRUE(folderContents().empty());
    EXPECT_FALSE(manager->isInstalled("multi"));

    // The next try starts clean.
    http.serve(multi.url, multiBytes);
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 0}, {multi.url, 0}}));
}

TEST_F(ModelManagerTest, ABadPartialFileFromAnEarlierRunFailsTheChecksumAndIsDeleted) {
    std::filesystem::create_directories(folder);
    writeBytes(partialPath(multi), testModelBytes(1000, 7));
    auto handle = startInstall("multi");
    finish(handle);
    EXPECT_EQ(failureOf(handle)->kind(), ModelError::Kind::wrongChecksum);
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 1000}}));
    EXPECT_FALSE(std::filesystem::exists(partialPath(multi)));
}

TEST_F(ModelManagerTest, EveryFailureHasItsOwnMessageAndKeepsWhatCanBeResumed) {
    using HttpKind = HttpDownloadError::Kind;
    struct Case {
        FakeHttpReply reply;
        ModelError::Kind kind;
        std::string message;
        bool keepsPartial;
    };
    const std::vector<Case> cases{
        {FakeHttpReply::failing(HttpKind::noConnection), ModelError::Kind::noConnection,
         "ネットワークに接続できません。インターネットへの接続を確認して、もう一度お試しください。", false},
        {FakeHttpReply::statusCode(404), ModelError::Kind::notFound,
         "配布元にモデルのファイルが見つかりません (HTTP 404)。", false},
        {FakeHttpReply::statusCode(500), ModelError::Kind::httpStatus,
         "配布元のサーバーがエラーを返しました (HTTP 500)。しばらくしてから、もう一度お試しください。",
         false},
        {FakeHttpReply::statusCode(403), ModelError::Kind::httpStatus,
         "配布元のサーバーがエラーを返しました (HTTP 403)。しばらくしてから、もう一度お試しください。",
         false},
        {FakeHttpReply::failing(HttpKind::secureConnectionFailed), ModelError::Kind::secureConnectionFailed,
         "配布元のサーバーと安全に接続できませんでした。時刻の設定とネットワークを確認して、もう一度お試しく"
         "ださい。",
         false},
        {FakeHttpReply::failAfter(1024, HttpKind::timedOut), ModelError::Kind::timedOut,
         "配布元のサーバーから応答がありません。しばらくしてからもう一度導入すると、続きから再開します。",
         true},
        {FakeHttpReply::cutAfter(1024), ModelError::Kind::connectionLost,
         "ダウンロード中に接続が切れました。もう一度導入すると、続きから再開します。", true},
        // Reported by the downloader: the bytes still missing are what is needed.
        {FakeHttpReply::failAfter(1024, HttpKind::diskFull), ModelError::Kind::diskFull,
         "ディスクの空き容量が足りません。約 1 MB以上の空きを作ってから、もう一度お試しください。", true},
        {FakeHttpReply::failing(HttpKind::protocol), ModelError::Kind::badResponse,
         "配布元のサーバーから正しくない応答がありました。しばらくしてから、もう一度お試しください。", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove_all(folder);
        events.clear();
        http.enqueue(multi.url, c.reply);
        auto handle = startInstall("multi");
        finish(handle);
        const auto failure = failureOf(handle);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), c.kind);
        EXPECT_EQ(std::string(failure->what()), c.message);
        EXPECT_EQ(events.back(), (ModelManagerEvent{ModelInstallFailed{"multi", c.kind, c.message}}));
        EXPECT_EQ(std::filesystem::exists(partialPath(multi)), c.keepsPartial);
        EXPECT_FALSE(std::filesystem::exists(modelPath(multi)));
        EXPECT_FALSE(manager->isInstalled("multi"));
    }
}

TEST_F(ModelManagerTest, TooLittleFreeSpaceFailsBeforeDownloadingAndCountsTheResumedPart) {
    freeSpace = 4999;
    auto handle = startInstall("multi");
    finish(handle);
    EXPECT_EQ(failureOf(handle)->kind(), ModelError::Kind::diskFull);
    EXPECT_STREQ(failureOf(handle)->what(),
                 "ディスクの空き容量が足りません。約 1 MB以上の空きを作ってから、もう一度お試しください。");
    EXPECT_TRUE(http.requests().empty());

    // 3000 bytes are already there; 2000 more fit.
    writeBytes(partialPath(multi), multiBytes.substr(0, 3000));
    freeSpace = 2000;
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 3000}}));
}

TEST_F(ModelManagerTest, AServerSendingFarMoreThanTheModelIsStoppedAndItsFileDeleted) {
    http.serve(multi.url, std::string(1200 * 1024, 'z'));
    http.timing.chunkBytes = 64 * 1024;
    auto handle = startInstall("multi");
    finish(handle);
    EXPECT_EQ(failureOf(handle)->kind(), ModelError::Kind::tooLarge);
    EXPECT_FALSE(std::filesystem::exists(partialPath(multi)));
}

TEST_F(ModelManagerTest, CancellingKeepsThePartialFileAndTheNextInstallResumesIt) {
    auto handle = startInstall("multi");
    executor.advance(70ms);
    manager->cancel("multi");
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(events.back(), (ModelManagerEvent{ModelInstallCancelled{"multi"}}));
    EXPECT_EQ(http.cancelledRequests(), 1);
    EXPECT_EQ(std::filesystem::file_size(partialPath(multi)), 2048u);
    EXPECT_FALSE(manager->isInstalling("multi"));

    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests(), (std::vector<FakeHttpRequest>{{multi.url, 0}, {multi.url, 2048}}));
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);
}

TEST_F(ModelManagerTest, AHungServerIsLeftOnlyByCancellation) {
    http.enqueue(multi.url, FakeHttpReply::hangAfter(1024));
    auto handle = startInstall("multi");
    executor.advance(1h);
    EXPECT_FALSE(handle.done());
    handle.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(handle.done());
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_EQ(http.activeRequests(), 0);
    EXPECT_EQ(std::filesystem::file_size(partialPath(multi)), 1024u);
}

TEST_F(ModelManagerTest, ASecondInstallOfTheSameModelJoinsTheRunningDownload) {
    auto first = startInstall("multi");
    executor.advance(60ms);
    auto second = startInstall("multi");
    finish(first);
    finish(second);
    EXPECT_NO_THROW(first.result());
    EXPECT_NO_THROW(second.result());
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(eventsOf<ModelInstallStarted>().size(), 1u);
    EXPECT_EQ(eventsOf<ModelInstalled>().size(), 1u);
}

TEST_F(ModelManagerTest, TheDownloadStopsOnlyWhenEveryoneWaitingForItGaveUp) {
    auto first = startInstall("multi");
    auto second = startInstall("multi");
    executor.advance(60ms);
    first.cancel();
    executor.runUntilIdle();
    EXPECT_THROW(first.result(), CancellationError);
    EXPECT_TRUE(manager->isInstalling("multi"));
    second.cancel();
    executor.runUntilIdle();
    EXPECT_THROW(second.result(), CancellationError);
    executor.runUntil([&] { return !manager->isInstalling("multi"); });
    EXPECT_EQ(http.cancelledRequests(), 1);
    EXPECT_EQ(events.back(), (ModelManagerEvent{ModelInstallCancelled{"multi"}}));
    EXPECT_TRUE(std::filesystem::exists(partialPath(multi)));
}

TEST_F(ModelManagerTest, FailuresReachEveryoneWaiting) {
    http.enqueue(multi.url, FakeHttpReply::statusCode(404));
    auto first = startInstall("multi");
    auto second = startInstall("multi");
    finish(first);
    finish(second);
    EXPECT_EQ(failureOf(first)->kind(), ModelError::Kind::notFound);
    EXPECT_EQ(failureOf(second)->kind(), ModelError::Kind::notFound);
}

TEST_F(ModelManagerTest, ANameOutsideTheCatalogueIsRefusedAndTouchesNothing) {
    for (const std::string& name :
         std::vector<std::string>{"../../etc/passwd", "tiny", "", "multi/../x", ".ggml-multi.bin.part"}) {
        auto handle = startInstall(name);
        finish(handle);
        const auto failure = failureOf(handle);
        ASSERT_TRUE(failure) << name;
        EXPECT_EQ(failure->kind(), ModelError::Kind::unknownModel);
        EXPECT_EQ(std::string(failure->what()), "「" + name + "」という音声モデルはありません。");
        EXPECT_THROW(manager->remove(name), ModelError);
        EXPECT_FALSE(manager->isInstalled(name));
    }
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(events.empty());
}

TEST_F(ModelManagerTest, AFileNamedLikeAModelCountsOnlyOnceItsChecksumMatched) {
    std::filesystem::create_directories(folder);
    // Left by something else, wrong content: not a model, and replaced by the download.
    writeBytes(modelPath(multi), "not a model");
    EXPECT_FALSE(manager->isInstalled("multi"));
    EXPECT_FALSE(manager->status().japaneseInstalled);
    installAndExpectSuccess("multi");
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);

    // The right bytes copied in by hand: not listed until checked, and install() adopts them
    // without downloading.
    writeBytes(modelPath(english), englishBytes);
    EXPECT_FALSE(manager->isInstalled("small.en"));
    installAndExpectSuccess("small.en");
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(manager->isInstalled("small.en"));
    EXPECT_EQ(eventsOf<ModelInstalled>().back(), ModelInstalled{"small.en"});

    // Changed after it was checked (same size, new content): no longer installed.
    std::string changed = multiBytes;
    changed[0] = static_cast<char>(changed[0] ^ 1);
    writeBytes(modelPath(multi), changed);
    EXPECT_FALSE(manager->isInstalled("multi"));
    // A marker copied from another model vouches for nothing.
    std::filesystem::copy_file(markerPath(english), markerPath(multi),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_FALSE(manager->isInstalled("multi"));
}

TEST_F(ModelManagerTest, StatusPerLanguageFollowsWhatTheInstalledModelsServe) {
    EXPECT_EQ(manager->status(), (SpeechModelStatus{false, false, true, true}));
    EXPECT_EQ(manager->modelFileFor(LanguagePreset::english), std::nullopt);

    installAndExpectSuccess("small.en");
    EXPECT_EQ(manager->status(), (SpeechModelStatus{false, true, true, true}));
    EXPECT_EQ(manager->modelFileFor(LanguagePreset::english), modelPath(english));
    EXPECT_EQ(manager->modelFileFor(LanguagePreset::japanese), std::nullopt);

    auto handle = spawn(executor, manager->installRecommended(LanguagePreset::japanese));
    finish(handle);
    ASSERT_NO_THROW(handle.result());
    EXPECT_EQ(manager->status(), (SpeechModelStatus{true, true, true, true}));
    // The recommended model wins when it is there.
    EXPECT_EQ(manager->modelFileFor(LanguagePreset::english), modelPath(multi));
    EXPECT_EQ(manager->modelFileFor(LanguagePreset::japanese), modelPath(multi));

    // Without any model for Japanese in the catalogue, Japanese is not supported.
    SpeechModelCatalogue englishOnly({english}, "", "small.en");
    EXPECT_THROW(SpeechModelCatalogue({english}, "small.en", "small.en"), std::invalid_argument);
    ModelManager other(executor, http, folder, workers, englishOnly);
    EXPECT_EQ(other.status(), (SpeechModelStatus{false, true, false, true}));
    auto refused = spawn(executor, other.installRecommended(LanguagePreset::japanese));
    finish(refused);
    EXPECT_EQ(failureOf(refused)->kind(), ModelError::Kind::unsupportedLanguage);
}

TEST_F(ModelManagerTest, RemovingDeletesTheModelItsMarkerAndAnyPartialDownload) {
    installAndExpectSuccess("multi");
    http.enqueue(english.url, FakeHttpReply::cutAfter(1024));
    auto cut = startInstall("small.en");
    finish(cut);
    ASSERT_TRUE(std::filesystem::exists(partialPath(english)));

    events.clear();
    manager->remove("multi");
    manager->remove("small.en");
    EXPECT_TRUE(folderContents().empty());
    EXPECT_EQ(events, (std::vector<ModelManagerEvent>{ModelRemoved{"multi"}, ModelRemoved{"small.en"}}));
    EXPECT_EQ(manager->installedModels(), std::vector<std::string>{});
    // Removing what is not there is fine.
    EXPECT_NO_THROW(manager->remove("multi"));
}

TEST_F(ModelManagerTest, RemovingDuringADownloadStopsItAndLeavesNothingBehind) {
    auto handle = startInstall("multi");
    executor.advance(70ms);
    manager->remove("multi");
    finish(handle);
    EXPECT_THROW(handle.result(), CancellationError);
    executor.runUntilIdle();
    EXPECT_TRUE(folderContents().empty());
}

TEST_F(ModelManagerTest, RemovingDuringTheChecksumLeavesNothingBehind) {
    // Let the download end, then remove as soon as the check has started on the worker.
    auto handle = startInstall("multi");
    executor.runUntil(
        [&] { return manager->progress("multi") && manager->progress("multi")->phase == Phase::verifying; });
    manager->remove("multi");
    finish(handle);
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(folderContents().empty());
    EXPECT_FALSE(manager->isInstalled("multi"));
}

TEST_F(ModelManagerTest, AFailingFolderIsAWriteFailureNamingTheFolder) {
    std::filesystem::create_directories(folder.parent_path());
    writeBytes(folder, "a file where the folder should be");
    auto handle = startInstall("multi");
    finish(handle);
    const auto failure = failureOf(handle);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), ModelError::Kind::writeFailed);
    EXPECT_EQ(std::string(failure->what()),
              "モデルを保存できませんでした: " + folder.string() + " (Not a directory)");
}

TEST_F(ModelManagerTest, ALinkInPlaceOfThePartialFileIsReplacedNotWrittenThrough) {
    std::filesystem::create_directories(folder);
    const auto outside = root() / "outside.txt";
    writeBytes(outside, "keep");
    std::filesystem::create_symlink(outside, partialPath(multi));
    installAndExpectSuccess("multi");
    EXPECT_EQ(readBytes(outside), "keep");
    EXPECT_EQ(readBytes(modelPath(multi)), multiBytes);
}

TEST_F(ModelManagerTest, AManagerDestroyedMidDownloadStopsItAndTellsNobody) {
    auto handle = startInstall("multi");
    executor.advance(70ms);
    events.clear();
    manager.reset();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(http.cancelledRequests(), 1);
}

TEST_F(ModelManagerTest, AManagerDestroyedBeforeTheDownloadStartedCreatesNothing) {
    auto handle = startInstall("multi");
    executor.runOne();  // install() has started the download task, which has not run yet
    manager.reset();
    executor.runUntil([&] { return handle.done(); });
    EXPECT_THROW(handle.result(), CancellationError);
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ModelManagerTest, ObserversMayUnregisterWhileBeingTold) {
    std::vector<ModelManagerEvent> seen;
    Registration once;
    once = manager->observe([&](const ModelManagerEvent& event) {
        seen.push_back(event);
        once.reset();
    });
    installAndExpectSuccess("multi");
    EXPECT_EQ(seen, (std::vector<ModelManagerEvent>{ModelInstallStarted{"multi"}}));
}

}  // namespace
}  // namespace nupo::testing
