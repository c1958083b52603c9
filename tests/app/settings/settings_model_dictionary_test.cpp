// The dictionary tab: loading, saving with the outside-edit guard, quick add, failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings/settings_model_fixture.h"

namespace nupo::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SettingsDictionaryTest : public SettingsModelTest {};

TEST_F(SettingsDictionaryTest, ConstructionLoadsTheFileCreatingItFromTheTemplate) {
    SettingsModel& m = makeModel();
    EXPECT_EQ(fileText(), DictionaryStore::defaultTemplate);
    EXPECT_EQ(m.dictionaryRawText(), DictionaryStore::defaultTemplate);
    EXPECT_EQ(m.loadedDictionaryText(), DictionaryStore::defaultTemplate);
    EXPECT_EQ(m.loadedFileFingerprint(), store->currentFileFingerprint());
    EXPECT_EQ(m.confirmedOverwriteFingerprint(), std::nullopt);
    EXPECT_EQ(m.dictionaryEntryCount(), 0u);
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());
    EXPECT_EQ(m.dictionaryStatusMessage(), "");
    EXPECT_FALSE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.dictionaryFilePath(), dictionaryFile);
}

TEST_F(SettingsDictionaryTest, SaveWithoutOutsideChangeWritesAndReportsTheCountOutOf1000) {
    editOutside("Foo\nBar\n# note\n");
    SettingsModel& m = makeModel();
    EXPECT_EQ(m.dictionaryEntryCount(), 2u);
    m.setDictionaryRawText("Foo\nBar\nぬぽ => nupo\n");
    EXPECT_TRUE(m.hasUnsavedDictionaryChanges());

    m.saveDictionary();
    EXPECT_EQ(fileText(), "Foo\nBar\nぬぽ => nupo\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書を保存しました（3 / 1000 語）。");
    EXPECT_FALSE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.dictionaryEntryCount(), 3u);
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());
    EXPECT_EQ(m.loadedFileFingerprint(), store->currentFileFingerprint());
}

TEST_F(SettingsDictionaryTest, SaveClearsAnEarlierErrorFlag) {
    SettingsModel& m = makeModel();
    editOutside("outside\n");
    m.setDictionaryRawText("mine\n");
    m.saveDictionary();  // warns
    ASSERT_TRUE(m.dictionaryStatusIsError());
    m.reloadDictionary(true);
    m.setDictionaryRawText("mine\n");
    m.saveDictionary();
    EXPECT_FALSE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書を保存しました（1 / 1000 語）。");
}

TEST_F(SettingsDictionaryTest,
       AnOutsideEditIsOverwrittenOnlyByASecondPressAndWarnsAgainWhenItChangesInBetween) {
    const std::string warning =
        "外部エディタで辞書が更新されています。上書きする場合はもう一度「変更を保存」を押してください。";
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\nmine\n");

    editOutside("Foo\nfrom the editor\n");
    m.saveDictionary();
    EXPECT_EQ(fileText(), "Foo\nfrom the editor\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), warning);
    EXPECT_TRUE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.confirmedOverwriteFingerprint(), store->currentFileFingerprint());
    EXPECT_TRUE(m.hasUnsavedDictionaryChanges());

    editOutside("Foo\nfrom the editor, again\n");
    m.saveDictionary();
    EXPECT_EQ(fileText(), "Foo\nfrom the editor, again\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), warning);

    m.saveDictionary();
    EXPECT_EQ(fileText(), "Foo\nmine\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書を保存しました（2 / 1000 語）。");
    EXPECT_EQ(m.confirmedOverwriteFingerprint(), std::nullopt);

    // The guard starts afresh from the version just written.
    editOutside("third\n");
    m.saveDictionary();
    EXPECT_EQ(fileText(), "third\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), warning);
}

TEST_F(SettingsDictionaryTest, ADeletedFileIsWrittenAgainWithoutAWarning) {
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\n");
    std::filesystem::remove(dictionaryFile);
    m.saveDictionary();
    EXPECT_EQ(fileText(), "Foo\n");
    EXPECT_FALSE(m.dictionaryStatusIsError());
}

TEST_F(SettingsDictionaryTest, ReloadKeepsUnsavedTextUnlessForced) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\nunsaved\n");
    editOutside("Foo\nBar\nBaz\n");

    m.reloadDictionary(false);
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nunsaved\n");
    EXPECT_EQ(m.loadedDictionaryText(), "Foo\n");
    EXPECT_EQ(m.dictionaryEntryCount(), 1u);

    m.reloadDictionary(true);
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nBar\nBaz\n");
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());
    EXPECT_EQ(m.dictionaryEntryCount(), 3u);
    EXPECT_EQ(m.loadedFileFingerprint(), store->currentFileFingerprint());
}

