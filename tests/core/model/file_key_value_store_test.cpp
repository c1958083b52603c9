#include "core/model/file_key_value_store.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/io/atomic_file.h"
#include "core/model/app_settings.h"
#include "core/model/engine_settings.h"

namespace nupo {
namespace {

namespace fs = std::filesystem;

class FileKeyValueStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nupo-kv-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "config" / "nupo-2" / "defaults";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
    // Every entry below the test root, relative to it.
    std::set<std::string> everything() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            names.insert(fs::relative(entry.path(), root_).string());
        }
        return names;
    }

    fs::path root_;
    fs::path folder_;
};

TEST_F(FileKeyValueStoreTest, MissingFolderReadsAsEmptyAndIsNotCreatedByReads) {
    FileKeyValueStore store(folder_);
    EXPECT_EQ(store.data("dev.nupo2.app.settings"), std::nullopt);
    EXPECT_NO_THROW(store.removeData("dev.nupo2.app.settings"));
    EXPECT_FALSE(fs::exists(root_ / "config"));
}

TEST_F(FileKeyValueStoreTest, FirstWriteCreatesPrivateFolderAndFile) {
    FileKeyValueStore store(folder_);
    store.setData("dev.nupo2.app.settings", std::string("{\"a\":1}\0x", 9));
    EXPECT_EQ(store.data("dev.nupo2.app.settings"), std::string("{\"a\":1}\0x", 9));
    fs::path file = folder_ / "dev.nupo2.app.settings";
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(modeOf(file), 0600u);
    for (const fs::path& dir : {root_ / "config", root_ / "config" / "nupo-2", folder_}) {
        EXPECT_EQ(modeOf(dir), 0700u) << dir;
    }
}

TEST_F(FileKeyValueStoreTest, OverwriteAndRemove) {
    FileKeyValueStore store(folder_);
    store.setData("k", "one");
    store.setData("k", "two");
    EXPECT_EQ(store.data("k"), "two");
    store.setData("other", "");
    EXPECT_EQ(store.data("other"), "");
    store.removeData("k");
    EXPECT_EQ(store.data("k"), std::nullopt);
    EXPECT_EQ(store.data("other"), "");
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FileKeyValueStoreTest, FileNamesForKeys) {
    struct Row {
        std::string key;
        std::string name;
    };
    const std::vector<Row> rows = {
        {"dev.nupo2.app.settings", "dev.nupo2.app.settings"},
        {"A-z_0.9", "A-z_0.9"},
        {"", "%"},
        {".", "%2E"},
        {"..", "%2E."},
        {"../x", "%2E.%2Fx"},
        {"a/b", "a%2Fb"},
        {"/etc/passwd", "%2Fetc%2Fpasswd"},
        {"%", "%25"},
        {"%2F", "%252F"},
        {"a b", "a%20b"},
        {std::string("a\0b", 3), "a%00b"},
        {"設定", "%E8%A8%AD%E5%AE%9A"},
        {"x.", "x."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileKeyValueStore::fileNameForKey(row.key), row.name);
    }
}

TEST_F(FileKeyValueStoreTest, HostileKeysStayInsideTheFolderAndApart) {
    // Bait outside the folder that a path-escaping key would hit.
    fs::create_directories(folder_);
    std::ofstream(folder_.parent_path() / "x") << "outside";

    FileKeyValueStore store(folder_);
    const std::vector<std::string> keys = {
        "",
        ".",
        "..",
        "../x",
        "./x",
        "x",
        "a/b",
        "/abs",
        "..%2Fx",
        "%2E.%2Fx",
        "%",
        "%25",
        std::string("nul\0byte", 8),
        std::string("nul", 3),
        "\xff\xfe",
        "a\nb",
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.data(keys[i]), std::nullopt);
        store.setData(keys[i], "value " + std::to_string(i));
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.data(keys[i]), "value " + std::to_string(i));
    }
    // One plain file per key directly in the folder, and nothing else changed.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
        ++files;
    }
    EXPECT_EQ(files, keys.size());
    std::ifstream bait(folder_.parent_path() / "x");
    std::string content((std::istreambuf_iterator<char>(bait)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "outside");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.parent_path()), fs::directory_iterator()), 2);
}

TEST_F(FileKeyValueStoreTest, ReadFailureOtherThanMissingIsReported) {
    FileKeyValueStore store(folder_);
    store.setData("k", "v");
    const std::string tooLong(300, 'k');
    EXPECT_THROW(store.data(tooLong), std::system_error);
    EXPECT_THROW(store.setData(tooLong, "v"), std::system_error);

    fs::create_directories(folder_ / "dev.nupo2.app.settings");  // a folder where a file belongs
    EXPECT_THROW(store.data("dev.nupo2.app.settings"), std::system_error);

    // The whole store folder is a regular file.
    fs::remove_all(folder_);
    std::ofstream(folder_) << "not a folder";
    EXPECT_THROW(store.data("k"), std::system_error);
    EXPECT_THROW(store.setData("k", "v"), std::system_error);
}

