#pragma once
// The user's dictionary file: where it lives, its syntax, creation and migration, the cache
// of parsed entries, saving and appending. Safe to call from any thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary_entry.h"
#include "core/dictionary/dictionary_matching.h"
#include "core/dictionary/file_fingerprint.h"

namespace nupo {

class DictionaryStore : public DictionaryMatching {
public:
    using FileFingerprint = nupo::FileFingerprint;

    static constexpr std::size_t maxTerms = 1000;
    // A thousand entries with generous comments take a few hundred KB; a file beyond this is
    // refused (io::ReadRefusedError) instead of filling memory and the editor.
    static constexpr std::size_t maxFileBytes = 2 * 1024 * 1024;
    static const std::string defaultTemplate;

    // Migration sources are derived from `legacyMigrationURL`: when it is the first edition's
    // ".../nupo/dictionary.txt", the local edition's ".../nupo-local/dictionary.txt" beside it
    // is tried before it (UserFolders names both).
    explicit DictionaryStore(std::filesystem::path fileURL,
                             std::optional<std::filesystem::path> legacyMigrationURL = std::nullopt);

    DictionaryStore(const DictionaryStore&) = delete;
    DictionaryStore& operator=(const DictionaryStore&) = delete;

    const std::filesystem::path& fileURL() const noexcept { return fileURL_; }
    const std::optional<std::filesystem::path>& legacyMigrationURL() const noexcept {
        return legacyMigrationURL_;
    }
    const std::vector<std::filesystem::path>& legacyMigrationURLs() const noexcept {
        return legacyMigrationURLs_;
    }

    // Creates the folder and the file (migrated or from the template) when missing.
    // Throws std::system_error carrying the OS error.
    void ensureDefaultFileExists();
    // The whole file; throws text::InvalidUtf8Error when it is not UTF-8.
    std::string readRawText();
    // Replaces the file atomically with `text`, unchanged. The file's permissions are kept, and
    // a symbolic link is kept pointing at the replaced file.
    void saveRawText(std::string_view contents);
    // Parsed entries; parses only when the file or the store changed since the last call.
    std::vector<DictionaryEntry> loadEntries();
    // Adds one line; false when it is empty, a comment, several lines, has no term, is a
    // duplicate or the dictionary is full.
    bool appendTerm(std::string_view term);
    // Fingerprint of the file now, or nullopt when it cannot be read.
    std::optional<FileFingerprint> currentFileFingerprint();
    bool migratedFromLegacy() const;

    // Incremented by every successful save through this store.
    std::uint64_t cacheGeneration() const;
    // How many times loadEntries() has parsed the file (cache misses).
    std::uint64_t parseCount() const;

    // Entries of a dictionary text (a leading byte order mark is skipped). Touches no file and
    // no lock.
    static std::vector<DictionaryEntry> parse(std::string_view contents);

private:
    void ensureDefaultFileExistsLocked();
    void saveRawTextLocked(std::string_view contents);
    std::string readValidatedLocked();

    std::filesystem::path fileURL_;
    std::optional<std::filesystem::path> legacyMigrationURL_;
    std::vector<std::filesystem::path> legacyMigrationURLs_;
    mutable std::recursive_mutex lock_;
    std::uint64_t cacheGeneration_ = 0;
    std::optional<std::uint64_t> cachedGeneration_;
    std::optional<FileFingerprint> cachedFileFingerprint_;
    std::optional<std::vector<DictionaryEntry>> cachedEntries_;
    bool migratedFromLegacy_ = false;
    std::uint64_t parseCount_ = 0;
};

}  // namespace nupo
