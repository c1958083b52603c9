#include "engines/http/curl_session.h"

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engines/support/loopback_servers.h"

namespace nupo {
namespace {

using namespace std::chrono_literals;
using testing::ClosedPort;
using testing::HttpTestServer;
using testing::RawBehaviour;
using testing::RawTestServer;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct Outcome {
    std::optional<CURLcode> code;
    long status = 0;
    std::string body;
};

Outcome fetch(const std::string& url, curl::Route route, const CancellationToken& stop = {}) {
    curl::Easy easy = curl::makeEasy(url, route);
    Outcome outcome;
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &outcome.body);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 5000L);
    outcome.code = curl::perform(easy.get(), stop, 100ms);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    return outcome;
}

// Every proxy variable names a port where nothing listens, and nothing is exempt; the
// variables are put back as they were afterwards.
class ProxiedEnvironment {
public:
    explicit ProxiedEnvironment(const std::string& proxy) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            const bool exemption =
                std::string_view(name) == "no_proxy" || std::string_view(name) == "NO_PROXY";
            if (exemption)
                ::unsetenv(name);
            else
                ::setenv(name, proxy.c_str(), 1);
        }
    }
    ~ProxiedEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i])
                ::setenv(names[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(names[i]);
        }
    }

private:
    static constexpr const char* names[] = {"http_proxy", "HTTP_PROXY", "ALL_PROXY",
                                            "all_proxy",  "no_proxy",   "NO_PROXY"};
    std::vector<std::optional<std::string>> saved_;
};

class CurlSessionTest : public ::testing::Test {
protected:
    CurlSessionTest() {
        http.server().Get("/here", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("here", "text/plain");
        });
        http.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/here");
        });
        http.start();
    }

    HttpTestServer http;
};

TEST_F(CurlSessionTest, TheRouteDecidesRedirectsAndProxies) {
    const ClosedPort proxyPort;
    struct Row {
        const char* name;
        curl::Route route;
        bool proxied;
        std::string path;
        CURLcode code;
        long status;
        std::string body;
    };
    const std::vector<Row> rows = {
        {"direct: the address only", curl::directOnly, false, "/here", CURLE_OK, 200, "here"},
        {"direct: a redirect is the answer", curl::directOnly, false, "/moved", CURLE_OK, 302, ""},
        {"direct: a proxy is never used", curl::directOnly, true, "/here", CURLE_OK, 200, "here"},
        {"redirects followed", curl::Route{.followRedirects = true}, false, "/moved", CURLE_OK, 200, "here"},
        {"the environment's proxy", curl::Route{.environmentProxy = true}, true, "/here",
         CURLE_COULDNT_CONNECT, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<ProxiedEnvironment> proxy;
        if (row.proxied) proxy.emplace(proxyPort.url());
        const Outcome outcome = fetch(http.url() + row.path, row.route);
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_EQ(outcome.status, row.status);
        if (row.code == CURLE_OK && row.status == 200) {
            EXPECT_EQ(outcome.body, row.body);
        }
    }
}

TEST_F(CurlSessionTest, NothingListeningIsCurlsAnswerNotAnException) {
    const ClosedPort closed;
    EXPECT_EQ(fetch(closed.url() + "/", curl::directOnly).code, CURLE_COULDNT_CONNECT);
}

TEST(CurlSessionCancellation, AStopBeforeTheStartSendsNothing) {
    RawTestServer server(RawBehaviour::neverAnswer);
    CancellationSource stop;
    stop.cancel();
    EXPECT_THROW(fetch(server.url() + "/", curl::directOnly, stop.token()), CancellationError);
    EXPECT_FALSE(server.waitForRequest(200ms));
}

TEST(CurlSessionCancellation, AnyOfTheStopsEndsTheTransferAndClosesTheConnection) {
    RawTestServer server(RawBehaviour::neverAnswer);
    CancellationSource first;
    CancellationSource second;
    const std::vector<CancellationToken> stops = {first.token(), second.token()};
    curl::Easy easy = curl::makeEasy(server.url() + "/", curl::directOnly);
    // Without the stop, only this timeout would end it, and without an exception.
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 60000L);
    std::thread canceller([&] {
        if (server.waitForRequest(5s)) second.cancel();
    });
    EXPECT_THROW(curl::perform(easy.get(), stops, 30s), CancellationError);
    canceller.join();
    EXPECT_TRUE(server.waitForClientClose(5s));
}

}  // namespace
}  // namespace nupo
