#pragma once
// Where a message may break across lines on screen. ICU's line-breaking rules say where a
// break is allowed at all (never before 。 or a small kana, never inside an English word); on
// top of them each place is ranked, so that a wrapper breaks Japanese between phrases the way
// a person would and keeps web addresses and file paths in one piece.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nupo::text {

enum class LineBreakKind : std::uint8_t {
    // After a space or punctuation, before an opening bracket, or where a run of hiragana (a
    // particle, an inflection) meets the next word.
    phrase,
    // Allowed by the rules but inside a phrase: between two kanji, say.
    inPhrase,
    // Inside a web address or a file path: only for one that is wider than the whole line.
    inName,
    // After a line break in the text itself: the line ends here.
    mandatory,
};

// One stretch between two places a line may break.
struct LinePiece {
    std::string text;
    // How good a break after this piece is (the last piece: phrase, the text ends there).
    LineBreakKind breakAfter = LineBreakKind::phrase;
    bool operator==(const LinePiece&) const = default;
};

// `text` cut at every place a line may break; the pieces joined give `text` back. Spaces stay
// at the end of the piece before them.
std::vector<LinePiece> linePieces(std::string_view text);

}  // namespace nupo::text
