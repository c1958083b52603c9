#include "core/text/character_cursor.h"

#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>

namespace nupo::text {
namespace {

// Creating a character iterator goes through ICU's service registry; cloning a prototype is
// several times cheaper, and clone() only reads the prototype.
const icu::BreakIterator* prototype() {
    static const icu::BreakIterator* const shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::BreakIterator* created =
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            delete created;
            return static_cast<icu::BreakIterator*>(nullptr);
        }
        return created;
    }();
    return shared;
}

}  // namespace

CharacterCursor::CharacterCursor(const icu::UnicodeString& text) {
    const icu::BreakIterator* source = prototype();
    if (source == nullptr) {
        throw std::runtime_error("ICU character break iterator unavailable");
    }
    iterator_.reset(source->clone());
    if (!iterator_) {
        throw std::bad_alloc();
    }
    setText(text);
}

CharacterCursor::~CharacterCursor() = default;
CharacterCursor::CharacterCursor(CharacterCursor&&) noexcept = default;
CharacterCursor& CharacterCursor::operator=(CharacterCursor&&) noexcept = default;

void CharacterCursor::setText(const icu::UnicodeString& text) {
    iterator_->setText(text);
    length_ = text.length();
}

bool CharacterCursor::isBoundary(int32_t offset) {
    if (offset < 0 || offset > length_) {
        return false;
    }
    if (offset == 0 || offset == length_) {
        return true;
    }
    return iterator_->isBoundary(offset) != 0;
}

int32_t CharacterCursor::following(int32_t offset) {
    if (offset >= length_) {
        return length_;
    }
    if (offset < 0) {
        return 0;
    }
    const int32_t next = iterator_->following(offset);
    return next == icu::BreakIterator::DONE ? length_ : next;
}

int32_t CharacterCursor::preceding(int32_t offset) {
    if (offset <= 0) {
        return 0;
    }
    if (offset > length_) {
        return length_;
    }
    const int32_t previous = iterator_->preceding(offset);
    return previous == icu::BreakIterator::DONE ? 0 : previous;
}

}  // namespace nupo::text