TEST_F(FileKeyValueStoreTest, SettingsMigrateThroughTheFileStore) {
    FileKeyValueStore store(folder_);
    const std::string legacy = R"({"languagePreset" : "english"})";
    store.setData(AppSettings::legacyStorageKey, legacy);
    AppSettings loaded = AppSettings::load(store);
    EXPECT_EQ(loaded.languagePreset, LanguagePreset::english);
    EXPECT_EQ(store.data(AppSettings::storageKey), legacy);
    EXPECT_EQ(modeOf(folder_ / "dev.nupo2.app.settings"), 0600u);
}

TEST_F(FileKeyValueStoreTest, SettingsDocumentThatCannotBeUsedIsKeptBesideTheNewOne) {
    const auto noon = std::chrono::system_clock::from_time_t(1797595200);  // 2026-12-18 12:00 UTC
    const fs::path current = folder_ / "dev.nupo2.app.settings";
    const fs::path aside = folder_ / "dev.nupo2.app.settings.unreadable-20261218T120000Z";
    FileKeyValueStore store(folder_);

    // Garbage bytes: kept aside, and a later save writes a fresh document next to them.
    store.setData(AppSettings::storageKey, "\x01 not settings");
    SettingsLoadReport report = AppSettings::loadReporting(store, noon);
    ASSERT_TRUE(report.problem.has_value());
    EXPECT_EQ(report.problem->keptUnder, aside.filename().string());
    AppSettings{}.save(store);
    EXPECT_EQ(io::readFile(aside), "\x01 not settings");
    EXPECT_TRUE(AppSettings::decode(io::readFile(current)).has_value());
    fs::remove(aside);

    // A folder where the document belongs (it cannot be read at all) moves aside whole, and the
    // legacy document can then migrate.
    fs::remove(current);
    fs::create_directories(current / "inside");
    store.setData(AppSettings::legacyStorageKey, R"({"languagePreset":"english"})");
    report = AppSettings::loadReporting(store, noon);
    EXPECT_EQ(report.settings.languagePreset, LanguagePreset::english);
    ASSERT_TRUE(report.problem.has_value());
    EXPECT_TRUE(fs::exists(aside / "inside"));
    EXPECT_EQ(store.data(AppSettings::storageKey), R"({"languagePreset":"english"})");
}

TEST_F(FileKeyValueStoreTest, SettingsUnderAFolderThatIsARegularFileAreReportedAndNothingIsWritten) {
    fs::create_directories(folder_.parent_path());
    std::ofstream(folder_) << "not a folder";
    FileKeyValueStore store(folder_);
    const SettingsLoadReport report = AppSettings::loadReporting(store);
    EXPECT_EQ(report.settings, AppSettings{});
    ASSERT_TRUE(report.problem.has_value());
    EXPECT_EQ(report.problem->keptUnder, std::nullopt);
    AppSettings{}.save(store);
    EXPECT_EQ(io::readFile(folder_), "not a folder");
}

// What can stand where a document belongs and must not be read: each is refused at once, put
// aside under the usual name and reported, for the user's settings and the engines' alike.
TEST_F(FileKeyValueStoreTest, DocumentsThatAreNotRegularFilesOrTooLargeAreRefusedAndKeptAside) {
    const auto noon = std::chrono::system_clock::from_time_t(1797595200);  // 2026-12-18 12:00 UTC
    struct Document {
        std::string key;
        std::function<bool(KeyValueStore&)> loadReportsProblem;
    };
    const std::vector<Document> documents = {
        {std::string(AppSettings::storageKey),
         [noon](KeyValueStore& store) {
             return AppSettings::loadReporting(store, noon).problem.has_value();
         }},
        {std::string(EngineSettings::storageKey),
         [noon](KeyValueStore& store) {
             return EngineSettings::loadReporting(store, noon).problem.has_value();
         }},
    };
    struct Intruder {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Intruder> intruders = {
        {"named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
        {"oversized file",
         [](const fs::path& path) {
             std::ofstream(path) << std::string(FileKeyValueStore::maxValueBytes + 1, ' ') << "{}";
         }},
    };
    for (const auto& document : documents) {
        for (const auto& intruder : intruders) {
            SCOPED_TRACE(document.key + " as " + intruder.name);
            fs::remove_all(root_);
            fs::create_directories(folder_);
            const fs::path current = folder_ / document.key;
            intruder.make(current);
            FileKeyValueStore store(folder_);

            auto load = std::async(std::launch::async, [&] { return document.loadReportsProblem(store); });
            if (load.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
                ADD_FAILURE() << "the load blocked";
                const int writer = ::open(current.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                load.wait();
                continue;
            }
            EXPECT_TRUE(load.get());
            EXPECT_THROW(store.data(document.key + ".unreadable-20261218T120000Z"), io::ReadRefusedError);
            EXPECT_FALSE(fs::exists(fs::symlink_status(current)));
        }
    }
}

}  // namespace
}  // namespace nupo
