#pragma once
// What every HTTP transfer of the program shares over libcurl: its process-wide start, the
// handles' owners, the route a request may take, and running one transfer on the calling
// thread (a worker) so that a cancellation stops it at once. The engines and the downloader
// set their own timeouts, bodies and headers on the easy handle and read their own errors.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/async/cancellation.h"
#include "core/model/instant.h"

namespace nupo::curl {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// Headers for CURLOPT_HTTPHEADER; kept until the transfer has ended.
class HeaderList {
public:
    void add(const char* header) { list_.reset(curl_slist_append(list_.release(), header)); }
    curl_slist* get() const noexcept { return list_.get(); }

private:
    std::unique_ptr<curl_slist, HeaderListDeleter> list_;
};

// Where a request may go besides the address it names.
struct Route {
    // Redirects followed, at most 10, and never from https down to plain http.
    bool followRedirects = false;
    // http_proxy, https_proxy, no_proxy… as curl reads them from the environment.
    bool environmentProxy = false;
};
// Audio and text go to the address the user gave and nowhere else.
inline constexpr Route directOnly{};

// libcurl's own start, once per process; makeEasy calls it. Thread-safe.
void startCurl();

// A handle for `url`: http and https only, no signals (transfers run on workers), the route's
// redirects and proxy. nullptr when libcurl could not make one.
Easy makeEasy(const std::string& url, Route route, const std::string& userAgent = "nupo2/2.0");

// A duration as curl's millisecond options take it: at least 1 (0 would mean "no limit").
long milliseconds(Duration duration);

// Runs the transfer `easy` describes on this thread, through a multi handle of its own.
// Cancelling any of `stops` (also before the call) wakes the wait at once; the unfinished
// transfer is then removed, which closes its connection, and CancellationError is thrown.
// `wakeBound` only bounds how long a missed wake-up could go unseen. The result is curl's,
// CURLE_OUT_OF_MEMORY when no multi handle could be made, or nullopt when the transfer
// stopped without one.
std::optional<CURLcode> perform(CURL* easy, std::span<const CancellationToken> stops, Duration wakeBound);
std::optional<CURLcode> perform(CURL* easy, const CancellationToken& stop, Duration wakeBound);

}  // namespace nupo::curl
