// A stand-in for whisper.cpp's whisper-server, for the managed-server tests. It takes the
// same arguments (-m MODEL -l LANG --host HOST --port PORT) and serves GET /health and POST
// /inference. The "model" file scripts it, one key=value a line:
//   log=PATH          append "start pid=… port=… model=… language=… host=…" and "request" lines
//   exit-at-start=N   exit with N at once
//   ready-after-ms=N  /health answers 503 (loading) for N ms
//   ignore-sigterm=1  only SIGKILL ends it
//   text=…            the transcript it answers
// GET /die ends it at once with status 3, without answering.

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string> readScript(const std::string& path) {
    std::map<std::string, std::string> script;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) script[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return script;
}

void log(const std::map<std::string, std::string>& script, const std::string& line) {
    if (auto it = script.find("log"); it != script.end())
        std::ofstream(it->second, std::ios::app) << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> arguments;
    for (int i = 1; i + 1 < argc; i += 2) arguments[argv[i]] = argv[i + 1];
    const std::string model = arguments["-m"];
    const std::string host = arguments.count("--host") ? arguments["--host"] : "127.0.0.1";
    const int port = std::atoi(arguments["--port"].c_str());
    const auto script = readScript(model);

    log(script, "start pid=" + std::to_string(getpid()) + " port=" + std::to_string(port) +
                    " model=" + model + " language=" + arguments["-l"] + " host=" + host);
    if (auto it = script.find("exit-at-start"); it != script.end()) return std::atoi(it->second.c_str());
    if (script.count("ignore-sigterm")) std::signal(SIGTERM, SIG_IGN);

    const auto started = std::chrono::steady_clock::now();
    const auto readyAfter = std::chrono::milliseconds(
        script.count("ready-after-ms") ? std::atoi(script.at("ready-after-ms").c_str()) : 0);
    const std::string text = script.count("text") ? script.at("text") : "テストです";

    httplib::Server server;
    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        if (std::chrono::steady_clock::now() - started < readyAfter) {
            response.status = 503;
            response.set_content(R"({"status":"loading model"})", "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/inference", [&](const httplib::Request& request, httplib::Response& response) {
        if (!request.has_file("file")) {
            response.status = 400;
            response.set_content("Invalid request", "text/plain");
            return;
        }
        log(script, "request language=" + request.get_file_value("language").content);
        response.set_content(R"({"text":")" + text + R"(","segments":[{"text":")" + text +
                                 R"(","start":0.0,"end":1.0,"no_speech_prob":0.01}]})",
                             "application/json");
    });
    server.Get("/die", [](const httplib::Request&, httplib::Response&) { _exit(3); });
    if (!server.listen(host.c_str(), port)) {
        log(script, "cannot listen");
        return 1;
    }
    return 0;
}
