#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/dictionary/dictionary_store.h"
#include "core/io/atomic_file.h"
#include "core/io/digest.h"
#include "core/text/text.h"
#include "store_test_support.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;
using nupo::testing::endsWithoutWaitingFor;
using nupo::testing::folderNames;
using nupo::testing::readBytes;
using nupo::testing::TempFolderTest;
using nupo::testing::writeBytes;

DictionaryEntry plain(std::string term) { return DictionaryEntry{std::move(term), std::nullopt}; }

class DictionaryStoreFileTest : public TempFolderTest {
protected:
    fs::path dictionaryPath() const { return root() / "support" / "nupo-2" / "dictionary.txt"; }
};

// ---- Creating and migrating --------------------------------------------------------------------

TEST_F(DictionaryStoreFileTest, MissingFileAndFoldersAreCreatedWithTheTemplate) {
    DictionaryStore store(dictionaryPath());
    EXPECT_TRUE(store.loadEntries().empty());
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate);
    EXPECT_FALSE(store.migratedFromLegacy());
    // A new dictionary is private to its user.
    struct stat info {};
    ASSERT_EQ(::stat(dictionaryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(DictionaryStoreFileTest, ExistingFileIsLeftAlone) {
    writeBytes(dictionaryPath(), "Foo");
    DictionaryStore store(dictionaryPath());
    store.ensureDefaultFileExists();
    EXPECT_EQ(readBytes(dictionaryPath()), "Foo");
    EXPECT_EQ(store.readRawText(), "Foo");
}

TEST_F(DictionaryStoreFileTest, RegularFileWhereTheFolderShouldBeIsAnError) {
    // Root ignores permission bits, so an unusable place is made of a file instead.
    writeBytes(root() / "support" / "nupo-2", "not a folder");
    DictionaryStore store(dictionaryPath());
    EXPECT_THROW(store.ensureDefaultFileExists(), std::system_error);
    EXPECT_THROW(store.loadEntries(), std::system_error);
    EXPECT_THROW(store.readRawText(), std::system_error);
    EXPECT_THROW(store.saveRawText("Foo\n"), std::system_error);
    EXPECT_THROW(store.appendTerm("Foo"), std::system_error);
    EXPECT_EQ(store.currentFileFingerprint(), std::nullopt);
    EXPECT_EQ(store.cacheGeneration(), 0U);
}

class DictionaryStoreMigrationTest : public DictionaryStoreFileTest {
protected:
    fs::path nupoLegacy() const { return root() / "support" / "nupo" / "dictionary.txt"; }
    fs::path nupoLocalLegacy() const { return root() / "support" / "nupo-local" / "dictionary.txt"; }
};

TEST_F(DictionaryStoreMigrationTest, MigrationSourcesAreDerivedFromTheLegacyLocation) {
    EXPECT_TRUE(DictionaryStore(dictionaryPath()).legacyMigrationURLs().empty());

    std::vector<fs::path> both{nupoLocalLegacy(), nupoLegacy()};
    EXPECT_EQ(DictionaryStore(dictionaryPath(), nupoLegacy()).legacyMigrationURLs(), both);
    // The same place written differently is still the legacy location.
    fs::path roundabout = root() / "support" / "nupo" / ".." / "nupo" / "." / "dictionary.txt";
    EXPECT_EQ(DictionaryStore(dictionaryPath(), roundabout).legacyMigrationURLs(),
              (std::vector<fs::path>{nupoLocalLegacy(), roundabout}));

    fs::path other = root() / "elsewhere.txt";
    EXPECT_EQ(DictionaryStore(dictionaryPath(), other).legacyMigrationURLs(), std::vector<fs::path>{other});
}

TEST_F(DictionaryStoreMigrationTest, NupoLocalIsPreferredAndCopiedExactly) {
    const std::string localText = "ローカル\r\n  x => Foo\n# kept as written";
    writeBytes(nupoLocalLegacy(), localText);
    writeBytes(nupoLegacy(), "古い方\n");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    EXPECT_EQ(store.readRawText(), localText);
    EXPECT_TRUE(store.migratedFromLegacy());
    EXPECT_EQ(readBytes(nupoLocalLegacy()), localText);
    EXPECT_EQ(readBytes(nupoLegacy()), "古い方\n");

    // The flag never goes back, even when the file is later recreated from the template.
    fs::remove(dictionaryPath());
    fs::remove(nupoLocalLegacy());
    fs::remove(nupoLegacy());
    store.ensureDefaultFileExists();
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate);
    EXPECT_TRUE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, InvalidSourceIsSkippedForTheNext) {
    writeBytes(nupoLocalLegacy(), "bad \xff bytes\n");
    writeBytes(nupoLegacy(), "古い方\n");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("古い方")});
    EXPECT_TRUE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, UnreadableSourceIsSkipped) {
    fs::create_directories(nupoLocalLegacy());  // a folder cannot be read as text
    writeBytes(nupoLegacy(), "古い方\n");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    EXPECT_EQ(store.readRawText(), "古い方\n");
    EXPECT_TRUE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, NamedPipeSourceIsSkippedWithoutWaitingForAWriter) {
    fs::create_directories(nupoLocalLegacy().parent_path());
    ASSERT_EQ(::mkfifo(nupoLocalLegacy().c_str(), 0600), 0);
    writeBytes(nupoLegacy(), "古い方\n");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    EXPECT_TRUE(endsWithoutWaitingFor(nupoLocalLegacy(), [&] { store.ensureDefaultFileExists(); }));
    EXPECT_EQ(store.readRawText(), "古い方\n");
    EXPECT_TRUE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, NoUsableSourceWritesTheTemplate) {
    writeBytes(nupoLegacy(), "\xc3\x28");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    store.ensureDefaultFileExists();
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate);
    EXPECT_FALSE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, ExistingFileIsNeverOverwrittenByMigration) {
    writeBytes(dictionaryPath(), "mine\n");
    writeBytes(nupoLegacy(), "old\n");
    DictionaryStore store(dictionaryPath(), nupoLegacy());
    EXPECT_EQ(store.readRawText(), "mine\n");
    EXPECT_FALSE(store.migratedFromLegacy());
}

