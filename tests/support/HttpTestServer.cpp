#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lun7::test {

namespace {

// How long one request may take to arrive whole before the server gives up
// on it: a test never waits on a stuck client.
constexpr auto kRequestTime = std::chrono::seconds(10);

// Throws runtime_error when no socket can be made; SOCK_CLOEXEC keeps the descriptor from leaking
// into child processes.
int loopbackSocket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw std::runtime_error("socket() failed");
    return s;
}

// Port 0 asks the kernel for a free port at bind time. Address and port are stored in network byte
// order.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Reads back the port actually bound, which matters after binding to port 0, and returns it in
// host byte order.
int boundPort(int s) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// send may write only part of the buffer, so it loops until all bytes are out. MSG_NOSIGNAL turns
// a closed peer into an error return instead of a SIGPIPE that would end the test process. Any
// zero or negative return gives false.
bool sendAll(int s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(s, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until `done` says the bytes are complete, the peer closes, or the
// deadline passes.
template <class Done> std::string receive(int s, Done done) {
    // One deadline covers the whole read, and each poll waits only for what is left. After 9.5 s
    // of partial data, the next poll waits at most 500 ms.
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    std::string data;
    char buffer[16384];
    // done is asked before every read, so data that is already complete costs no further recv.
    // Whatever arrived is returned even when the deadline, a poll error or a close cut it short.
    while (!done(data)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

// Strips trailing spaces, CR and LF, but only leading spaces.
std::string trim(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    std::size_t b = 0;
    while (b < text.size() && text[b] == ' ')
        ++b;
    return text.substr(b);
}

// Splits the block on CRLF and keeps header order and duplicates. A line without a colon yields no
// header.
std::vector<std::pair<std::string, std::string>> parseHeaders(const std::string& block) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        if (end == std::string::npos)
            end = block.size();
        const std::string line = block.substr(pos, end - pos);
        // When the last line has no CRLF, end is the block size, so pos moves past it and the loop
        // ends.
        pos = end + 2;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return headers;
}

// A parameter of a header value: name="value" or name=value.
std::optional<std::string> parameter(const std::string& value, const std::string& name) {
    const std::string key = name + "=";
    std::size_t pos = 0;
    while ((pos = value.find(key, pos)) != std::string::npos) {
        // A match counts only at the start or after a space or semicolon. For name "name", the
        // text filename="a" contains "name=" after an 'e', so that hit is skipped and the search
        // goes on to the real name=.
        if (pos == 0 || value[pos - 1] == ' ' || value[pos - 1] == ';') {
            std::size_t from = pos + key.size();
            if (from < value.size() && value[from] == '"') {
                const std::size_t close = value.find('"', from + 1);
                // A quoted value is returned as written, without trimming.
                return value.substr(from + 1, close - from - 1);
            }
            const std::size_t end = value.find(';', from);
            // An unquoted value runs to the next semicolon, or to the end when there is none, and
            // is trimmed.
            return trim(value.substr(from, end == std::string::npos ? end : end - from));
        }
        pos += key.size();
    }
    return std::nullopt;
}

// Bodies that are not multipart/form-data are left alone. On the first structural problem,
// formError is set and parsing stops; parts already read stay in request.parts.
void parseForm(HttpRequest& request) {
    const auto type = request.header("Content-Type");
    if (!type || type->rfind("multipart/form-data", 0) != 0)
        return;
    const auto boundary = parameter(*type, "boundary");
    if (!boundary) {
        request.formError = "no boundary";
        return;
    }
    // No preamble is accepted: the body must begin with "--" followed by the boundary.
    const std::string delimiter = "--" + *boundary;
    const std::string& body = request.body;
    if (body.rfind(delimiter, 0) != 0) {
        request.formError = "body does not start with the boundary";
        return;
    }
    std::size_t pos = delimiter.size();
    while (true) {
        // "--" right after a delimiter marks the closing delimiter; anything after it is ignored.
        if (body.compare(pos, 2, "--") == 0)
            return;
        if (body.compare(pos, 2, "\r\n") != 0) {
            request.formError = "no line break after a boundary";
            return;
        }
        const std::size_t headersEnd = body.find("\r\n\r\n", pos + 2);
        if (headersEnd == std::string::npos) {
            request.formError = "part headers not ended";
            return;
        }
        const auto headers = parseHeaders(body.substr(pos + 2, headersEnd - pos - 2));
        const std::size_t dataStart = headersEnd + 4;
        // The CRLF before the next delimiter belongs to the delimiter, not the data. "--b\r\nX:
        // y\r\n\r\nabc\r\n--b--" gives data "abc".
        const std::size_t next = body.find("\r\n" + delimiter, dataStart);
        if (next == std::string::npos) {
            request.formError = "part not closed by a boundary";
            return;
        }
        FormPart part;
        part.data = body.substr(dataStart, next - dataStart);
        for (const auto& [name, value] : headers) {
            if (strcasecmp(name.c_str(), "Content-Disposition") == 0) {
                // A missing name becomes an empty string, and a missing filename stays nullopt.
                part.name = parameter(value, "name").value_or("");
                part.fileName = parameter(value, "filename");
            } else if (strcasecmp(name.c_str(), "Content-Type") == 0) {
                part.contentType = value;
            }
        }
        request.parts.push_back(std::move(part));
        // Steps past the CRLF and the delimiter, so the loop's next check sees either "--" or
        // "\r\n".
        pos = next + 2 + delimiter.size();
    }
}

// Content-Type text/html is added only when the handler set none, compared case-insensitively.
// Content-Length and Connection: close are always appended after the handler's headers.
std::string replyBytes(const HttpReply& reply) {
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    bool typed = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        typed = typed || strcasecmp(name.c_str(), "Content-Type") == 0;
    }
    if (!typed)
        out += "Content-Type: text/html\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + reply.body;
}

} // namespace

// Linear search: the first header whose name matches in any case wins.
std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return std::nullopt;
}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = loopbackSocket();
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Binding port 0 lets the kernel choose; port_ is read back right after listen succeeds.
    sockaddr_in address = loopback(0);
    // The backlog of 8 holds connections that arrive while an earlier one is being handled.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    }
    port_ = boundPort(listener_);
    // The thread starts last, so it only ever sees a listening socket and a set port_.
    thread_ = std::thread([this] { serve(); });
}

