// The engines of a build without speech recognition or a language model.

#include <gtest/gtest.h>

#include "app/language_model/local_model_polisher.h"
#include "app/speech/local_speech_transcriber.h"
#include "core/async/manual_executor.h"
#include "core/pipeline/local_dictation_error.h"
#include "engines/none/null_language_model.h"
#include "engines/none/null_speech_recognizer.h"

namespace nupo {
namespace {

TEST(NullEnginesTest, SpeechSupportsNothing) {
    ManualExecutor executor;
    NullSpeechRecognizer engine;
    LocalSpeechTranscriber transcriber(engine);
    EXPECT_EQ(executor.runUntilComplete(transcriber.checkModelStatus()), SpeechModelStatus{});
    try {
        executor.runUntilComplete(transcriber.transcribe("/tmp/rec.m4a", "ja-JP", {}));
        FAIL() << "expected an error";
    } catch (const LocalDictationError& error) {
        EXPECT_EQ(error, LocalDictationError::speechRecognitionFailed(
                             "言語「ja-JP」はこの PC でサポートされていません"));
    }
    EXPECT_THROW(executor.runUntilComplete(transcriber.downloadModel("en-US")), LocalDictationError);
}

TEST(NullEnginesTest, LanguageModelIsNotEnabled) {
    ManualExecutor executor;
    NullLanguageModel engine;
    LocalModelPolisher polisher(engine);
    EXPECT_EQ(polisher.availability(), LanguageModelAvailability(availability::NotEnabled{}));
    EXPECT_THROW(executor.runUntilComplete(polisher.translateToEnglish("こんにちは", {})),
                 LocalDictationError);
    polisher.prewarmHolder().prewarm();
    EXPECT_FALSE(polisher.prewarmHolder().hasSession());
}

}  // namespace
}  // namespace nupo