TEST_F(SettingsDictionaryTest, AnUnchangedEditorPicksUpOutsideEditsOnAnUnforcedReload) {
    SettingsModel& m = makeModel();
    editOutside("Foo\nBar\n");
    m.reloadDictionary(false);
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nBar\n");
    EXPECT_EQ(m.dictionaryEntryCount(), 2u);
}

TEST_F(SettingsDictionaryTest, AReloadForgetsAnOverwriteAlreadyConfirmed) {
    SettingsModel& m = makeModel();
    editOutside("outside\n");
    m.setDictionaryRawText("mine\n");
    m.saveDictionary();
    ASSERT_TRUE(m.confirmedOverwriteFingerprint().has_value());
    m.reloadDictionary(true);
    EXPECT_EQ(m.confirmedOverwriteFingerprint(), std::nullopt);
}

struct QuickAddCase {
    const char* name;
    std::string input;
    std::string line;
};

class QuickAddTrimmingTest : public SettingsModelTest, public ::testing::WithParamInterface<QuickAddCase> {};

TEST_P(QuickAddTrimmingTest, AddsTheTermWithoutSurroundingSpaceAndClearsTheInput) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setQuickTermInput(GetParam().input);
    EXPECT_TRUE(m.canAddQuickTerm());
    m.addQuickTerm();
    EXPECT_EQ(fileText(), "Foo\n" + GetParam().line + "\n");
    EXPECT_EQ(m.dictionaryRawText(), fileText());
    EXPECT_EQ(m.dictionaryEntryCount(), 2u);
    EXPECT_EQ(m.quickTermInput(), "");
    EXPECT_EQ(m.dictionaryStatusMessage(), "「" + GetParam().line + "」を辞書に追加しました。");
    EXPECT_FALSE(m.dictionaryStatusIsError());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, QuickAddTrimmingTest,
    ::testing::Values(QuickAddCase{"Plain", "nupo 2", "nupo 2"},
                      QuickAddCase{"Spaces", "  nupo 2  ", "nupo 2"},
                      QuickAddCase{"LineBreaks", "\nnupo 2\r\n", "nupo 2"},
                      QuickAddCase{"IdeographicSpaceAndTab", "\u3000\tnupo 2\u3000", "nupo 2"},
                      QuickAddCase{"AliasLine", " 誤変換 => 正しい表記 ", "誤変換 => 正しい表記"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsDictionaryTest, QuickAddOfOnlyWhiteSpaceDoesNothing) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\nunsaved\n");
    for (const char* input : {"", "   ", "\n\t", "\u3000"}) {
        m.setQuickTermInput(input);
        EXPECT_FALSE(m.canAddQuickTerm()) << input;
        m.addQuickTerm();
        EXPECT_EQ(m.quickTermInput(), input);
    }
    EXPECT_EQ(fileText(), "Foo\n");  // the unsaved editor text was not saved either
    EXPECT_EQ(m.dictionaryStatusMessage(), "");
}

TEST_F(SettingsDictionaryTest, QuickAddSavesUnsavedEditorTextFirstThenShowsTheFileWithTheNewLine) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\nBar");
    m.setQuickTermInput("Baz");
    m.addQuickTerm();
    EXPECT_EQ(fileText(), "Foo\nBar\nBaz\n");
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nBar\nBaz\n");
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());
    EXPECT_EQ(m.dictionaryEntryCount(), 3u);
    EXPECT_EQ(m.dictionaryStatusMessage(), "「Baz」を辞書に追加しました。");
}