TEST_F(DictionaryStoreMigrationTest, SourceThatIsTheFileItselfIsSkipped) {
    DictionaryStore store(dictionaryPath(), root() / "support" / "nupo-2" / "." / "dictionary.txt");
    store.ensureDefaultFileExists();
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate);
    EXPECT_FALSE(store.migratedFromLegacy());
}

// ---- Reading and UTF-8 --------------------------------------------------------------------------

TEST_F(DictionaryStoreFileTest, InvalidUtf8IsAnErrorAndTheFileIsKept) {
    const std::string bytes = "Foo\nBa\xe3\x81r\n";
    writeBytes(dictionaryPath(), bytes);
    DictionaryStore store(dictionaryPath());
    try {
        store.loadEntries();
        FAIL() << "expected InvalidUtf8Error";
    } catch (const text::InvalidUtf8Error& error) {
        EXPECT_EQ(error.byteOffset(), 6U);
        EXPECT_NE(std::string(error.what()).find("dictionary.txt"), std::string::npos);
    }
    EXPECT_THROW(store.readRawText(), text::InvalidUtf8Error);
    EXPECT_THROW(store.appendTerm("Baz"), text::InvalidUtf8Error);
    EXPECT_EQ(readBytes(dictionaryPath()), bytes);
    // Fixing the file makes it load again.
    writeBytes(dictionaryPath(), "Foo\n");
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
}

// What can stand where the dictionary belongs and must not be read: every operation refuses it
// at once with a message, and the file stays what it was.
TEST_F(DictionaryStoreFileTest, NamedPipeDeviceOrOversizedFileIsRefusedAndKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        io::ReadRefusal refusal;
    };
    const std::vector<Case> cases = {
        {"named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         io::ReadRefusal::notRegularFile},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         io::ReadRefusal::notRegularFile},
        {"oversized file",
         [](const fs::path& path) { writeBytes(path, std::string(DictionaryStore::maxFileBytes + 1, 'x')); },
         io::ReadRefusal::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dictionaryPath().parent_path());
        fs::create_directories(dictionaryPath().parent_path());
        c.make(dictionaryPath());
        const auto type = fs::symlink_status(dictionaryPath()).type();
        DictionaryStore store(dictionaryPath());

        const std::vector<std::pair<const char*, std::function<void()>>> operations = {
            {"loadEntries", [&] { store.loadEntries(); }},
            {"readRawText", [&] { store.readRawText(); }},
            {"appendTerm", [&] { store.appendTerm("Foo"); }},
        };
        for (const auto& [name, run] : operations) {
            SCOPED_TRACE(name);
            const std::function<void()>& operation = run;
            std::optional<std::error_code> refusal;
            ASSERT_TRUE(endsWithoutWaitingFor(dictionaryPath(), [&] {
                try {
                    operation();
                } catch (const io::ReadRefusedError& error) {
                    refusal = error.code();
                }
            }));
            EXPECT_EQ(refusal, std::optional<std::error_code>(c.refusal));
        }
        EXPECT_EQ(store.currentFileFingerprint(), std::nullopt);
        EXPECT_EQ(fs::symlink_status(dictionaryPath()).type(), type);
    }
}

