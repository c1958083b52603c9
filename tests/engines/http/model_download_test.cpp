// The model manager over the real downloader, file sink and checksum, against a loopback server.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/models/model_manager.h"
#include "core/async/manual_executor.h"
#include "core/async/spawn.h"
#include "core/async/worker_pool.h"
#include "core/dictionary/store_test_support.h"
#include "core/io/digest.h"
#include "engines/http/curl_http_download.h"
#include "engines/support/loopback_servers.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;

std::string modelBytes(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned value = 3;
    for (char& c : bytes) {
        value = value * 1103515245u + 12345u;
        c = static_cast<char>(value >> 16);
    }
    return bytes;
}

// Serves the model honouring a Range; the first request is cut after `cutAt` bytes when asked.
class ModelServer {
public:
    const std::string model = modelBytes(400 * 1000);
    std::atomic<bool> cutFirst{false};
    std::atomic<bool> corrupt{false};
    static constexpr std::size_t cutAt = 123 * 1000;

    ModelServer() {
        http_.server().Get(
            "/ggml-m.bin", [this](const httplib::Request& request, httplib::Response& response) {
                // The library would apply the Range itself; this handler answers it.
                const_cast<httplib::Request&>(request).ranges.clear();
                std::string body = model;
                if (corrupt) body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 1);
                std::size_t start = 0;
                const std::string range = request.get_header_value("Range");
                if (range.rfind("bytes=", 0) == 0) {
                    start = std::stoull(range.substr(6));
                    response.status = 206;
                    response.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                             std::to_string(body.size() - 1) + "/" +
                                                             std::to_string(body.size()));
                }
                const bool cut = cutFirst.exchange(false);
                auto part = std::make_shared<std::string>(body.substr(start));
                response.set_content_provider(
                    part->size(), "application/octet-stream",
                    [part, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                        if (cut && offset >= cutAt) return false;
                        const std::size_t end = cut ? std::min(cutAt, offset + length) : offset + length;
                        sink.write(part->data() + offset, std::min<std::size_t>(end - offset, 16384));
                        return true;
                    });
            });
        http_.start();
    }
    std::string url() const { return http_.url() + "/ggml-m.bin"; }

private:
    testing::HttpTestServer http_;
};

class ModelDownloadTest : public testing::TempFolderTest {
protected:
    ModelServer server;
    ManualExecutor executor;
    WorkerPool workers;
    CurlHttpDownload http{workers, CurlHttpDownloadOptions{"nupo2-test", false, 50ms}};
    std::unique_ptr<ModelManager> manager;

    void SetUp() override {
        TempFolderTest::SetUp();
        SpeechModelEntry entry{"m", server.model.size(), sha1Hex(server.model), server.url(), true, true};
        manager = std::make_unique<ModelManager>(executor, http, root() / "models", workers,
                                                 SpeechModelCatalogue({entry}, "m", "m"));
    }
    void TearDown() override {
        manager.reset();
        while (workers.activeJobs() > 0) std::this_thread::sleep_for(5ms);
        executor.runUntilIdle();
        TempFolderTest::TearDown();
    }

    std::optional<ModelError::Kind> install() {
        auto handle = spawn(executor, manager->install("m"));
        executor.runUntil([&] { return handle.done(); });
        try {
            handle.result();
        } catch (const ModelError& error) {
            return error.kind();
        }
        return std::nullopt;
    }
    std::filesystem::path partial() const { return root() / "models" / ".ggml-m.bin.part"; }
};

TEST_F(ModelDownloadTest, ACutDownloadResumesAndTheVerifiedFileIsInstalled) {
    server.cutFirst = true;
    EXPECT_EQ(install(), ModelError::Kind::connectionLost);
    const auto kept = std::filesystem::file_size(partial());
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, ModelServer::cutAt);

    EXPECT_EQ(install(), std::nullopt);
    EXPECT_TRUE(manager->isInstalled("m"));
    EXPECT_EQ(testing::readBytes(*manager->installedModelFile("m")), server.model);
    EXPECT_FALSE(std::filesystem::exists(partial()));
}

TEST_F(ModelDownloadTest, AWrongChecksumLeavesNoModelAndNoPartialFile) {
    server.corrupt = true;
    EXPECT_EQ(install(), ModelError::Kind::wrongChecksum);
    EXPECT_FALSE(manager->isInstalled("m"));
    EXPECT_TRUE(testing::folderNames(root() / "models").empty());
}

}  // namespace
}  // namespace nupo
