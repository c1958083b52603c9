#pragma once
// The downloader over libcurl. Each download runs on a worker of the pool with a multi handle
// of its own; cancelling wakes its poll at once, so the connection closes within milliseconds
// and the caller (runOnWorker) is resumed without waiting for it. Redirects are followed (at
// most 10, never from https to plain http), the Range goes with them, bodies are taken as
// they come (no content encoding is asked for, so offsets are file offsets), and proxies come
// from the environment as curl reads them unless turned off.

#include <chrono>
#include <memory>
#include <string>

#include "app/ports/http_download.h"
#include "core/async/worker_pool.h"
#include "core/model/instant.h"

namespace nupo {

struct CurlHttpDownloadOptions {
    std::string userAgent = "nupo2/2.0";
    // http_proxy, https_proxy, no_proxy… as curl reads them; off in tests that must stay on
    // loopback whatever the machine says.
    bool useEnvironmentProxy = true;
    // Progress is posted to the caller's executor at most this often (and once at the end).
    Duration progressInterval = std::chrono::milliseconds(100);
};

class CurlHttpDownload final : public HttpDownload {
public:
    // The pool must outlive every download started here.
    explicit CurlHttpDownload(WorkerPool& workers, CurlHttpDownloadOptions options = {});

    Task<HttpDownloadResult> download(HttpDownloadRequest request, std::shared_ptr<HttpDownloadSink> sink,
                                      ProgressHandler onProgress) override;

private:
    WorkerPool& workers_;
    CurlHttpDownloadOptions options_;
};

}  // namespace nupo