// Some editors begin UTF-8 files with a byte order mark. It belongs to no line, so a leading
// comment stays a comment, and it is kept in the file as written.
TEST_F(DictionaryStoreFileTest, ByteOrderMarkBelongsToNoLine) {
    const std::string bom = "\xEF\xBB\xBF";
    writeBytes(dictionaryPath(), bom + "# comment\nFoo\n");
    DictionaryStore store(dictionaryPath());
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    EXPECT_EQ(store.readRawText(), bom + "# comment\nFoo\n");

    writeBytes(dictionaryPath(), bom + "Foo");
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    EXPECT_FALSE(store.appendTerm("Foo"));
    EXPECT_TRUE(store.appendTerm("Bar"));
    EXPECT_EQ(readBytes(dictionaryPath()), bom + "Foo\nBar\n");
}

TEST_F(DictionaryStoreFileTest, SavingInvalidUtf8IsRefusedBeforeTouchingTheFile) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    EXPECT_THROW(store.saveRawText("Bar\xff\n"), text::InvalidUtf8Error);
    EXPECT_EQ(readBytes(dictionaryPath()), "Foo\n");
    EXPECT_EQ(store.cacheGeneration(), 0U);
}

// ---- Saving -------------------------------------------------------------------------------------

TEST_F(DictionaryStoreFileTest, SaveWritesTextUnchangedAndLeavesNoTemporaryFile) {
    DictionaryStore store(dictionaryPath());
    const std::string text = "  spaced  \r\n\u304B\u3099\n# comment\nno final newline";
    store.saveRawText(text);
    EXPECT_EQ(readBytes(dictionaryPath()), text);
    EXPECT_EQ(store.readRawText(), text);
    EXPECT_EQ(folderNames(dictionaryPath().parent_path()), std::vector<std::string>{"dictionary.txt"});
    EXPECT_EQ(store.cacheGeneration(), 1U);
}