TEST_F(SettingsDictionaryTest, QuickAddWithUnsavedTextAndAnOutsideEditIsBlockedAndKeepsEverything) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\nmine\n");
    editOutside("Foo\noutside\n");
    m.setQuickTermInput("Baz");
    m.addQuickTerm();
    EXPECT_EQ(fileText(), "Foo\noutside\n");
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nmine\n");
    EXPECT_EQ(m.quickTermInput(), "Baz");
    EXPECT_EQ(m.dictionaryStatusMessage(),
              "外部エディタで辞書が更新されています。先に「再読込」または「変更を保存」を行ってください。");
    EXPECT_TRUE(m.dictionaryStatusIsError());
}

TEST_F(SettingsDictionaryTest, QuickAddWithoutUnsavedTextAppendsToAnOutsideEditAndShowsIt) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    editOutside("Foo\noutside\n");
    m.setQuickTermInput("Baz");
    m.addQuickTerm();
    EXPECT_EQ(fileText(), "Foo\noutside\nBaz\n");
    EXPECT_EQ(m.dictionaryRawText(), "Foo\noutside\nBaz\n");
}

TEST_F(SettingsDictionaryTest, QuickAddOfADuplicateOrIntoAFullDictionaryWarnsAndKeepsTheInput) {
    const std::string limit = "すでに登録済みか、上限（1000 語）に達しています。";
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setQuickTermInput(" Foo ");
    m.addQuickTerm();
    EXPECT_EQ(m.dictionaryStatusMessage(), limit);
    EXPECT_TRUE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.quickTermInput(), " Foo ");
    EXPECT_EQ(fileText(), "Foo\n");

    std::string full;
    for (int i = 0; i < 1000; ++i) full += "term" + std::to_string(i) + "\n";
    editOutside(full);
    m.reloadDictionary(true);
    EXPECT_EQ(m.dictionaryEntryCount(), 1000u);
    m.setQuickTermInput("new");
    m.addQuickTerm();
    EXPECT_EQ(m.dictionaryStatusMessage(), limit);
    EXPECT_EQ(m.quickTermInput(), "new");
    EXPECT_EQ(fileText(), full);
}

TEST_F(SettingsDictionaryTest, EditorTextThatIsNotUtf8IsNotSavedBeforeAnAppend) {
    editOutside("Foo\n");
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\n\xff\n");
    m.setQuickTermInput("Bar");
    m.addQuickTerm();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("追加に失敗しました: "));
    EXPECT_EQ(fileText(), "Foo\n");
    EXPECT_EQ(m.quickTermInput(), "Bar");
}

TEST_F(SettingsDictionaryTest, ALegacyMigrationIsReportedOnlyWhenNoOtherMessageShows) {
    const std::filesystem::path legacy = root() / "data" / "nupo" / "dictionary.txt";
    writeBytes(legacy, "Old\n");
    store = std::make_unique<DictionaryStore>(dictionaryFile, legacy);
    SettingsModel& m = makeModel();
    EXPECT_EQ(m.dictionaryRawText(), "Old\n");
    EXPECT_EQ(m.dictionaryStatusMessage(), "既存の辞書を引き継ぎました。");
    EXPECT_FALSE(m.dictionaryStatusIsError());

    m.setDictionaryRawText("Old\nNew\n");
    m.saveDictionary();
    m.reloadDictionary(true);
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書を保存しました（2 / 1000 語）。");

    editOutside("outside\n");
    m.setDictionaryRawText("mine\n");
    m.saveDictionary();  // a warning is showing
    m.reloadDictionary(true);
    EXPECT_EQ(
        m.dictionaryStatusMessage(),
        "外部エディタで辞書が更新されています。上書きする場合はもう一度「変更を保存」を押してください。");
    EXPECT_TRUE(m.dictionaryStatusIsError());
}

TEST_F(SettingsDictionaryTest, WithoutMigrationNoMessageAppears) {
    const std::filesystem::path legacy = root() / "data" / "nupo" / "dictionary.txt";
    store = std::make_unique<DictionaryStore>(dictionaryFile, legacy);
    SettingsModel& m = makeModel();
    EXPECT_EQ(m.dictionaryStatusMessage(), "");
}

