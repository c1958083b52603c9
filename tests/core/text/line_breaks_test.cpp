#include "core/text/line_breaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nupo::text {
namespace {

// The pieces written as the text with "|" at a phrase break, "¦" inside a phrase, "·" inside a
// name and "⏎" where the line must end.
std::string marked(std::string_view text) {
    std::string out;
    const std::vector<LinePiece> pieces = linePieces(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        out += pieces[i].text;
        if (i + 1 == pieces.size()) break;
        switch (pieces[i].breakAfter) {
            case LineBreakKind::phrase: out += "|"; break;
            case LineBreakKind::inPhrase: out += "¦"; break;
            case LineBreakKind::inName: out += "·"; break;
            case LineBreakKind::mandatory: out += "⏎"; break;
        }
    }
    return out;
}

TEST(LinePieces, RanksEveryPlaceALineMayBreak) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"hiragana meeting kanji ends a phrase; kanji pairs are inside one", "音声が検出されませんでした",
         "音¦声¦が|検¦出¦さ¦れ¦ま¦せ¦ん¦で¦し¦た"},
        {"no break before a small kana, ー, 。 or a closing bracket, a break after them",
         "マイクを許可しました。もう一度（メニュー）",
         "マ¦イ¦ク¦を|許¦可¦し¦ま¦し¦た。|も¦う|一¦度|（メ¦ニュー）"},
        {"spaces end a phrase and stay with the word before; English words break only after a hyphen",
         "whisper-server が見つかりません", "whisper-¦server |が|見¦つ¦か¦り¦ま¦せ¦ん"},
        {"a particle stays with the quoted words before it", "「権限」から", "「権¦限」¦か¦ら"},
        {"a web address is one name up to the first non-ASCII character",
         "サーバー（http://127.0.0.1:8080/v1）に", "サー¦バー|（http://·127.0.0.1:8080/·v1）¦に"},
        {"so is a path in the home folder", "辞書ファイル: ~/.local/share/nupo-2/dictionary.txt を",
         "辞¦書¦ファ¦イ¦ル: |~/.local/·share/·nupo-2/·dictionary.txt |を"},
        {"a path after a space may start a line although the rules never break before a slash",
         "開けません: /home/mika/dictionary.txt", "開¦け¦ま¦せ¦ん: |/·home/·mika/·dictionary.txt"},
        {"the polite お stays with its word", "もう一度お試しください", "も¦う|一¦度¦お¦試¦し¦く¦だ¦さ¦い"},
        {"a line break in the text ends the line", "一行目\n二行目", "一¦行¦目\n⏎二¦行¦目"},
        {"a lone slash between words is no path", "離すと入力 / Escで中止", "離¦す¦と|入¦力 / |Esc¦で|中¦止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked(c.text), c.expected);
    }
}

TEST(LinePieces, JoinedGiveTheTextBack) {
    for (const char* text : {"", "a", "音声", "http://localhost:8080", "  二つの  空白  "}) {
        std::string joined;
        for (const LinePiece& piece : linePieces(text)) joined += piece.text;
        EXPECT_EQ(joined, text);
    }
    EXPECT_TRUE(linePieces("").empty());
}

}  // namespace
}  // namespace nupo::text
