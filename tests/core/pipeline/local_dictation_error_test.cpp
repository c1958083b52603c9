#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pipeline/local_dictation_error.h"

namespace nupo {
namespace {

using E = LocalDictationError;

TEST(LocalDictationError, Messages) {
    struct Case {
        E error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {E::speechModelNotInstalled("日本語"),
         "日本語のオフライン音声認識モデルが未導入です。設定画面の「権限・AI "
         "状態」からダウンロードしてください。"},
        {E::speechRecognitionFailed(""), "音声の文字起こしに失敗しました。"},
        {E::speechRecognitionFailed("音声認識結果を取得できませんでした"),
         "音声の文字起こしに失敗しました（音声認識結果を取得できませんでした）。"},
        {E::languageModelUnavailable(""), ""},
        {E::languageModelUnavailable("ローカル AI を利用できません。"), "ローカル AI を利用できません。"},
        {E::polishingFailed(""), "内蔵 AI での文章整形に失敗しました。"},
        {E::polishingFailed("応答を取得できませんでした"),
         "内蔵 AI での文章整形に失敗しました（応答を取得できませんでした）。"},
        {E::englishTranslationFailed(""), "英語モードの変換に失敗しました。"},
        {E::englishTranslationFailed("空の応答が返されました"),
         "英語モードの変換に失敗しました（空の応答が返されました）。"},
        {E::timedOut(""), "処理が時間内に完了しませんでした。"},
        {E::timedOut("文字起こしが時間内に完了しませんでした"), "文字起こしが時間内に完了しませんでした"},
        {E::emptyTranscript(), "音声が聞き取れませんでした。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.message);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(std::string(c.error.what()), c.message);
    }
}

TEST(LocalDictationError, EqualWhenCaseAndPayloadAreEqual) {
    EXPECT_EQ(E::timedOut("x"), E::timedOut("x"));
    EXPECT_NE(E::timedOut("x"), E::timedOut("y"));
    // Same text, different case.
    EXPECT_NE(E::polishingFailed("x"), E::englishTranslationFailed("x"));
    EXPECT_EQ(E::emptyTranscript(), E::emptyTranscript());
    EXPECT_TRUE(E::timedOut("").is<E::TimedOut>());
    EXPECT_FALSE(E::timedOut("").is<E::EmptyTranscript>());
}

}  // namespace
}  // namespace nupo
