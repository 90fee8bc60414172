#pragma once

#include "core/Message.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Sending the ministry package to the statistics server: an HTTP POST of a
// multipart form to "/up.php" on the server the installation names, and the
// server's answer read from the last character of its reply.
namespace lun7 {
namespace db {
class Connection;
}

namespace exchange {

// ---- The server's address ------------------------------------------------

// The name of the installation's setting with the server's host[:port].
inline constexpr std::string_view kUploadHostSetting = "upload-host";
// The upload script's path on the server; fixed.
inline constexpr std::string_view kUploadPath = "/up.php";

// The message when no server is set, naming how to set it.
extern const char* const kNoUploadHost;

// Why a host[:port] text cannot name the server (a message for the user), or
// nothing when it can: a host name or IPv4 address of letters, digits, "-"
// and ".", optionally ":" and a port 1..65535; no scheme, user or path.
std::optional<std::string> checkUploadHost(std::string_view host);

// The server's host[:port] kept in the database; empty when none is set.
std::string uploadHost(db::Connection& conn);
// Stores the host (blanks around it dropped) after checkUploadHost; an empty
// text removes the setting. Throws std::invalid_argument with the message of
// checkUploadHost, or db::DbError.
void setUploadHost(db::Connection& conn, std::string_view host);

// "http://" + host + "/up.php".
std::string uploadUrl(std::string_view host);

// ---- Proxy -----------------------------------------------------------------

// The proxy an upload goes through.
struct ProxySetting {
    bool enabled = false;
    std::string server;
    int port = 0; // 0: not given
};

// The access type of the system's proxy configuration that names a proxy.
inline constexpr int kNamedProxyAccess = 3;
inline constexpr int kDirectAccess = 1;

// The system's proxy configuration as the access type and the proxy list
// text ("host:port", or per protocol "http=host:port;https=host:port") give
// it: only the named-proxy access type enables a proxy; from a per-protocol
// list the "http=" entry is taken; the port follows the first ":" (0 when it
// is not a number).
ProxySetting proxyData(int accessType, std::string_view proxyList);

// The system's proxy configuration on this desktop: the proxy the session
// exports in http_proxy (or HTTP_PROXY), as a URL or host:port, gives the
// named-proxy access type and "host:port" as the list; none, or a target host
// that no_proxy (NO_PROXY) exempts, gives direct access.
struct SystemProxy {
    int accessType = kDirectAccess;
    std::string list;
};
using EnvironmentLookup = std::function<const char*(const char*)>;
SystemProxy systemProxy(std::string_view targetHost, const EnvironmentLookup& lookup);
// The same from the process environment.
SystemProxy systemProxy(std::string_view targetHost);
// proxyData of the system's configuration for the target host.
ProxySetting systemProxySetting(std::string_view targetHost);

// ---- The request -----------------------------------------------------------

struct UploadRequest {
    std::string url;
    std::filesystem::path file; // the package archive
    std::int64_t headId = 0;    // the head institution
};

// Limits that end a dead connection.
struct UploadLimits {
    long connectSeconds = 15;
    // A transfer slower than lowSpeedBytes per second for lowSpeedSeconds
    // (waiting for an answer that never comes included) is ended.
    long lowSpeedSeconds = 60;
    long lowSpeedBytes = 1;
    // A transfer that trickles on is ended all the same: the package is a few
    // hundred kilobytes and the answer one line.
    long totalSeconds = 15 * 60;
    // A longer answer is no answer of the upload script.
    std::size_t maxAnswerBytes = 1 << 20;
};

// Shared between the transfer and whoever watches it (another thread).
struct UploadProgress {
    std::atomic<std::int64_t> sent{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> cancel{false};
};

struct UploadOutcome {
    enum class Kind { Answered, Failed, Cancelled };
    Kind kind = Kind::Failed;
    // Answered: the reply's body as text (UTF-8).
    std::string answer;
    // Failed: what went wrong, for the user.
    Message failure;
};

// The HTTP client of a run of the program: cookies a server sets are kept and
// returned for the run, and a proxy once set stays for later uploads.
class UploadClient {
public:
    UploadClient();
    ~UploadClient();
    UploadClient(const UploadClient&) = delete;
    UploadClient& operator=(const UploadClient&) = delete;

    // Uses the proxy when it is enabled; otherwise keeps what an earlier
    // upload set (a direct connection at first).
    void useProxy(const ProxySetting& proxy);
    const std::optional<ProxySetting>& proxy() const { return proxy_; }

    // Posts the package: the part "filename" (the archive under its bare name,
    // declared "text/html"), then "ID" (the head institution in decimal).
    // Redirects are followed with the POST and its body. Blocks until the
    // answer, a failure, or progress.cancel; safe to call from a worker
    // thread (one upload at a time per client).
    UploadOutcome post(const UploadRequest& request, UploadProgress& progress,
                       const UploadLimits& limits = {});

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
    std::optional<ProxySetting> proxy_;
};

// ---- The answer ------------------------------------------------------------

// The message for the server's answer, by its last character: "0" accepted;
// "1", "2", "3" the server's refusals; any other digit the whole answer; an
// empty answer or one that does not end in a digit is not understood.
Message answerMessage(std::string_view answer);
// The status digit the answer ends in, if it does.
std::optional<int> answerStatus(std::string_view answer);

// The caption of a server's own text (an answer ending in another digit).
inline constexpr const char* kProgramTitle = "ЛУН-7";

} // namespace exchange
} // namespace lun7
