#pragma once
// LocalPromptBuilder: the pure operations around the language model and the local cleanup —
// filler removal, prompts and chunking, and the checks of the model's answers.

#include "core/prompting/chunking.h"
#include "core/prompting/filler_removal.h"
#include "core/prompting/output_validation.h"
#include "core/prompting/prompts.h"
#include "core/prompting/protected_intervals.h"
#include "core/prompting/term_trie.h"
