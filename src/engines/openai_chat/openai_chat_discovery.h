#pragma once
// "検出" for chat servers on this PC: llama-server, Ollama and LM Studio at their default
// addresses, each asked for its model list on a worker, one after the other, within the
// availability probe's short wait.

#include <string>
#include <vector>

#include "app/ports/language_model.h"
#include "core/async/worker_pool.h"
#include "core/model/instant.h"

namespace nupo {

class OpenAiChatDiscovery final : public LanguageModelDiscovery {
public:
    // llama-server's, Ollama's and LM Studio's defaults.
    static std::vector<std::string> defaultAddresses();

    // `addresses` are tried in order (tests give their own); they are asked as addresses on
    // this PC, whatever the settings allow.
    explicit OpenAiChatDiscovery(std::vector<std::string> addresses = defaultAddresses());
    ~OpenAiChatDiscovery() override;

    std::vector<std::string> usualAddresses() const override { return addresses_; }
    Task<std::vector<LanguageModelServer>> discover() override;

private:
    std::vector<std::string> addresses_;
    WorkerPool workers_;
};

}  // namespace nupo
