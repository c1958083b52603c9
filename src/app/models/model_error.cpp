#include "app/models/model_error.h"

namespace nupo {

namespace {

std::string joined(std::string_view head, std::string_view detail) {
    std::string text(head);
    text.append(detail);
    return text;
}

}  // namespace

ModelError ModelError::unknownModel(std::string_view name) {
    return ModelError(Kind::unknownModel, joined(joined("「", name), "」という音声モデルはありません。"));
}

ModelError ModelError::unsupportedLanguage(std::string_view localeIdentifier) {
    return ModelError(Kind::unsupportedLanguage,
                      joined(localeIdentifier, " の音声モデルはありません。日本語か英語を選んでください。"));
}

ModelError ModelError::noConnection() {
    return ModelError(
        Kind::noConnection,
        "ネットワークに接続できません。インターネットへの接続を確認して、もう一度お試しください。");
}

ModelError ModelError::secureConnectionFailed() {
    return ModelError(Kind::secureConnectionFailed,
                      "配布元のサーバーと安全に接続できませんでした。時刻の設定とネットワークを確認して、もう"
                      "一度お試しください。");
}

ModelError ModelError::timedOut() {
    return ModelError(
        Kind::timedOut,
        "配布元のサーバーから応答がありません。しばらくしてからもう一度導入すると、続きから再開します。");
}

ModelError ModelError::connectionLost() {
    return ModelError(Kind::connectionLost,
                      "ダウンロード中に接続が切れました。もう一度導入すると、続きから再開します。");
}

ModelError ModelError::httpStatus(int status) {
    if (status == 404) {
        return ModelError(Kind::notFound, "配布元にモデルのファイルが見つかりません (HTTP 404)。");
    }
    return ModelError(Kind::httpStatus, "配布元のサーバーがエラーを返しました (HTTP " +
                                            std::to_string(status) +
                                            ")。しばらくしてから、もう一度お試しください。");
}

ModelError ModelError::badResponse() {
    return ModelError(
        Kind::badResponse,
        "配布元のサーバーから正しくない応答がありました。しばらくしてから、もう一度お試しください。");
}

ModelError ModelError::diskFull(std::uint64_t needed) {
    std::string text = "ディスクの空き容量が足りません。";
    if (needed > 0)
        text += approximateSizeText(needed) + "以上の空きを作ってから、もう一度お試しください。";
    else
        text += "空きを作ってから、もう一度お試しください。";
    return ModelError(Kind::diskFull, std::move(text));
}

ModelError ModelError::writeFailed(std::string_view detail) {
    return ModelError(Kind::writeFailed, joined("モデルを保存できませんでした: ", detail));
}

ModelError ModelError::tooLarge() {
    return ModelError(Kind::tooLarge,
                      "ダウンロードしたファイルがモデルの大きさを超えたため、中止して削除しました。");
}

ModelError ModelError::wrongChecksum() {
    return ModelError(Kind::wrongChecksum,
                      "ダウンロードしたファイルが公開されているチェックサムと一致しないため、削除しました。も"
                      "う一度お試しください。");
}

ModelError ModelError::removeFailed(std::string_view detail) {
    return ModelError(Kind::removeFailed, joined("モデルを削除できませんでした: ", detail));
}

ModelError ModelError::other(std::string_view detail) {
    return ModelError(Kind::other, joined("予期しないエラーが起きました: ", detail));
}

std::string approximateSizeText(std::uint64_t bytes) {
    constexpr std::uint64_t mb = 1000ull * 1000ull;
    constexpr std::uint64_t gb = 1000ull * mb;
    if (bytes < gb) {
        const std::uint64_t whole = bytes == 0 ? 0 : (bytes + mb - 1) / mb;
        return "約 " + std::to_string(whole == 0 ? 1 : whole) + " MB";
    }
    // Tenths of a GB, rounded up.
    const std::uint64_t tenths = (bytes + gb / 10 - 1) / (gb / 10);
    return "約 " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " GB";
}

}  // namespace nupo
