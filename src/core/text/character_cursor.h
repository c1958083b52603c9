#pragma once
// Character (extended grapheme cluster) navigation over a UTF-16 text that the caller edits in
// place: re-reading the text after an edit costs nothing, unlike recomputing every boundary.

#include <cstdint>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace nupo::text {

class CharacterCursor {
public:
    // The text is referenced, not copied: call setText again after every change to it.
    explicit CharacterCursor(const icu::UnicodeString& text);
    ~CharacterCursor();
    CharacterCursor(CharacterCursor&&) noexcept;
    CharacterCursor& operator=(CharacterCursor&&) noexcept;
    CharacterCursor(const CharacterCursor&) = delete;
    CharacterCursor& operator=(const CharacterCursor&) = delete;

    void setText(const icu::UnicodeString& text);

    // 0 and the length are boundaries; offsets outside the text are not.
    bool isBoundary(int32_t offset);
    // The first boundary after `offset` (the length when there is none).
    int32_t following(int32_t offset);
    // The last boundary before `offset` (0 when there is none).
    int32_t preceding(int32_t offset);

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
    int32_t length_ = 0;
};

}  // namespace nupo::text
