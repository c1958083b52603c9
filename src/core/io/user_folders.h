#pragma once
// Where this user's files live, worked out once from the environment (XDG base directories,
// HOME, TMPDIR) by the program's entry and passed to whatever needs a place. Nothing else reads
// these variables.

#include <filesystem>
#include <functional>
#include <string>

namespace nupo {

struct UserFolders {
    // Looks up one environment variable; nullptr when it is unset.
    using Environment = std::function<const char*(const char*)>;

    std::filesystem::path home;
    // $XDG_CONFIG_HOME, or ~/.config when unset, empty or not absolute.
    std::filesystem::path configHome;
    // $XDG_DATA_HOME, or ~/.local/share under the same rule.
    std::filesystem::path dataHome;
    // $TMPDIR when set and not empty, else /tmp. It is never created by us.
    std::filesystem::path temporaryDirectory;

    // The process environment; HOME falls back to the password database, and to "/" when there
    // is no home at all (so writes fail loudly instead of landing in the working folder).
    static UserFolders fromEnvironment();
    static UserFolders fromEnvironment(const Environment& environment);

    std::filesystem::path settingsFolder() const { return configHome / "nupo-2" / "defaults"; }
    std::filesystem::path dataFolder() const { return dataHome / "nupo-2"; }
    std::filesystem::path dictionaryFile() const { return dataFolder() / "dictionary.txt"; }
    // Earlier editions' dictionaries, migrated from when ours does not exist yet.
    std::filesystem::path legacyNupoDictionaryFile() const { return dataHome / "nupo" / "dictionary.txt"; }
    std::filesystem::path legacyNupoLocalDictionaryFile() const {
        return dataHome / "nupo-local" / "dictionary.txt";
    }
    std::filesystem::path modelsFolder() const { return dataFolder() / "models"; }
    std::filesystem::path autostartFolder() const { return configHome / "autostart"; }

    bool operator==(const UserFolders&) const = default;
};

}  // namespace nupo
