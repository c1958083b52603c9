#pragma once
// The managed server's models from the model manager: the model to serve is the one the
// manager picks for Japanese (the recommended multilingual one when installed), else the one it
// picks for English; installing a language installs the catalogue's recommendation for it,
// with the download's progress.

#include "app/models/model_manager.h"
#include "engines/whisper_server/managed_whisper_server.h"

namespace nupo {

// The manager must outlive what is returned.
WhisperModelSource whisperModelsFrom(ModelManager& manager);

}  // namespace nupo
