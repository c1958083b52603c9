#include "core/dictionary/dictionary_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/io/atomic_file.h"
#include "core/text/text.h"

namespace nupo {

namespace fs = std::filesystem;

const std::string DictionaryStore::defaultTemplate =
    "# nupo 2 自分の辞書ファイル（最大 1,000 語）\n"
    "# ------------------------------------------------------------\n"
    "# 1行につき1つの単語・固有名詞を書くと、オフライン音声認識や辞書置換・英語モードで優先されます。\n"
    "# 「#」で始まる行と空行は無視されます。\n"
    "#\n"
    "# 【書き方の例】\n"
    "# nupo 2\n"
    "# 渡邊健太\n"
    "# Firefox\n"
    "#\n"
    "# よく起きる誤変換を直したい場合は「誤変換 => 正しい表記」と書けます:\n"
    "# ぬぽ => nupo\n"
    "# ファイアフォックス => Firefox\n";

namespace {

constexpr std::string_view kArrow = "=>";

// Length of the line break starting at `i`, or 0. The breaks are exactly the UTF-8 forms of
// text::CharSet::newlines: U+000A–U+000D, U+0085, U+2028, U+2029.
std::size_t lineBreakLength(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c >= 0x0A && c <= 0x0D) {
        return 1;
    }
    if (c == 0xC2 && i + 1 < s.size() && byte(i + 1) == 0x85) {
        return 2;
    }
    if (c == 0xE2 && i + 2 < s.size() && byte(i + 1) == 0x80 &&
        (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
        return 3;
    }
    return 0;
}

bool containsLineBreak(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (lineBreakLength(s, i) != 0) {
            return true;
        }
    }
    return false;
}

// Whether the first character (grapheme cluster) is "#" on its own; "#️⃣" is not a comment.
bool startsWithHashCharacter(std::string_view line) {
    return !line.empty() && line.front() == '#' && text::isCharacterBoundary(line, 1);
}

// The first "=>" made of whole characters: ">" + U+0338 is "≯", not an arrow.
std::optional<text::ByteRange> findArrow(std::string_view line) {
    std::size_t at = line.find(kArrow);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // Between ASCII neighbours the bytes are whole characters, and no canonical match can lie
    // before the first byte match: skip building the normalized form for the common case.
    std::size_t end = at + kArrow.size();
    bool asciiBefore = at == 0 || static_cast<unsigned char>(line[at - 1]) < 0x80;
    bool asciiAfter = end == line.size() || static_cast<unsigned char>(line[end]) < 0x80;
    if (asciiBefore && asciiAfter) {
        return text::ByteRange{at, end};
    }
    return text::findCanonical(line, kArrow);
}

// Some editors begin UTF-8 files with a byte order mark. It belongs to no line: left in, it
// would turn a leading comment into an entry. The file itself keeps it (nothing is rewritten).
std::string_view withoutByteOrderMark(std::string_view bytes) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    return bytes.substr(0, bom.size()) == bom ? bytes.substr(bom.size()) : bytes;
}

fs::path standardized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    fs::path normal = (error ? path : absolute).lexically_normal();
    // "a/b/" and "a/b" name the same file.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

}  // namespace

// ---- Construction -------------------------------------------------------------------------------

DictionaryStore::DictionaryStore(fs::path fileURL, std::optional<fs::path> legacyMigrationURL)
    : fileURL_(std::move(fileURL)), legacyMigrationURL_(std::move(legacyMigrationURL)) {
    if (legacyMigrationURL_) {
        // The first edition's folder ".../nupo/dictionary.txt" has a sibling from the local
        // edition, ".../nupo-local/dictionary.txt", which is newer and so is tried first.
        const fs::path legacy = standardized(*legacyMigrationURL_);
        if (legacy.filename() == "dictionary.txt" && legacy.parent_path().filename() == "nupo") {
            legacyMigrationURLs_ = {legacy.parent_path().parent_path() / "nupo-local" / "dictionary.txt",
                                    *legacyMigrationURL_};
        } else {
            legacyMigrationURLs_ = {*legacyMigrationURL_};
        }
    }
}

// ---- Parsing ------------------------------------------------------------------------------------

std::vector<DictionaryEntry> DictionaryStore::parse(std::string_view input) {
    const std::string_view contents = withoutByteOrderMark(input);
    std::vector<DictionaryEntry> entries;
    // NFC forms already taken, one set per kind of line: the kinds are deduplicated apart.
    std::unordered_set<std::string> plainTerms;
    std::unordered_set<std::string> aliases;

    auto acceptLine = [&](std::string_view rawLine) {
        std::string_view line = text::trimView(rawLine, text::CharSet::whitespaceAndNewlines);
        if (line.empty() || startsWithHashCharacter(line)) {
            return;
        }
        std::string_view alias;
        std::string_view term = line;
        if (auto arrow = findArrow(line)) {
            alias = text::trimView(line.substr(0, arrow->start));
            term = text::trimView(line.substr(arrow->end));
        }
        if (term.empty()) {
            return;
        }
        if (alias.empty()) {
            if (plainTerms.insert(text::nfc(term)).second) {
                entries.push_back(DictionaryEntry{std::string(term), std::nullopt});
            }
        } else if (aliases.insert(text::nfc(alias)).second) {
            entries.push_back(DictionaryEntry{std::string(term), std::string(alias)});
        }
    };

    std::size_t lineStart = 0;
    std::size_t i = 0;
    while (i < contents.size() && entries.size() < maxTerms) {
        if (std::size_t breakLength = lineBreakLength(contents, i); breakLength != 0) {
            acceptLine(contents.substr(lineStart, i - lineStart));
            i += breakLength;
            lineStart = i;
        } else {
            ++i;
        }
    }
    if (lineStart < contents.size() && entries.size() < maxTerms) {
        acceptLine(contents.substr(lineStart));
    }
    return entries;
}

