#include "ServerUpload.h"

#include "core/TextConvert.h"
#include "schema/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <curl/curl.h>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace lun7::exchange {

const char* const kNoUploadHost =
    "Не задан адрес сервера, на который отправляется копия выходного файла.\n"
    "Задайте его командой «Выходной файл» → «Адрес сервера…»\n"
    "или командой: lun7cli config set upload-host ИМЯ_СЕРВЕРА[:ПОРТ]";

namespace {

constexpr const char* kSendFailed = "Ошибка при отправке копии выходного файла на сервер.";

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// host[:port] split at the last ":" (a host of ours has none of its own).
std::pair<std::string_view, std::string_view> splitPort(std::string_view hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos)
        return {hostPort, {}};
    return {hostPort.substr(0, colon), hostPort.substr(colon + 1)};
}

} // namespace

// ---- The server's address ------------------------------------------------

std::optional<std::string> checkUploadHost(std::string_view text) {
    const std::string host = trimBlanks(text);
    const std::string refusal = "Адрес сервера \"" + host +
                                "\" задан неверно.\nНужно имя сервера или его IP-адрес, а если "
                                "нужно,\nи порт через двоеточие: например, stat.example.ru\nили "
                                "stat.example.ru:8080 (без \"http://\" и без пути).";
    auto [name, port] = splitPort(host);
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-' ||
        name.back() == '.' || name.back() == '-')
        return refusal;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return refusal;
    if (name.find("..") != std::string_view::npos)
        return refusal;
    if (host.find(':') != std::string::npos) {
        const auto number = parseInteger(port);
        if (port.empty() ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            !number || *number < 1 || *number > 65535)
            return refusal;
    }
    return std::nullopt;
}

std::string uploadHost(db::Connection& conn) {
    return schema::readSetting(conn, kUploadHostSetting);
}

void setUploadHost(db::Connection& conn, std::string_view host) {
    const std::string value = trimBlanks(host);
    if (!value.empty())
        if (auto refusal = checkUploadHost(value))
            throw std::invalid_argument(*refusal);
    schema::writeSetting(conn, kUploadHostSetting, value);
}

std::string uploadUrl(std::string_view host) {
    return "http://" + std::string(host) + std::string(kUploadPath);
}

// ---- Proxy -----------------------------------------------------------------

ProxySetting proxyData(int accessType, std::string_view proxyList) {
    ProxySetting proxy;
    if (accessType != kNamedProxyAccess)
        return proxy;
    proxy.enabled = true;
    std::string_view server = proxyList;
    if (server.empty())
        return proxy;
    if (const std::size_t http = server.find("http="); http != std::string_view::npos) {
        server = server.substr(http + 5);
        if (const std::size_t semicolon = server.find(';'); semicolon != std::string_view::npos)
            server = server.substr(0, semicolon);
    }
    if (const std::size_t colon = server.find(':'); colon != std::string_view::npos) {
        const auto port = parseInteger(server.substr(colon + 1));
        proxy.port = port && *port >= INT32_MIN && *port <= INT32_MAX ? static_cast<int>(*port) : 0;
        server = server.substr(0, colon);
    }
    proxy.server = std::string(server);
    return proxy;
}

namespace {

const char* variable(const EnvironmentLookup& lookup, const char* lowerName,
                     const char* upperName) {
    const char* value = lookup(lowerName);
    if (!value || !*value)
        value = lookup(upperName);
    return value && *value ? value : nullptr;
}

// "scheme://user:password@host:port/path" as "host:port": the proxy is used
// without authentication.
std::string proxyListOf(std::string_view url) {
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    if (const std::size_t slash = url.find('/'); slash != std::string_view::npos)
        url = url.substr(0, slash);
    if (const std::size_t at = url.rfind('@'); at != std::string_view::npos)
        url.remove_prefix(at + 1);
    return trimBlanks(url);
}

// Whether no_proxy exempts the host: "*", or an entry equal to the host or to
// one of its parent domains (".example.ru" and "example.ru" alike).
bool exempted(std::string_view noProxy, std::string_view hostPort) {
    const std::string host = lower(splitPort(hostPort).first);
    std::size_t from = 0;
    while (from <= noProxy.size()) {
        std::size_t end = noProxy.find_first_of(", ", from);
        if (end == std::string_view::npos)
            end = noProxy.size();
        std::string entry = lower(trimBlanks(noProxy.substr(from, end - from)));
        from = end + 1;
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        if (entry.find(':') != std::string::npos)
            entry = std::string(splitPort(entry).first);
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

} // namespace

SystemProxy systemProxy(std::string_view targetHost, const EnvironmentLookup& lookup) {
    SystemProxy proxy;
    const char* http = variable(lookup, "http_proxy", "HTTP_PROXY");
    if (!http)
        return proxy;
    if (const char* noProxy = variable(lookup, "no_proxy", "NO_PROXY"))
        if (exempted(noProxy, targetHost))
            return proxy;
    std::string list = proxyListOf(http);
    if (list.empty())
        return proxy;
    proxy.accessType = kNamedProxyAccess;
    proxy.list = std::move(list);
    return proxy;
}

SystemProxy systemProxy(std::string_view targetHost) {
    return systemProxy(targetHost, [](const char* name) { return std::getenv(name); });
}

ProxySetting systemProxySetting(std::string_view targetHost) {
    const SystemProxy system = systemProxy(targetHost);
    return proxyData(system.accessType, system.list);
}

// ---- The request -----------------------------------------------------------

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("не удалось подготовить передачу по сети (libcurl)");
    });
}

