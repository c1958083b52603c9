#include "engines/http/curl_session.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace nupo::curl {

namespace {

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Lets a cancellation wake the poll from any thread, and never after the handle has gone.
struct Waker {
    std::mutex mutex;
    CURLM* multi = nullptr;

    void wake() {
        std::lock_guard lock(mutex);
        if (multi != nullptr) curl_multi_wakeup(multi);
    }
    void set(CURLM* handle) {
        std::lock_guard lock(mutex);
        multi = handle;
    }
};

bool anyCancelled(std::span<const CancellationToken> stops) {
    return std::any_of(stops.begin(), stops.end(),
                       [](const CancellationToken& t) { return t.isCancelled(); });
}

// A second line of defence: curl asks this while it transfers.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return anyCancelled(*static_cast<const std::span<const CancellationToken>*>(user)) ? 1 : 0;
}

}  // namespace

void startCurl() {
    // Before any transfer thread of ours touches libcurl.
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Easy makeEasy(const std::string& url, Route route, const std::string& userAgent) {
    startCurl();
    Easy easy(curl_easy_init());
    if (!easy) return easy;
    CURL* e = easy.get();
    const bool secure = url.rfind("https://", 0) == 0;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.c_str());
    if (route.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!route.environmentProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    return easy;
}

long milliseconds(Duration duration) {
    return static_cast<long>(
        std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

std::optional<CURLcode> perform(CURL* easy, std::span<const CancellationToken> stops, Duration wakeBound) {
    if (anyCancelled(stops)) throw CancellationError();
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stops);

    curl_multi_add_handle(multi.get(), easy);
    auto waker = std::make_shared<Waker>();
    waker->set(multi.get());
    std::vector<CancellationRegistration> wakeOnCancel;
    wakeOnCancel.reserve(stops.size());
    for (const CancellationToken& token : stops)
        wakeOnCancel.push_back(token.onCancel([waker] { waker->wake(); }));

    const int pollMs = static_cast<int>(milliseconds(wakeBound));
    std::optional<CURLcode> result;
    while (!anyCancelled(stops)) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
        }
        if (result || running == 0) break;
        curl_multi_poll(multi.get(), nullptr, 0, pollMs, nullptr);
    }
    wakeOnCancel.clear();
    waker->set(nullptr);
    // Removing the handle before it finished closes its connection: that is how a server
    // learns that we gave up.
    curl_multi_remove_handle(multi.get(), easy);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);

    if (anyCancelled(stops)) throw CancellationError();
    return result;
}

std::optional<CURLcode> perform(CURL* easy, const CancellationToken& stop, Duration wakeBound) {
    return perform(easy, std::span<const CancellationToken>(&stop, 1), wakeBound);
}

}  // namespace nupo::curl