TEST_F(DictionaryStoreFileTest, SaveKeepsPermissions) {
    writeBytes(dictionaryPath(), "Foo\n");
    ASSERT_EQ(::chmod(dictionaryPath().c_str(), 0640), 0);
    DictionaryStore store(dictionaryPath());
    store.saveRawText("Bar\n");
    ASSERT_TRUE(store.appendTerm("Baz"));
    struct stat info {};
    ASSERT_EQ(::stat(dictionaryPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(DictionaryStoreFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
    const fs::path dotfiles = root() / "dotfiles" / "dictionary.txt";
    writeBytes(dotfiles, "Foo\n");
    ASSERT_EQ(::chmod(dotfiles.c_str(), 0640), 0);
    fs::create_directories(dictionaryPath().parent_path());
    fs::create_symlink("../../dotfiles/dictionary.txt", dictionaryPath());

    DictionaryStore store(dictionaryPath());
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    ASSERT_TRUE(store.appendTerm("Bar"));
    store.saveRawText(store.readRawText() + "Baz\n");

    EXPECT_TRUE(fs::is_symlink(dictionaryPath()));
    EXPECT_EQ(readBytes(dotfiles), "Foo\nBar\nBaz\n");
    // The replaced file keeps its own permissions, not those of the link.
    struct stat info {};
    ASSERT_EQ(::stat(dotfiles.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    EXPECT_EQ(folderNames(dictionaryPath().parent_path()), std::vector<std::string>{"dictionary.txt"});
    EXPECT_EQ(folderNames(dotfiles.parent_path()), std::vector<std::string>{"dictionary.txt"});
    EXPECT_EQ(store.loadEntries(), (std::vector<DictionaryEntry>{plain("Foo"), plain("Bar"), plain("Baz")}));
}

TEST_F(DictionaryStoreFileTest, DanglingLinkGetsItsTargetCreated) {
    const fs::path dotfiles = root() / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(dictionaryPath().parent_path());
    fs::create_symlink(dotfiles / "dictionary.txt", dictionaryPath());
    DictionaryStore store(dictionaryPath());
    store.ensureDefaultFileExists();
    EXPECT_TRUE(fs::is_symlink(dictionaryPath()));
    EXPECT_EQ(readBytes(dotfiles / "dictionary.txt"), DictionaryStore::defaultTemplate);
}

// Makes writes beyond a few bytes fail (EFBIG) for the life of the object; works as root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    struct rlimit saved_ {};
    sighandler_t oldHandler_;
};

TEST_F(DictionaryStoreFileTest, FailedSaveKeepsTheOldFileAndTheCache) {
    DictionaryStore store(dictionaryPath());
    store.saveRawText("Foo\n");
    ASSERT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    const auto parses = store.parseCount();
    const auto generation = store.cacheGeneration();
    {
        FileSizeLimit limit(16);
        EXPECT_THROW(store.saveRawText("Foo\n" + std::string(100, 'x') + "\n"), std::system_error);
        EXPECT_THROW(store.appendTerm(std::string(100, 'y')), std::system_error);
    }
    EXPECT_EQ(readBytes(dictionaryPath()), "Foo\n");
    EXPECT_EQ(folderNames(dictionaryPath().parent_path()), std::vector<std::string>{"dictionary.txt"});
    EXPECT_EQ(store.cacheGeneration(), generation);
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    EXPECT_EQ(store.parseCount(), parses);
}

// A process killed in the middle of saving leaves one whole version of the file, never a mix,
// and the next store loads it.
TEST_F(DictionaryStoreFileTest, KilledWhileSavingLeavesOneWholeVersion) {
    std::string versionA;
    std::string versionB;
    for (int i = 0; i < 2000; ++i) {
        versionA += "a" + std::to_string(i) + "\n";
        versionB += "b" + std::to_string(i) + "\n";
    }
    DictionaryStore(dictionaryPath()).saveRawText(versionA);
    for (int round = 0; round < 5; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DictionaryStore store(dictionaryPath());
            for (int i = 0;; ++i) {
                store.saveRawText(i % 2 == 0 ? versionB : versionA);
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 3000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string bytes = readBytes(dictionaryPath());
        EXPECT_TRUE(bytes == versionA || bytes == versionB) << "torn file of " << bytes.size() << " bytes";
        EXPECT_EQ(DictionaryStore(dictionaryPath()).loadEntries().size(), DictionaryStore::maxTerms);
    }
}

// ---- Loading with the cache ---------------------------------------------------------------------

TEST_F(DictionaryStoreFileTest, UnchangedFileIsParsedOnce) {
    writeBytes(dictionaryPath(), "Foo\nx => Bar\n");
    DictionaryStore store(dictionaryPath());
    auto first = store.loadEntries();
    auto second = store.loadEntries();
    EXPECT_EQ(first, second);
    EXPECT_EQ(store.parseCount(), 1U);
}

TEST_F(DictionaryStoreFileTest, ExternalEditIsNoticed) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    ASSERT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    writeBytes(dictionaryPath(), "Foo\nBar\n");
    EXPECT_EQ(store.loadEntries(), (std::vector<DictionaryEntry>{plain("Foo"), plain("Bar")}));
    EXPECT_EQ(store.parseCount(), 2U);
}

// A file that turns invalid after a good load is an error, never the entries of before.
TEST_F(DictionaryStoreFileTest, EditMakingTheFileInvalidIsAnErrorNotTheCachedEntries) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    ASSERT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    writeBytes(dictionaryPath(), "Foo\n\xff\n");
    EXPECT_THROW(store.loadEntries(), text::InvalidUtf8Error);
    EXPECT_THROW(store.loadEntries(), text::InvalidUtf8Error);
    writeBytes(dictionaryPath(), "Foo\n");
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
}

TEST_F(DictionaryStoreFileTest, SameSizeSameTimeEditIsNoticedByTheDigest) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    ASSERT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Foo")});
    struct stat before {};
    ASSERT_EQ(::stat(dictionaryPath().c_str(), &before), 0);

    writeBytes(dictionaryPath(), "Bar\n");  // in place: same inode, same size
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, dictionaryPath().c_str(), times, 0), 0);

    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Bar")});
}

