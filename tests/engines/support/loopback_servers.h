#pragma once
// Servers the engine tests start on 127.0.0.1 at a free port: a cpp-httplib server for
// answers as real servers give them, and a raw socket server for the misbehaving ones (never
// answers, a body that never ends, an answer cut short), which also sees what the client sent
// and when it closed its connection.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace nupo::testing {

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // Add routes first, then start().
    httplib::Server& server() { return server_; }
    void start();
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

enum class RawBehaviour {
    neverAnswer,  // reads the request and never writes a byte
    endlessBody,  // a 200 whose chunked body goes on forever
    cutShort,     // promises 1000 bytes, sends a few, closes
};

class RawTestServer {
public:
    explicit RawTestServer(RawBehaviour behaviour);
    ~RawTestServer();
    RawTestServer(const RawTestServer&) = delete;
    RawTestServer& operator=(const RawTestServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Whether a whole request (head and body) arrived within `timeout`.
    bool waitForRequest(std::chrono::milliseconds timeout);
    // Whether the client closed its connection within `timeout` (after sending a request).
    bool waitForClientClose(std::chrono::milliseconds timeout);
    // The body of the last whole request.
    std::string lastRequestBody();

private:
    void serve();
    void handle(int connection);

    RawBehaviour behaviour_;
    int listener_ = -1;
    int port_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool requestSeen_ = false;
    bool clientClosed_ = false;
    std::string lastRequestBody_;
};

// A port on 127.0.0.1 nothing listens on. It stays bound (never listening) for as long as the
// object lives: the system refuses connections to it, and no server of another test can take
// it meanwhile.
class ClosedPort {
public:
    ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    ~ClosedPort();

    int port() const noexcept { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace nupo::testing
