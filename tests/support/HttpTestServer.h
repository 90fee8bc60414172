#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lun7::test {

// One part of a multipart/form-data body, as a server reads it.
struct FormPart {
    std::string name;
    std::optional<std::string> fileName;
    std::string contentType;
    std::string data;
};

// A request as the server received it.
struct HttpRequest {
    std::string method;
    std::string target; // as on the request line (absolute through a proxy)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<FormPart> parts; // when the body is multipart/form-data
    std::string formError;       // why the multipart body did not parse, if it did not

    // The first header of that name (any case), if any.
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Accepts the request and never answers (until the server stops).
    bool silent = false;
    // Bytes sent as they are instead of the reply above (a proxy passing on
    // what it got).
    std::optional<std::string> raw;

    static HttpReply text(std::string body, int status = 200, std::string reason = "OK") {
        HttpReply r;
        r.status = status;
        r.reason = std::move(reason);
        r.body = std::move(body);
        return r;
    }
    static HttpReply redirect(int status, std::string location) {
        HttpReply r;
        r.status = status;
        r.reason = "Moved";
        r.headers.push_back({"Location", std::move(location)});
        return r;
    }
};

// A small HTTP/1.1 server for the tests: it listens on 127.0.0.1 on a port
// the system picks, answers every request by the handler (one connection at a
// time, "Connection: close"), records what it received, and stops with the
// object. Nothing outside the loopback is ever reached.
class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "127.0.0.1:port"
    std::string hostPort() const;
    std::vector<HttpRequest> requests() const;

    // A port on the loopback where nothing listens (bound and closed again).
    static int refusedPort();

private:
    void serve();
    void handle(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    bool stopping_ = false;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<HttpRequest> requests_;
    std::thread thread_;
};

// Sends a request to 127.0.0.1:port as a proxy passes it on (the request
// line's absolute target made a path, "Connection: close") and returns the
// whole response as it came.
std::string forwardRequest(const HttpRequest& request, int port);

} // namespace lun7::test
