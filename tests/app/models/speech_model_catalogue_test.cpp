#include "app/models/speech_model_catalogue.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/models/model_error.h"

namespace nupo {
namespace {

TEST(SpeechModelCatalogueTest, WhisperCatalogueListsThePublishedModelsWithTheirAddressesAndLanguages) {
    const SpeechModelCatalogue catalogue = SpeechModelCatalogue::whisperCpp();
    std::vector<std::string> names;
    for (const auto& entry : catalogue.entries()) names.push_back(entry.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"tiny", "base", "base.en", "small", "small.en", "medium", "large-v3",
                                        "large-v3-q5_0", "large-v3-turbo", "large-v3-turbo-q5_0"}));

    const SpeechModelEntry* turbo = catalogue.find("large-v3-turbo-q5_0");
    ASSERT_NE(turbo, nullptr);
    EXPECT_EQ(turbo->url,
              "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin");
    EXPECT_EQ(turbo->sha1, "e050f7970618a659205450ad97eb95a18d69c9ee");
    EXPECT_EQ(turbo->fileName(), "ggml-large-v3-turbo-q5_0.bin");
    EXPECT_TRUE(turbo->servesJapanese);
    EXPECT_TRUE(turbo->servesEnglish);
    // The published file is a little over 547 MiB.
    EXPECT_EQ(turbo->size, 548ull * 1024 * 1024);

    const SpeechModelEntry* smallEnglish = catalogue.find("small.en");
    ASSERT_NE(smallEnglish, nullptr);
    EXPECT_FALSE(smallEnglish->servesJapanese);
    EXPECT_TRUE(smallEnglish->servesEnglish);
    EXPECT_EQ(smallEnglish->sha1, "db8a495a91d927739e50b3fc1cc4c6b8f6c2d022");
    EXPECT_EQ(catalogue.find("medium")->size, 1536ull * 1024 * 1024);

    EXPECT_EQ(catalogue.recommended(LanguagePreset::japanese), catalogue.find("base"));
    EXPECT_EQ(catalogue.recommended(LanguagePreset::english), catalogue.find("base"));
    EXPECT_TRUE(catalogue.supports(LanguagePreset::japanese));
    EXPECT_EQ(catalogue.find("ggml-tiny"), nullptr);
}

TEST(SpeechModelCatalogueTest, RefusesEntriesThatCouldEscapeTheFolderOrCannotBeChecked) {
    SpeechModelEntry good{"ok", 10, std::string(40, 'a'), "https://x.test/ok", true, true};
    EXPECT_NO_THROW(SpeechModelCatalogue({good}, "ok", "ok"));
    for (const std::string& name :
         std::vector<std::string>{"", "../x", "a/b", ".hidden", "-x", "a b", "名前", std::string(65, 'a')}) {
        SpeechModelEntry bad = good;
        bad.name = name;
        EXPECT_THROW(SpeechModelCatalogue({bad}, name, name), std::invalid_argument) << name;
    }
    for (const std::string& sha1 : {std::string(39, 'a'), std::string(40, 'A'), std::string(40, 'g')}) {
        SpeechModelEntry bad = good;
        bad.sha1 = sha1;
        EXPECT_THROW(SpeechModelCatalogue({bad}, "ok", "ok"), std::invalid_argument) << sha1;
    }
    SpeechModelEntry noUrl = good;
    noUrl.url.clear();
    EXPECT_THROW(SpeechModelCatalogue({noUrl}, "ok", "ok"), std::invalid_argument);
    EXPECT_THROW(SpeechModelCatalogue({good, good}, "ok", "ok"), std::invalid_argument);
    SpeechModelEntry englishOnly = good;
    englishOnly.servesJapanese = false;
    EXPECT_THROW(SpeechModelCatalogue({englishOnly}, "ok", "ok"), std::invalid_argument);
}

TEST(SpeechModelCatalogueTest, LocaleIdentifiersNameTheirLanguage) {
    struct Case {
        const char* locale;
        std::optional<LanguagePreset> language;
    };
    for (const Case& c : std::vector<Case>{{"ja-JP", LanguagePreset::japanese},
                                           {"ja_JP", LanguagePreset::japanese},
                                           {"JA", LanguagePreset::japanese},
                                           {"en-US", LanguagePreset::english},
                                           {"en_GB", LanguagePreset::english},
                                           {"fr-FR", std::nullopt},
                                           {"jav", std::nullopt},
                                           {"", std::nullopt}}) {
        EXPECT_EQ(languageOfLocale(c.locale), c.language) << c.locale;
    }
}

TEST(ModelErrorTest, SizesAreShownInDecimalUnitsRoundedUp) {
    EXPECT_EQ(approximateSizeText(1), "約 1 MB");
    EXPECT_EQ(approximateSizeText(1000 * 1000), "約 1 MB");
    EXPECT_EQ(approximateSizeText(1000 * 1000 + 1), "約 2 MB");
    EXPECT_EQ(approximateSizeText(548ull * 1024 * 1024), "約 575 MB");
    EXPECT_EQ(approximateSizeText(1536ull * 1024 * 1024), "約 1.7 GB");
    EXPECT_EQ(approximateSizeText(3000ull * 1000 * 1000), "約 3.0 GB");
    EXPECT_STREQ(ModelError::diskFull(548ull * 1024 * 1024).what(),
                 "ディスクの空き容量が足りません。約 575 MB以上の空きを作ってから、もう一度お試しください。");
    EXPECT_STREQ(ModelError::diskFull(0).what(),
                 "ディスクの空き容量が足りません。空きを作ってから、もう一度お試しください。");
}

}  // namespace
}  // namespace nupo