TEST_F(DictionaryStoreFileTest, IdenticalFileWithAnotherInodeMissesTheCache) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    store.loadEntries();
    const auto before = store.currentFileFingerprint();
    ASSERT_TRUE(before.has_value());

    struct stat info {};
    ASSERT_EQ(::stat(dictionaryPath().c_str(), &info), 0);
    const fs::path copy = dictionaryPath().parent_path() / "copy.txt";
    writeBytes(copy, "Foo\n");
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    fs::rename(copy, dictionaryPath());

    const auto after = store.currentFileFingerprint();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->modificationDate, before->modificationDate);
    EXPECT_EQ(after->contentSHA256, before->contentSHA256);
    EXPECT_NE(after->inode, before->inode);
    store.loadEntries();
    EXPECT_EQ(store.parseCount(), 2U);
}

TEST_F(DictionaryStoreFileTest, SaveThenLoadParsesTheNewText) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    store.loadEntries();
    store.saveRawText("Bar\n");
    EXPECT_EQ(store.loadEntries(), std::vector<DictionaryEntry>{plain("Bar")});
    EXPECT_EQ(store.parseCount(), 2U);
    // Saving the very same bytes still invalidates: the generation changed.
    store.saveRawText("Bar\n");
    store.loadEntries();
    EXPECT_EQ(store.parseCount(), 3U);
}

TEST_F(DictionaryStoreFileTest, DeletedFileIsRecreatedOnLoad) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    store.loadEntries();
    fs::remove(dictionaryPath());
    EXPECT_TRUE(store.loadEntries().empty());
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate);
}

// ---- Appending ----------------------------------------------------------------------------------

struct AppendCase {
    const char* name;
    std::string before;
    std::string input;
    bool added;
    std::string after;  // the file afterwards
};