struct Transfer {
    UploadProgress* progress = nullptr;
    std::string body;
    std::size_t maxBody = 0;
    bool bodyTooLong = false;
    std::string statusLine;
    std::string contentType;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (t->body.size() + bytes > t->maxBody) {
        t->bodyTooLong = true;
        return 0;
    }
    t->body.append(data, bytes);
    return bytes;
}

// Each response of a redirect chain starts with its status line: the last
// one is the answer's.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->statusLine = line;
        t->contentType.clear();
        t->body.clear();
    } else if (lower(line).rfind("content-type:", 0) == 0) {
        t->contentType = trimBlanks(std::string_view(line).substr(13));
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    t->progress->total = uploadTotal;
    t->progress->sent = uploaded;
    return t->progress->cancel ? 1 : 0;
}

// The answer as UTF-8: as the server declares it, else UTF-8 when it is
// well-formed, else the Russian Windows code page.
std::string answerText(const std::string& body, const std::string& contentType) {
    const std::string type = lower(contentType);
    const bool declared1251 = type.find("charset=windows-1251") != std::string::npos ||
                              type.find("charset=cp1251") != std::string::npos;
    if (!declared1251 && isValidUtf8(body))
        return body;
    return windows1251ToUtf8(body);
}

std::string hostOf(const std::string& url) {
    std::string_view rest = url;
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    return std::string(rest.substr(0, rest.find('/')));
}

Message failure(std::string sentence, std::string technical) {
    std::string text = std::string(kSendFailed) + "\n" + sentence;
    if (!technical.empty())
        text += "\n\n(" + technical + ")";
    return Message::error(std::move(text));
}

Message transferFailure(CURLcode code, const char* errorBuffer, const UploadRequest& request,
                        const std::optional<ProxySetting>& proxy, const Transfer& transfer) {
    std::string technical = *errorBuffer ? errorBuffer : curl_easy_strerror(code);
    const std::string host = hostOf(request.url);
    const std::string proxyName =
        proxy ? proxy->server + (proxy->port ? ":" + std::to_string(proxy->port) : "") : "";
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure("Сервер \"" + host +
                           "\" не найден. Проверьте адрес сервера и подключение к сети.",
                       technical);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure("Прокси-сервер \"" + proxyName +
                           "\" не найден. Проверьте настройку прокси-сервера (http_proxy).",
                       technical);
    case CURLE_COULDNT_CONNECT:
        if (proxy)
            return failure("Не удалось соединиться с прокси-сервером \"" + proxyName +
                               "\". Проверьте настройку прокси-сервера и подключение к сети.",
                           technical);
        return failure("Не удалось соединиться с сервером \"" + host +
                           "\": сервер недоступен или не принимает соединения.\nПроверьте "
                           "адрес сервера и подключение к сети.",
                       technical);
    case CURLE_OPERATION_TIMEDOUT:
        return failure("Сервер не ответил вовремя, соединение прервано.\nПопробуйте отправить "
                       "файл позже; копия выходного файла сохранена.",
                       technical);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return failure("Соединение с сервером прервалось.\nПопробуйте отправить файл позже; "
                       "копия выходного файла сохранена.",
                       technical);
    case CURLE_TOO_MANY_REDIRECTS:
        return failure("Сервер перенаправил запрос слишком много раз.", technical);
    case CURLE_WRITE_ERROR:
        if (transfer.bodyTooLong)
            return failure("Ответ сервера слишком велик: это не ответ на отправку файла.",
                           technical);
        break;
    case CURLE_READ_ERROR:
        return failure("Не удалось прочитать копию выходного файла " + request.file.string() + ".",
                       technical);
    default:
        break;
    }
    return failure("Не удалось передать файл на сервер \"" + host + "\".", technical);
}

} // namespace

struct UploadClient::Shared {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Shared*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Shared*>(user)->locks[data].unlock();
    }
};