// stopping_ is set under the mutex and then notified, so a handle() parked on a silent reply
// wakes. The listener is closed only after join, so serve() never polls a closed descriptor.
HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    ::close(listener_);
}

std::string HttpTestServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// Returns a copy taken under the lock, so a test can read while the server thread appends.
std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Binds a free port and closes it at once, so nothing listens there and a connect to it is
// refused.
int HttpTestServer::refusedPort() {
    const int s = loopbackSocket();
    sockaddr_in address = loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int port = boundPort(s);
    ::close(s);
    return port;
}

void HttpTestServer::serve() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms timeout bounds how long serve() takes to notice stopping_ once the destructor
        // sets it.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Each connection is read, answered and closed before the next accept, so requests are
        // handled one at a time.
        handle(connection);
        ::close(connection);
    }
}

void HttpTestServer::handle(int connection) {
    std::size_t bodyStart = 0, bodyLength = 0;
    // The head is parsed once, when CRLFCRLF first appears, and a nonzero bodyStart marks that. If
    // the head ends at offset 96 with Content-Length 20, bodyStart is 100 and reading stops at 120
    // bytes. Without Content-Length, reading stops at the end of the head.
    const std::string data = receive(connection, [&](const std::string& d) {
        if (!bodyStart) {
            const std::size_t end = d.find("\r\n\r\n");
            if (end == std::string::npos)
                return false;
            bodyStart = end + 4;
            HttpRequest head;
            head.headers = parseHeaders(d.substr(0, end));
            if (auto length = head.header("Content-Length"))
                bodyLength = std::stoul(*length);
        }
        return d.size() >= bodyStart + bodyLength;
    });
    // If no complete head arrived, nothing is recorded and no reply is sent.
    if (!bodyStart)
        return;
    HttpRequest request;
    const std::size_t lineEnd = data.find("\r\n");
    const std::string line = data.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    request.method = line.substr(0, space);
    // The target is whatever lies between the first and the last space of the request line.
    request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
    // The header block starts after the request line's CRLF and ends before the blank line, which
    // is why 4 is taken off bodyStart.
    request.headers = parseHeaders(data.substr(lineEnd + 2, bodyStart - 4 - lineEnd - 2));
    // Bytes beyond Content-Length are dropped. The body is shorter when the deadline or a close
    // cut the read.
    request.body = data.substr(bodyStart, bodyLength);
    parseForm(request);
    {
        std::lock_guard lock(mutex_);
        // The request is recorded before the handler runs, so requests() shows it even when the
        // reply is silent.
        requests_.push_back(request);
    }
    const HttpReply reply = handler_(request);
    if (reply.silent) {
        std::unique_lock lock(mutex_);
        // The connection stays open unanswered until the destructor sets stopping_. The server
        // thread blocks here, so no other connection is accepted meanwhile.
        stopped_.wait(lock, [this] { return stopping_; });
        return;
    }
    sendAll(connection, reply.raw ? *reply.raw : replyBytes(reply));
}

std::string forwardRequest(const HttpRequest& request, int port) {
    std::string target = request.target;
    if (const std::size_t scheme = target.find("://"); scheme != std::string::npos) {
        const std::size_t path = target.find('/', scheme + 3);
        target = path == std::string::npos ? "/" : target.substr(path);
    }
    std::string out = request.method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers)
        if (strcasecmp(name.c_str(), "Connection") != 0 &&
            strcasecmp(name.c_str(), "Proxy-Connection") != 0)
            out += name + ": " + value + "\r\n";
    // Connection: close makes the upstream close after its answer, which ends the read below.
    out += "Connection: close\r\n\r\n" + request.body;
    const int s = loopbackSocket();
    sockaddr_in address = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        // When the connect fails, a fixed 502 response with an empty body is returned.
        return "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    sendAll(s, out);
    // done never reports completion, so this reads until the peer closes or the 10 s deadline
    // passes.
    std::string response = receive(s, [](const std::string&) { return false; });
    ::close(s);
    return response;
}

} // namespace lun7::test