TEST_F(SettingsDictionaryTest, AReadFailureShowsItsPrefixAndKeepsTheEditor) {
    blockFolder();
    SettingsModel& m = makeModel();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("辞書の読み込みに失敗しました: "));
    EXPECT_THAT(m.dictionaryStatusMessage(), HasSubstr("nupo-2"));
    EXPECT_TRUE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.dictionaryRawText(), "");

    unblockFolder();
    editOutside("Foo\n");
    m.setDictionaryRawText("typed\n");
    blockFolder();
    m.reloadDictionary(true);
    EXPECT_EQ(m.dictionaryRawText(), "typed\n");

    // A reload that works again leaves the message as it was.
    unblockFolder();
    editOutside("Foo\n");
    m.reloadDictionary(true);
    EXPECT_EQ(m.dictionaryRawText(), "Foo\n");
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("辞書の読み込みに失敗しました: "));
}

TEST_F(SettingsDictionaryTest, ASaveFailureShowsItsPrefixAndKeepsTheUnsavedText) {
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("Foo\n");
    blockFolder();
    m.saveDictionary();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("辞書の保存に失敗しました: "));
    EXPECT_TRUE(m.dictionaryStatusIsError());
    EXPECT_TRUE(m.hasUnsavedDictionaryChanges());
}

TEST_F(SettingsDictionaryTest, AnAppendFailureShowsItsPrefixAndKeepsTheInput) {
    SettingsModel& m = makeModel();
    blockFolder();
    m.setQuickTermInput("Foo");
    m.addQuickTerm();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("追加に失敗しました: "));
    EXPECT_TRUE(m.dictionaryStatusIsError());
    EXPECT_EQ(m.quickTermInput(), "Foo");
}

TEST_F(SettingsDictionaryTest, AFailureToSaveTheEditorBeforeAnAppendShowsTheAppendPrefix) {
    SettingsModel& m = makeModel();
    m.setDictionaryRawText("unsaved\n");
    blockFolder();
    m.setQuickTermInput("Foo");
    m.addQuickTerm();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("追加に失敗しました: "));
    EXPECT_TRUE(m.hasUnsavedDictionaryChanges());
    EXPECT_EQ(m.quickTermInput(), "Foo");
}

TEST_F(SettingsDictionaryTest, AFileTheEditorCouldNotLoadIsOverwrittenOnlyByASecondPress) {
    const std::string notUtf8 = "Foo\n\xff\xfe Shift_JIS?\n";
    editOutside(notUtf8);
    SettingsModel& m = makeModel();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("辞書の読み込みに失敗しました: "));
    m.setDictionaryRawText("typed\n");

    m.setQuickTermInput("Bar");
    m.addQuickTerm();
    EXPECT_EQ(fileText(), notUtf8);
    EXPECT_TRUE(m.dictionaryStatusIsError());

    m.saveDictionary();
    EXPECT_EQ(fileText(), notUtf8);
    EXPECT_EQ(
        m.dictionaryStatusMessage(),
        "外部エディタで辞書が更新されています。上書きする場合はもう一度「変更を保存」を押してください。");
    m.saveDictionary();
    EXPECT_EQ(fileText(), "typed\n");
}

TEST_F(SettingsDictionaryTest, OpeningAndRevealingTheFileCreatesItFirstAndReportsFailures) {
    SettingsModel& m = makeModel();
    std::filesystem::remove(dictionaryFile);
    m.openDictionaryInEditor();
    EXPECT_TRUE(std::filesystem::exists(dictionaryFile));
    m.revealDictionaryInFolder();
    EXPECT_EQ(workspace.requests(),
              (std::vector<fake::WorkspaceRequest>{fake::workspace_request::OpenFile{dictionaryFile},
                                                   fake::workspace_request::RevealFile{dictionaryFile}}));
    EXPECT_EQ(m.dictionaryStatusMessage(), "");

    workspace.setFails(fake::WorkspaceRequestKind::openFile);
    workspace.setFails(fake::WorkspaceRequestKind::revealFile);
    m.openDictionaryInEditor();
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書ファイルを開けませんでした。");
    EXPECT_TRUE(m.dictionaryStatusIsError());
    m.revealDictionaryInFolder();
    EXPECT_EQ(m.dictionaryStatusMessage(), "辞書ファイルのフォルダを表示できませんでした。");

    blockFolder();
    m.openDictionaryInEditor();
    EXPECT_THAT(m.dictionaryStatusMessage(), StartsWith("辞書ファイルを開けませんでした: "));
}

