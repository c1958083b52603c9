#pragma once
// What is sent to the language model besides the call itself: the two instruction texts, the
// spelling reference drawn from the user's dictionary, and the transcript wrapping.

#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary_entry.h"

namespace nupo::LocalPromptBuilder {

// Most dictionary entries considered for the spelling reference.
inline constexpr int maxPromptDictionaryEntries = 60;
// Character budget of the spelling-reference lines (header and line feeds not counted).
inline constexpr int maxPromptDictionaryCharacters = 600;

// Instructions for removing fillers from an English transcript, with the spelling reference
// for the entries that `sourceText` mentions. Lines joined by line feeds, none at the end.
std::string buildEnglishCleanupInstructions(const std::vector<DictionaryEntry>& entries,
                                            std::string_view sourceText);

// Instructions for translating a Japanese transcript into English, built the same way.
std::string buildTranslateToEnglishInstructions(const std::vector<DictionaryEntry>& entries,
                                                std::string_view sourceText);

// "<transcript>\n" + text + "\n</transcript>".
std::string wrapTranscriptForPrompt(std::string_view text);

// Appends the spelling reference (an empty line, its header and one line per entry) to
// `lines`, or nothing when no English-safe entry is mentioned in `sourceText`.
void appendDictionarySection(const std::vector<DictionaryEntry>& entries, std::string_view sourceText,
                             std::vector<std::string>& lines);

}  // namespace nupo::LocalPromptBuilder
