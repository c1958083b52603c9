#include "platform/linux/qt_settings/settings_texts.h"

#include "core/dictionary/dictionary_store.h"

namespace nupo::settings_text {

std::string otherEditionGeneralWarning(TriggerKey key) {
    if (key == TriggerKey::rightCommand) {
        return "Google 版の nupo が起動中です。競合防止のため nupo 2 の録音を一時停止しています（Google "
               "版は引き続き" +
               std::string(shortName(TriggerKey::rightCommand)) +
               " に反応するため、終了するか録音キーを分けてください）。";
    }
    return "Google 版の nupo が起動中です。同時録音を防ぐため、Google 版とは別の録音キーでお使いください。";
}

std::string englishModeLine(TriggerKey key) {
    return "英語モード: Shift + " + std::string(shortName(key)) +
           " を押しながら話すと、ローカル言語モデルが整理された英文にして入力します。";
}

std::string polishExplanation(TriggerKey key) {
    return "オンにすると「ああ」「うん」「えーと」などの不要な言葉だけを自動で削除し、元の言い回しや語尾は一"
           "切変えずに"
           "残します。オフにすると話したままをそのまま文字化します。パネルのアイコンからもワンクリックで切り"
           "替えられます"
           "（英語モード「Shift + " +
           std::string(shortName(key)) + "」では英文変換のためローカル言語モデルを使用します）。";
}

std::string entryCountLine(std::size_t count) {
    return "登録語数: " + std::to_string(count) + " / " + std::to_string(DictionaryStore::maxTerms) + " 語";
}

std::string savedAtLine(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    const bool inHome = home.size() > 1 && path.size() > home.size() && path.substr(0, home.size()) == home &&
                        path[home.size()] == '/';
    return "保存先: " + (inHome ? "~" + std::string(path.substr(home.size())) : std::string(path));
}

std::string detectedServerLine(const LanguageModelServer& server) {
    constexpr std::size_t namedModels = 2;
    std::string line = server.url;
    if (server.models.empty()) {
        line += " — モデルなし";
    } else {
        line += " — ";
        for (std::size_t i = 0; i < server.models.size() && i < namedModels; ++i) {
            if (i > 0) line += "、";
            line += server.models[i];
        }
        if (server.models.size() > namedModels) {
            line += " ほか " + std::to_string(server.models.size() - namedModels) + " 件";
        }
    }
    if (!server.availability.isAvailable() && !server.availability.reason.empty()) {
        line += "（" + server.availability.reason + "）";
    }
    return line;
}

}  // namespace nupo::settings_text
