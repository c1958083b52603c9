// The managed server's models as the model manager has them.

#include "engines/whisper_server/model_manager_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/io/digest.h"
#include "platform/fake/fake_http_download.h"
#include "platform/linux/gstreamer/support/recordings.h"

namespace nupo {
namespace {

using namespace nupo::testing;
using ::testing::ElementsAre;

class ModelManagerSourceTest : public ::testing::Test {
protected:
    ModelManagerSourceTest() {
        http.serve("https://models.test/ggml-tiny.bin", tiny);
        http.serve("https://models.test/ggml-tiny.en.bin", tinyEnglish);
        http.timing.chunkBytes = 4;
    }

    SpeechModelCatalogue catalogue() const {
        return SpeechModelCatalogue(
            {SpeechModelEntry{"tiny.en", 1, sha1Hex(tinyEnglish), "https://models.test/ggml-tiny.en.bin",
                              false, true},
             SpeechModelEntry{"tiny", 1, sha1Hex(tiny), "https://models.test/ggml-tiny.bin", true, true}},
            "tiny", "tiny.en");
    }

    void install(WhisperModelSource& source, const std::string& code,
                 std::vector<double>* fractions = nullptr) {
        SpeechModelInstallObserver observer;
        if (fractions)
            observer = [fractions](const SpeechModelInstallProgress& p) {
                fractions->push_back(p.fraction());
            };
        executor.runUntilComplete(source.install(SpeechLanguage{code}, observer));
    }

    const std::string tiny = "multilingual model bytes";
    const std::string tinyEnglish = "english model bytes";
    TemporaryFolder folder;
    ManualExecutor executor;
    fake::FakeHttpDownload http;
    WorkerPool workers;
    ModelManager manager{executor, http, folder.path() / "models", workers, catalogue()};
};

TEST_F(ModelManagerSourceTest, NothingToServeUntilAModelIsInstalled) {
    WhisperModelSource source = whisperModelsFrom(manager);
    EXPECT_EQ(source.modelFile(), std::nullopt);
    EXPECT_TRUE(source.canInstall(SpeechLanguage{"ja"}));
    EXPECT_TRUE(source.canInstall(SpeechLanguage{"en"}));
    EXPECT_FALSE(source.canInstall(SpeechLanguage{"fr"}));
}

TEST_F(ModelManagerSourceTest, InstallingALanguageInstallsItsRecommendationWithProgress) {
    WhisperModelSource source = whisperModelsFrom(manager);
    std::vector<double> fractions;
    install(source, "en", &fractions);
    EXPECT_EQ(source.modelFile(), folder.path() / "models" / "ggml-tiny.en.bin");
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);

    // The multilingual model, once there, is the one served.
    install(source, "ja");
    EXPECT_EQ(source.modelFile(), folder.path() / "models" / "ggml-tiny.bin");
}

TEST_F(ModelManagerSourceTest, ALanguageWithoutAModelIsAClearFailure) {
    WhisperModelSource source = whisperModelsFrom(manager);
    EXPECT_THROW(install(source, "fr"), ModelError);
}

}  // namespace
}  // namespace nupo