UploadClient::UploadClient() : shared_(std::make_unique<Shared>()) {
    initialiseCurlOnce();
    shared_->share = curl_share_init();
    if (!shared_->share)
        throw std::runtime_error("не удалось подготовить передачу по сети (libcurl)");
    curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
    curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

UploadClient::~UploadClient() {
    curl_share_cleanup(shared_->share);
}

void UploadClient::useProxy(const ProxySetting& proxy) {
    if (proxy.enabled && !proxy.server.empty())
        proxy_ = proxy;
}

UploadOutcome UploadClient::post(const UploadRequest& request, UploadProgress& progress,
                                 const UploadLimits& limits) {
    UploadOutcome outcome;
    struct EasyHandle {
        CURL* h = curl_easy_init();
        curl_mime* mime = nullptr;
        curl_slist* headers = nullptr;
        ~EasyHandle() {
            curl_mime_free(mime);
            curl_slist_free_all(headers);
            curl_easy_cleanup(h);
        }
    } easy;
    if (!easy.h)
        throw std::runtime_error("не удалось подготовить передачу по сети (libcurl)");
    CURL* h = easy.h;

    Transfer transfer;
    transfer.progress = &progress;
    transfer.maxBody = limits.maxAnswerBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    easy.mime = curl_mime_init(h);
    curl_mimepart* file = curl_mime_addpart(easy.mime);
    curl_mime_name(file, "filename");
    if (curl_mime_filedata(file, request.file.c_str()) != CURLE_OK) {
        outcome.failure = failure(
            "Не удалось прочитать копию выходного файла " + request.file.string() + ".", {});
        return outcome;
    }
    curl_mime_filename(file, request.file.filename().c_str());
    curl_mime_type(file, "text/html");
    curl_mimepart* id = curl_mime_addpart(easy.mime);
    curl_mime_name(id, "ID");
    const std::string idText = std::to_string(request.headId);
    curl_mime_data(id, idText.c_str(), CURL_ZERO_TERMINATED);

    easy.headers = curl_slist_append(easy.headers, "Accept: text/html, */*");
    // No "Expect: 100-continue": the file goes with the request at once.
    easy.headers = curl_slist_append(easy.headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_MIMEPOST, easy.mime);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NONE));
    // The proxy comes from the installation's own reading of the system
    // setting only; the library's reading of the environment is off.
    if (proxy_) {
        curl_easy_setopt(h, CURLOPT_PROXY, proxy_->server.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        if (proxy_->port > 0 && proxy_->port <= 65535)
            curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_->port));
    } else {
        curl_easy_setopt(h, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        outcome.kind = UploadOutcome::Kind::Cancelled;
        return outcome;
    }
    if (code != CURLE_OK) {
        outcome.failure = transferFailure(code, errorBuffer, request, proxy_, transfer);
        return outcome;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        outcome.failure = failure("Сервер ответил ошибкой HTTP " + std::to_string(status) + ".",
                                  transfer.statusLine);
        return outcome;
    }
    outcome.kind = UploadOutcome::Kind::Answered;
    outcome.answer = answerText(transfer.body, transfer.contentType);
    return outcome;
}

// ---- The answer ------------------------------------------------------------

std::optional<int> answerStatus(std::string_view answer) {
    if (answer.empty() || answer.back() < '0' || answer.back() > '9')
        return std::nullopt;
    return answer.back() - '0';
}

Message answerMessage(std::string_view answer) {
    const std::optional<int> status = answerStatus(answer);
    if (!status) {
        // Quoted as it came, line breaks shown; a long one by its end, where
        // the status would stand.
        constexpr std::size_t kQuoted = 400;
        std::string quoted(answer);
        if (quoted.size() > kQuoted) {
            std::size_t from = quoted.size() - kQuoted;
            while (from < quoted.size() &&
                   (static_cast<unsigned char>(quoted[from]) & 0xC0) == 0x80)
                ++from;
            quoted = "..." + quoted.substr(from);
        }
        std::string shown;
        for (char c : quoted) {
            if (c == '\n')
                shown += "\\n";
            else if (c == '\r')
                shown += "\\r";
            else if (static_cast<unsigned char>(c) < 0x20)
                shown += ' ';
            else
                shown += c;
        }
        return Message::error(
            std::string(kSendFailed) + "\n" +
            (answer.empty()
                 ? std::string("Сервер прислал пустой ответ.")
                 : "Ответ сервера не оканчивается цифрой результата:\n\"" + shown + "\""));
    }
    switch (*status) {
    case 0:
        return {Message::Icon::Information, "Сообщение",
                "Копия выходного файла сформирована и отправлена на сервер."};
    case 1:
        return Message::error("Ошибка при отправке копии выходного файла на сервер.\n\r"
                              "Задан неверный параметр.");
    case 2:
        return Message::error("Ошибка при отправке копии выходного файла на сервер.\n\r"
                              "Неверный формат выходного файла.");
    case 3:
        return Message::error("Ошибка при отправке копии выходного файла на сервер.\n\r"
                              "Сбор информации по форме завершен.");
    default:
        return {Message::Icon::None, kProgramTitle, std::string(answer)};
    }
}

} // namespace lun7::exchange
