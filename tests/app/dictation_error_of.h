#pragma once
// The LocalDictationError a finished task ended with; a test failure when it ended otherwise.

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "core/pipeline/local_dictation_error.h"

namespace nupo::testing {

template <class T>
LocalDictationError errorOf(const TaskHandle<T>& handle) {
    try {
        handle.result();
    } catch (const LocalDictationError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a LocalDictationError";
    return LocalDictationError::emptyTranscript();
}

}  // namespace nupo::testing