class AppendTable : public DictionaryStoreFileTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendTable, AppendsOrRejects) {
    const AppendCase& c = GetParam();
    writeBytes(dictionaryPath(), c.before);
    DictionaryStore store(dictionaryPath());
    EXPECT_EQ(store.appendTerm(c.input), c.added);
    EXPECT_EQ(readBytes(dictionaryPath()), c.after);
    EXPECT_EQ(store.cacheGeneration(), c.added ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Store, AppendTable,
    ::testing::Values(AppendCase{"AddsLineFeedBeforeWhenMissing", "Bar", "Foo", true, "Bar\nFoo\n"},
                      AppendCase{"AfterFinalLineFeed", "Bar\n", "Foo", true, "Bar\nFoo\n"},
                      AppendCase{"AfterCrLf", "Bar\r\n", "Foo", true, "Bar\r\nFoo\n"},
                      AppendCase{"ToEmptyFile", "", "Foo", true, "Foo\n"},
                      AppendCase{"TrimmedInput", "Bar\n", " \tFoo\u3000 ", true, "Bar\nFoo\n"},
                      AppendCase{"AliasLineAsTyped", "Bar\n", "ふー=>Foo", true, "Bar\nふー=>Foo\n"},
                      AppendCase{"AliasBesidePlainSameTerm", "Foo\n", "x => Foo", true, "Foo\nx => Foo\n"},
                      AppendCase{"PlainBesideAliasSameTerm", "x => Foo\n", "Foo", true, "x => Foo\nFoo\n"},
                      AppendCase{"EmptyAliasIsPlainLine", "Bar\n", "=> Foo", true, "Bar\n=> Foo\n"},
                      AppendCase{"DuplicatePlain", "Foo\nBar\n", "Foo", false, "Foo\nBar\n"},
                      AppendCase{"DuplicatePlainCanonically", "\u304C\n", "\u304B\u3099", false, "\u304C\n"},
                      AppendCase{"DuplicatePlainViaEmptyAlias", "Foo\n", "=> Foo", false, "Foo\n"},
                      AppendCase{"DuplicateAlias", "x => Foo\n", "x => Bar", false, "x => Foo\n"},
                      AppendCase{"DuplicateAliasCanonically", "\u304C => A\n", "\u304B\u3099 => B", false,
                                 "\u304C => A\n"},
                      // Only the duplicates parsing would drop count: a plain line against plain terms, an
                      // alias against aliases.
                      AppendCase{"PlainSameAsAnAlias", "Foo => Bar\n", "Foo", true, "Foo => Bar\nFoo\n"},
                      AppendCase{"AliasSameAsAPlainTerm", "x\n", "x => Y", true, "x\nx => Y\n"},
                      AppendCase{"CommentedOutIsNoDuplicate", "# Foo\n", "Foo", true, "# Foo\nFoo\n"},
                      AppendCase{"Empty", "Bar\n", "  \n ", false, "Bar\n"},
                      AppendCase{"Comment", "Bar\n", "# Foo", false, "Bar\n"},
                      AppendCase{"LineFeedInside", "Bar\n", "Foo\nBaz", false, "Bar\n"},
                      AppendCase{"LineSeparatorInside", "Bar\n", "Foo\u2028Baz", false, "Bar\n"},
                      AppendCase{"NoTerm", "Bar\n", "x => ", false, "Bar\n"},
                      AppendCase{"InvalidUtf8Input", "Bar\n", "Fo\xff", false, "Bar\n"}),
    [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

TEST_F(DictionaryStoreFileTest, AppendCreatesAMissingFile) {
    DictionaryStore store(dictionaryPath());
    EXPECT_TRUE(store.appendTerm("Foo"));
    EXPECT_EQ(readBytes(dictionaryPath()), DictionaryStore::defaultTemplate + "Foo\n");
}

TEST_F(DictionaryStoreFileTest, AppendRefusesAFullDictionary) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "t" + std::to_string(i) + "\n";
    }
    writeBytes(dictionaryPath(), text);
    DictionaryStore store(dictionaryPath());
    EXPECT_FALSE(store.appendTerm("new"));
    EXPECT_EQ(readBytes(dictionaryPath()), text);

    writeBytes(dictionaryPath(), text.substr(0, text.rfind("t999")));
    EXPECT_TRUE(store.appendTerm("new"));
    EXPECT_EQ(store.loadEntries().size(), DictionaryStore::maxTerms);
}

TEST_F(DictionaryStoreFileTest, AppendInvalidatesTheCache) {
    writeBytes(dictionaryPath(), "Foo\n");
    DictionaryStore store(dictionaryPath());
    store.loadEntries();
    ASSERT_TRUE(store.appendTerm("Bar"));
    EXPECT_EQ(store.loadEntries(), (std::vector<DictionaryEntry>{plain("Foo"), plain("Bar")}));
}

// ---- Fingerprint --------------------------------------------------------------------------------

TEST_F(DictionaryStoreFileTest, FingerprintDescribesTheFile) {
    writeBytes(dictionaryPath(), "abc");
    struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dictionaryPath().c_str(), times, 0), 0);
    struct stat info {};
    ASSERT_EQ(::stat(dictionaryPath().c_str(), &info), 0);

    DictionaryStore store(dictionaryPath());
    auto fingerprint = store.currentFileFingerprint();
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_EQ(fingerprint->inode, static_cast<std::uint64_t>(info.st_ino));
    EXPECT_EQ(fingerprint->size, 3U);
    EXPECT_EQ(fingerprint->modificationDate,
              FileTime(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(987654321)));
    EXPECT_EQ(fingerprint->contentSHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(store.currentFileFingerprint(), fingerprint);

    // Only the sub-second part differs: still another fingerprint.
    times[1].tv_nsec = 987654322;
    ASSERT_EQ(::utimensat(AT_FDCWD, dictionaryPath().c_str(), times, 0), 0);
    EXPECT_NE(store.currentFileFingerprint(), fingerprint);
}

TEST_F(DictionaryStoreFileTest, FingerprintOfADeletedFileIsAbsent) {
    DictionaryStore store(dictionaryPath());
    store.ensureDefaultFileExists();
    ASSERT_TRUE(store.currentFileFingerprint().has_value());
    fs::remove(dictionaryPath());
    EXPECT_EQ(store.currentFileFingerprint(), std::nullopt);
    // Asking for a fingerprint does not create the file.
    EXPECT_FALSE(fs::exists(dictionaryPath()));
}

TEST(FileFingerprintTest, AbsentFieldsEqualOnlyAbsentFields) {
    FileFingerprint a{std::nullopt, std::nullopt, std::nullopt, sha256Hex("x")};
    FileFingerprint b = a;
    EXPECT_EQ(a, b);
    b.inode = 0;
    EXPECT_NE(a, b);
    b = a;
    b.size = 0;
    EXPECT_NE(a, b);
    b = a;
    b.modificationDate = FileTime{};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace nupo