// ---- File operations ----------------------------------------------------------------------------

void DictionaryStore::ensureDefaultFileExists() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ensureDefaultFileExistsLocked();
}

void DictionaryStore::ensureDefaultFileExistsLocked() {
    if (fs::path folder = fileURL_.parent_path(); !folder.empty()) {
        io::createDirectories(folder);
    }
    // exists() follows links: a dangling link gets its target created below.
    if (fs::exists(fileURL_)) {
        return;
    }
    const fs::path target = standardized(fileURL_);
    for (const fs::path& source : legacyMigrationURLs_) {
        std::error_code error;
        if (standardized(source) == target || !fs::exists(source, error)) {
            continue;
        }
        std::string bytes;
        try {
            bytes = io::readFile(source, maxFileBytes);
        } catch (const std::exception&) {
            continue;
        }
        if (!text::isValidUtf8(bytes)) {
            continue;
        }
        io::writeFileAtomically(fileURL_, bytes);
        migratedFromLegacy_ = true;
        return;
    }
    io::writeFileAtomically(fileURL_, defaultTemplate);
}

std::string DictionaryStore::readValidatedLocked() {
    std::string bytes = io::readFile(fileURL_, maxFileBytes);
    text::requireValidUtf8(bytes, fileURL_.string());
    return bytes;
}

std::string DictionaryStore::readRawText() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ensureDefaultFileExistsLocked();
    return readValidatedLocked();
}

void DictionaryStore::saveRawText(std::string_view contents) {
    // A file that is not UTF-8 could not be loaded again: refuse it before touching the disk.
    text::requireValidUtf8(contents, "保存するテキスト");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    saveRawTextLocked(contents);
}

void DictionaryStore::saveRawTextLocked(std::string_view contents) {
    if (fs::path folder = fileURL_.parent_path(); !folder.empty()) {
        io::createDirectories(folder);
    }
    io::writeFileAtomically(fileURL_, contents);
    ++cacheGeneration_;
    cachedGeneration_.reset();
    cachedFileFingerprint_.reset();
    cachedEntries_.reset();
}

std::vector<DictionaryEntry> DictionaryStore::loadEntries() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ensureDefaultFileExistsLocked();
    // One read serves both the cache test and the parse, so the cached fingerprint always
    // describes exactly the bytes that were parsed.
    FileSnapshot snapshot = readFileSnapshot(fileURL_, maxFileBytes);
    FileFingerprint fingerprint = snapshot.fingerprint();
    if (cachedEntries_ && cachedGeneration_ == cacheGeneration_ && cachedFileFingerprint_ == fingerprint) {
        return *cachedEntries_;
    }
    text::requireValidUtf8(snapshot.bytes, fileURL_.string());
    std::vector<DictionaryEntry> entries = parse(snapshot.bytes);
    ++parseCount_;
    cachedGeneration_ = cacheGeneration_;
    cachedFileFingerprint_ = std::move(fingerprint);
    cachedEntries_ = entries;
    return entries;
}

bool DictionaryStore::appendTerm(std::string_view input) {
    if (!text::isValidUtf8(input)) {
        return false;
    }
    std::string_view line = text::trimView(input, text::CharSet::whitespaceAndNewlines);
    if (line.empty() || startsWithHashCharacter(line) || containsLineBreak(line)) {
        return false;
    }
    std::vector<DictionaryEntry> parsed = parse(line);
    if (parsed.empty()) {
        return false;
    }
    const DictionaryEntry& candidate = parsed.front();

    std::lock_guard<std::recursive_mutex> guard(lock_);
    ensureDefaultFileExistsLocked();
    std::string contents = readValidatedLocked();
    std::vector<DictionaryEntry> existing = parse(contents);
    if (existing.size() >= maxTerms) {
        return false;
    }
    for (const DictionaryEntry& entry : existing) {
        bool duplicate = candidate.alias
                             ? entry.alias && text::canonicallyEqual(*entry.alias, *candidate.alias)
                             : !entry.alias && text::canonicallyEqual(entry.term, candidate.term);
        if (duplicate) {
            return false;
        }
    }
    if (!contents.empty() && contents.back() != '\n') {
        contents.push_back('\n');
    }
    contents.append(line);
    contents.push_back('\n');
    saveRawTextLocked(contents);
    return true;
}

std::optional<FileFingerprint> DictionaryStore::currentFileFingerprint() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    try {
        return readFileSnapshot(fileURL_, maxFileBytes).fingerprint();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool DictionaryStore::migratedFromLegacy() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return migratedFromLegacy_;
}

std::uint64_t DictionaryStore::cacheGeneration() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return cacheGeneration_;
}

std::uint64_t DictionaryStore::parseCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return parseCount_;
}

}  // namespace nupo
