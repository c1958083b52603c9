#include "engines/openai_chat/openai_chat_discovery.h"

#include <utility>

#include "engines/openai_chat/openai_chat_model.h"

namespace nupo {

std::vector<std::string> OpenAiChatDiscovery::defaultAddresses() {
    return {"http://127.0.0.1:8080", "http://127.0.0.1:11434/v1", "http://127.0.0.1:1234/v1"};
}

OpenAiChatDiscovery::OpenAiChatDiscovery(std::vector<std::string> addresses)
    : addresses_(std::move(addresses)) {}

OpenAiChatDiscovery::~OpenAiChatDiscovery() = default;

Task<std::vector<LanguageModelServer>> OpenAiChatDiscovery::discover() {
    auto job = [addresses = addresses_](const CancellationToken& token) {
        std::vector<LanguageModelServer> found;
        for (const std::string& address : addresses) {
            if (token.isCancelled()) break;
            OpenAiChatOptions options;
            options.url = address;
            const OpenAiChatModel::ServerProbe probe = OpenAiChatModel(options).probeServer();
            if (!probe.answered) continue;
            LanguageModelServer server{address, probe.availability, {}};
            for (const chat::ListedModel& model : probe.models) server.models.push_back(model.id);
            found.push_back(std::move(server));
        }
        return found;
    };
    std::vector<LanguageModelServer> servers = co_await runOnWorker(workers_, std::move(job));
    co_return servers;
}

}  // namespace nupo
