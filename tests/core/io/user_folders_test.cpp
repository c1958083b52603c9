#include "core/io/user_folders.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace nupo {
namespace {

namespace fs = std::filesystem;

UserFolders foldersFrom(const std::map<std::string, std::string>& variables) {
    return UserFolders::fromEnvironment([&](const char* name) -> const char* {
        auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    });
}

TEST(UserFoldersTest, XdgFoldersFollowTheBaseDirectoryRules) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> variables;
        fs::path config;
        fs::path data;
        fs::path temporary;
    };
    const std::vector<Row> rows = {
        {"all set",
         {{"HOME", "/home/u"},
          {"XDG_CONFIG_HOME", "/x/conf"},
          {"XDG_DATA_HOME", "/x/data"},
          {"TMPDIR", "/x/tmp"}},
         "/x/conf",
         "/x/data",
         "/x/tmp"},
        {"only HOME", {{"HOME", "/home/u"}}, "/home/u/.config", "/home/u/.local/share", "/tmp"},
        {"empty values",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"TMPDIR", ""}},
         "/home/u/.config",
         "/home/u/.local/share",
         "/tmp"},
        {"relative XDG values are ignored",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", "data"}},
         "/home/u/.config",
         "/home/u/.local/share",
         "/tmp"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UserFolders folders = foldersFrom(row.variables);
        EXPECT_EQ(folders.configHome, row.config);
        EXPECT_EQ(folders.dataHome, row.data);
        EXPECT_EQ(folders.temporaryDirectory, row.temporary);
    }
}

TEST(UserFoldersTest, WithoutHomeThePasswordDatabaseGivesAnAbsoluteFolder) {
    for (const auto& variables : {std::map<std::string, std::string>{}, {{"HOME", ""}}}) {
        const UserFolders folders = foldersFrom(variables);
        EXPECT_TRUE(folders.home.is_absolute());
        EXPECT_TRUE(folders.configHome.is_absolute());
        EXPECT_TRUE(folders.dataHome.is_absolute());
    }
}

TEST(UserFoldersTest, OurFilesLiveInOurOwnFolders) {
    const UserFolders folders = foldersFrom({{"HOME", "/home/u"}});
    EXPECT_EQ(folders.settingsFolder(), "/home/u/.config/nupo-2/defaults");
    EXPECT_EQ(folders.dictionaryFile(), "/home/u/.local/share/nupo-2/dictionary.txt");
    EXPECT_EQ(folders.legacyNupoDictionaryFile(), "/home/u/.local/share/nupo/dictionary.txt");
    EXPECT_EQ(folders.legacyNupoLocalDictionaryFile(), "/home/u/.local/share/nupo-local/dictionary.txt");
    EXPECT_EQ(folders.modelsFolder(), "/home/u/.local/share/nupo-2/models");
    EXPECT_EQ(folders.autostartFolder(), "/home/u/.config/autostart");
}

}  // namespace
}  // namespace nupo