// ---- Reading on a worker ------------------------------------------------------------------------

class SettingsBackgroundLoadTest : public SettingsDictionaryTest {
protected:
    // The model as the application makes it: the window opens before the file is read.
    SettingsModel& openModel() {
        model = std::make_unique<SettingsModel>(services(), AppSettings{}, SettingsTab::dictionary, nullptr,
                                                nullptr);
        model->reloadDictionaryInBackground(true, workers);
        return *model;
    }
    // Lets the read on the worker come back and be taken.
    void settle() {
        executor.runUntilIdle();
        executor.runUntil([this] { return executor.externalWork() == 0; });
        executor.runUntilIdle();
    }

    WorkerPool workers;
};

TEST_F(SettingsBackgroundLoadTest, TheWindowOpensAtOnceAndTheTextFollows) {
    editOutside("Foo\nぬぽ => nupo\n");
    SettingsModel& m = openModel();
    EXPECT_TRUE(m.isLoadingDictionary());
    EXPECT_EQ(m.dictionaryRawText(), "");
    settle();
    EXPECT_FALSE(m.isLoadingDictionary());
    EXPECT_EQ(m.dictionaryRawText(), "Foo\nぬぽ => nupo\n");
    EXPECT_EQ(m.dictionaryEntryCount(), 2u);
    EXPECT_EQ(m.loadedFileFingerprint(), store->currentFileFingerprint());
    EXPECT_FALSE(m.hasUnsavedDictionaryChanges());
}

// What happens on the main thread while the file is read wins over the read.
TEST_F(SettingsBackgroundLoadTest, AReadThatComesBackAfterTypingSavingOrAnotherReadIsDropped) {
    struct Case {
        const char* name;
        std::function<void(SettingsModel&)> meanwhile;
        std::string editor;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"typing", [](SettingsModel& m) { m.setDictionaryRawText("typed\n"); }, "typed\n", "old\n"},
        {"saving",
         [](SettingsModel& m) {
             m.setDictionaryRawText("saved\n");
             // The file was never shown in the editor: the first press only warns.
             m.saveDictionary();
             m.saveDictionary();
         },
         "saved\n", "saved\n"},
        {"a read of the file as it is now",
         [this](SettingsModel& m) {
             editOutside("newer text\n");
             m.reloadDictionary(true);
         },
         "newer text\n", "newer text\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editOutside("old\n");
        SettingsModel& m = openModel();
        c.meanwhile(m);
        settle();
        EXPECT_EQ(m.dictionaryRawText(), c.editor);
        EXPECT_EQ(fileText(), c.file);
        EXPECT_FALSE(m.isLoadingDictionary());
        model.reset();
        executor.runUntilIdle();
    }
}

TEST_F(SettingsBackgroundLoadTest, AFileThatIsRefusedIsToldAndTheEditorStaysEmpty) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"named pipe", [this] { ASSERT_EQ(::mkfifo(dictionaryFile.c_str(), 0600), 0); }, "名前付きパイプ"},
        {"oversized file", [this] { editOutside(std::string(DictionaryStore::maxFileBytes + 1, 'x')); },
         "大きすぎる"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dictionaryFile.parent_path());
        std::filesystem::create_directories(dictionaryFile.parent_path());
        c.make();
        SettingsModel& m = openModel();
        ASSERT_TRUE(endsWithoutWaitingFor(dictionaryFile, [this] { settle(); }));
        EXPECT_THAT(m.dictionaryStatusMessage(),
                    StartsWith("辞書の読み込みに失敗しました: 「" + dictionaryFile.string()));
        EXPECT_THAT(m.dictionaryStatusMessage(), HasSubstr(c.says));
        EXPECT_TRUE(m.dictionaryStatusIsError());
        EXPECT_EQ(m.dictionaryRawText(), "");
        EXPECT_FALSE(m.isLoadingDictionary());
        model.reset();
        executor.runUntilIdle();
    }
}

}  // namespace
}  // namespace nupo::testing
