#pragma once
// Why installing or removing a speech model failed, with the sentence the user reads. The
// sentences stand on their own and also read well after the settings window's
// "ダウンロードに失敗しました: ".

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace nupo {

class ModelError : public std::runtime_error {
public:
    enum class Kind {
        unknownModel,         // the name is not in the catalogue
        unsupportedLanguage,  // no model serves the language asked for
        noConnection,
        secureConnectionFailed,
        timedOut,
        connectionLost,  // the partial file is kept; the next try resumes
        notFound,        // HTTP 404
        httpStatus,      // any other failing status
        badResponse,     // an answer that makes no sense
        diskFull,
        writeFailed,
        tooLarge,       // the server sent far more than the model's size; deleted
        wrongChecksum,  // deleted, so the next try starts clean
        removeFailed,
        other,
    };

    ModelError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    const char* message() const noexcept { return what(); }

    static ModelError unknownModel(std::string_view name);
    static ModelError unsupportedLanguage(std::string_view localeIdentifier);
    static ModelError noConnection();
    static ModelError secureConnectionFailed();
    static ModelError timedOut();
    static ModelError connectionLost();
    static ModelError httpStatus(int status);  // notFound for 404
    static ModelError badResponse();
    // `needed`: bytes the download still needs, 0 when unknown.
    static ModelError diskFull(std::uint64_t needed);
    static ModelError writeFailed(std::string_view detail);
    static ModelError tooLarge();
    static ModelError wrongChecksum();
    static ModelError removeFailed(std::string_view detail);
    static ModelError other(std::string_view detail);

private:
    Kind kind_;
};

// What the window shows when the user stopped a download (install() itself throws
// CancellationError, never a message).
inline constexpr std::string_view modelDownloadCancelledMessage =
    "ダウンロードを中止しました。次に導入するときは続きから再開します。";

// "約 574 MB", "約 1.6 GB": decimal units, rounded up, as file managers show sizes.
std::string approximateSizeText(std::uint64_t bytes);

}  // namespace nupo
