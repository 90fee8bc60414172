// Sending the ministry package to the statistics server: the request as a
// server receives it (a local server on 127.0.0.1), the server's answers and
// failures as the clerk is told them, the proxy, the server's address.
#include "exchange/ServerUpload.h"

#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace lun7;
using namespace lun7::exchange;
using lun7::test::HttpReply;
using lun7::test::HttpRequest;
using lun7::test::HttpTestServer;
using lun7::test::TempFolder;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---- The proxy --------------------------------------------------------------

TEST(UploadProxy, ProxyDataReadsTheSystemsAccessTypeAndList) {
    struct Case {
        int access;
        std::string list;
        bool enabled;
        std::string server;
        int port;
    } cases[] = {
        {3, "http=gate:3128;https=gate:3129", true, "gate", 3128},
        {3, "gate:8080", true, "gate", 8080},
        {3, "gate", true, "gate", 0},
        {3, "https=gate:3129", true, "https=gate", 3129},
        {3, "gate:abc", true, "gate", 0},
        {3, "ftp=f:21;http=web:80", true, "web", 80},
        {3, "", true, "", 0},
        {1, "gate:8080", false, "", 0}, // direct
        {4, "gate:8080", false, "", 0}, // automatic configuration
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.access) + " " + c.list);
        const ProxySetting p = proxyData(c.access, c.list);
        EXPECT_EQ(p.enabled, c.enabled);
        EXPECT_EQ(p.server, c.server);
        EXPECT_EQ(p.port, c.port);
    }
}

TEST(UploadProxy, TheDesktopsProxyComesFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string host;
        int access;
        std::string list;
    } cases[] = {
        {{}, "stat.example.ru", kDirectAccess, ""},
        {{{"http_proxy", "http://gate:3128/"}}, "stat.example.ru", 3, "gate:3128"},
        {{{"HTTP_PROXY", "gate:8080"}}, "stat.example.ru", 3, "gate:8080"},
        // No authentication to the proxy: the user part is dropped.
        {{{"http_proxy", "http://user:secret@gate:3128"}}, "stat.example.ru", 3, "gate:3128"},
        {{{"http_proxy", "gate:3128"}, {"no_proxy", "*"}}, "stat.example.ru", kDirectAccess, ""},
        {{{"http_proxy", "gate:3128"}, {"no_proxy", "localhost, .example.ru"}},
         "stat.example.ru:8080",
         kDirectAccess,
         ""},
        {{{"http_proxy", "gate:3128"}, {"NO_PROXY", "example.ru"}},
         "example.ru",
         kDirectAccess,
         ""},
        {{{"http_proxy", "gate:3128"}, {"no_proxy", "example.ru"}},
         "badexample.ru",
         3,
         "gate:3128"},
        {{{"http_proxy", ""}}, "stat.example.ru", kDirectAccess, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const SystemProxy system = systemProxy(c.host, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(system.accessType, c.access);
        EXPECT_EQ(system.list, c.list);
    }
}

// ---- The server's address -----------------------------------------------------

TEST(UploadHost, OnlyAHostAndAPortNameTheServer) {
    for (const char* good :
         {"stat.example.ru", "127.0.0.1:8080", " stat-1.example.ru ", "localhost:1", "host:65535"})
        EXPECT_FALSE(checkUploadHost(good)) << good;
    for (const char* bad :
         {"", "  ", "http://stat.example.ru", "stat.example.ru/up.php", "user@stat.example.ru",
          "stat.example.ru:0", "stat.example.ru:65536", "stat.example.ru:", "stat.example.ru:abc",
          "a..b", ".a", "a b", "сервер.рф"})
        EXPECT_TRUE(checkUploadHost(bad)) << bad;
    EXPECT_TRUE(contains(*checkUploadHost("http://x"), "без \"http://\""));
}

TEST(UploadHost, IsKeptInTheDatabaseAndEmptyAsDelivered) {
    TempFolder folder;
    {
        db::Connection conn = folder.openDatabase();
        EXPECT_EQ(uploadHost(conn), "");
        setUploadHost(conn, "  stat.example.ru:8080 ");
        EXPECT_THROW(setUploadHost(conn, "http://other"), std::invalid_argument);
    }
    db::Connection conn = folder.openDatabase();
    EXPECT_EQ(uploadHost(conn), "stat.example.ru:8080") << "a refused value changes nothing";
    EXPECT_EQ(uploadUrl(uploadHost(conn)), "http://stat.example.ru:8080/up.php");
    setUploadHost(conn, "");
    EXPECT_EQ(uploadHost(conn), "");

    // A database of a build without settings: read as none, written after
    // the table is made.
    conn.exec("DROP TABLE T_SETTING;");
    EXPECT_EQ(uploadHost(conn), "");
    setUploadHost(conn, "stat.example.ru");
    EXPECT_EQ(uploadHost(conn), "stat.example.ru");
}

// ---- The answer ----------------------------------------------------------------

TEST(UploadAnswer, TheLastCharacterTellsTheResult) {
    const std::string failed = "Ошибка при отправке копии выходного файла на сервер.\n\r";
    struct Case {
        std::string answer;
        Message::Icon icon;
        std::string caption;
        std::string text;
    } cases[] = {
        {"0", Message::Icon::Information, "Сообщение",
         "Копия выходного файла сформирована и отправлена на сервер."},
        {"OK 0", Message::Icon::Information, "Сообщение",
         "Копия выходного файла сформирована и отправлена на сервер."},
        {"1", Message::Icon::Error, "Ошибка", failed + "Задан неверный параметр."},
        {"whatever 12", Message::Icon::Error, "Ошибка",
         failed + "Неверный формат выходного файла."},
        {"3", Message::Icon::Error, "Ошибка", failed + "Сбор информации по форме завершен."},
        {"Приём закрыт до 1 марта, код 7", Message::Icon::None, "ЛУН-7",
         "Приём закрыт до 1 марта, код 7"},
        {"9", Message::Icon::None, "ЛУН-7", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const Message m = answerMessage(c.answer);
        EXPECT_EQ(m.icon, c.icon);
        EXPECT_EQ(m.caption, c.caption);
        EXPECT_EQ(m.text, c.text);
    }
}

TEST(UploadAnswer, AnAnswerNotEndingInADigitIsQuoted) {
    struct Case {
        std::string answer;
        std::string quoted;
    } cases[] = {
        {"", "Сервер прислал пустой ответ."},
        {"OK", "\"OK\""},
        {"0\n", "\"0\\n\""},
        {"<html>Not here</html>", "\"<html>Not here</html>\""},
        {std::string(1000, 'x') + "end", "\"..." + std::string(397, 'x') + "end\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.substr(0, 20));
        EXPECT_FALSE(answerStatus(c.answer));
        const Message m = answerMessage(c.answer);
        EXPECT_EQ(m.icon, Message::Icon::Error);
        EXPECT_TRUE(contains(m.text, "Ошибка при отправке копии выходного файла на сервер."));
        EXPECT_TRUE(contains(m.text, c.quoted)) << m.text;
    }
}

// ---- The request on the wire ---------------------------------------------------

struct UploadFixture : ::testing::Test {
    TempFolder folder{TempFolder::Db::None};
    fs::path package;
    std::string bytes;

    UploadFixture() {
        // Bytes of every value, as a zip archive holds them.
        for (int i = 0; i < 70000; ++i)
            bytes += static_cast<char>((i * 7919) % 256);
        package = folder.file("02069208_0609519_20121225_2012.zip");
        std::ofstream(package, std::ios::binary) << bytes;
    }

    UploadRequest request(const HttpTestServer& server, const std::string& path = "/up.php") {
        return {"http://" + server.hostPort() + path, package, 42};
    }

    // The request carries the package as the server's script reads it.
    void expectPackageRequest(const HttpRequest& r, const std::string& path = "/up.php") {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, path);
        EXPECT_EQ(r.header("Accept"), "text/html, */*");
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_FALSE(r.header("Authorization"));
        EXPECT_FALSE(r.header("Expect"));
        ASSERT_EQ(r.formError, "");
        ASSERT_EQ(r.parts.size(), 2u);
        EXPECT_EQ(r.parts[0].name, "filename");
        EXPECT_EQ(r.parts[0].fileName, "02069208_0609519_20121225_2012.zip");
        EXPECT_EQ(r.parts[0].contentType, "text/html");
        EXPECT_TRUE(r.parts[0].data == bytes) << "the file arrives byte for byte";
        EXPECT_EQ(r.parts[1].name, "ID");
        EXPECT_FALSE(r.parts[1].fileName);
        EXPECT_EQ(r.parts[1].data, "42");
    }
};

TEST_F(UploadFixture, PostsTheFileThenTheHeadsIdAndReadsTheAnswer) {
    HttpTestServer server([](const HttpRequest&) { return HttpReply::text("Принято\n0"); });
    UploadClient client;
    UploadProgress progress;
    const UploadOutcome outcome = client.post(request(server), progress);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Answered) << outcome.failure.text;
    EXPECT_EQ(outcome.answer, "Принято\n0");
    ASSERT_EQ(server.requests().size(), 1u);
    expectPackageRequest(server.requests()[0]);
    EXPECT_EQ(progress.sent, progress.total);
    EXPECT_GT(progress.total, static_cast<std::int64_t>(bytes.size()));
}

// Redirects are followed with the POST and its file, whatever their status;
// the cookie the first answer sets comes back with the second request.
TEST_F(UploadFixture, RedirectsKeepThePostAndTheCookie) {
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        HttpTestServer server([status](const HttpRequest& r) {
            if (r.target == "/up.php") {
                HttpReply reply = HttpReply::redirect(status, "/second/up.php");
                reply.headers.push_back({"Set-Cookie", "session=abc; Path=/"});
                return reply;
            }
            return HttpReply::text("0");
        });
        UploadClient client;
        UploadProgress progress;
        const UploadOutcome outcome = client.post(request(server), progress);
        ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Answered) << outcome.failure.text;
        EXPECT_EQ(outcome.answer, "0");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        expectPackageRequest(requests[1], "/second/up.php");
        EXPECT_EQ(requests[1].header("Cookie"), "session=abc");
    }
}

TEST_F(UploadFixture, CookiesAreKeptForTheRun) {
    int served = 0;
    HttpTestServer server([&served](const HttpRequest&) {
        HttpReply reply = HttpReply::text("0");
        if (served++ == 0)
            reply.headers.push_back({"Set-Cookie", "visit=1; Path=/"});
        return reply;
    });
    UploadClient client;
    UploadProgress progress;
    ASSERT_EQ(client.post(request(server), progress).kind, UploadOutcome::Kind::Answered);
    ASSERT_EQ(client.post(request(server), progress).kind, UploadOutcome::Kind::Answered);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].header("Cookie"));
    EXPECT_EQ(requests[1].header("Cookie"), "visit=1");
    UploadClient another; // another run of the program
    ASSERT_EQ(another.post(request(server), progress).kind, UploadOutcome::Kind::Answered);
    EXPECT_FALSE(server.requests()[2].header("Cookie"));
}

// Every way the server can fail the upload, and what the clerk reads.
TEST_F(UploadFixture, FailuresAreToldInASentenceWithTheTechnicalTextAfter) {
    struct Case {
        std::string name;
        HttpReply reply;
        std::string sentence;
        std::string technical;
    } cases[] = {
        {"500", HttpReply::text("boom", 500, "Internal Server Error"),
         "Сервер ответил ошибкой HTTP 500.", "HTTP/1.1 500 Internal Server Error"},
        {"404", HttpReply::text("", 404, "Not Found"), "Сервер ответил ошибкой HTTP 404.",
         "HTTP/1.1 404 Not Found"},
        {"silent",
         [] {
             HttpReply r;
             r.silent = true;
             return r;
         }(),
         "Сервер не ответил вовремя", "("},
        {"huge answer", HttpReply::text(std::string(2 << 20, 'x') + "0"),
         "Ответ сервера слишком велик", "("},
        {"redirect loop", HttpReply::redirect(302, "/up.php"),
         "Сервер перенаправил запрос слишком много раз.", "("},
    };
    UploadLimits limits;
    limits.lowSpeedSeconds = 1;
    limits.totalSeconds = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server([&](const HttpRequest&) { return c.reply; });
        UploadClient client;
        UploadProgress progress;
        const UploadOutcome outcome = client.post(request(server), progress, limits);
        ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
        EXPECT_EQ(outcome.failure.icon, Message::Icon::Error);
        EXPECT_EQ(outcome.failure.caption, "Ошибка");
        const std::string& text = outcome.failure.text;
        EXPECT_EQ(text.rfind("Ошибка при отправке копии выходного файла на сервер.\n", 0), 0u)
            << text;
        EXPECT_TRUE(contains(text, c.sentence)) << text;
        EXPECT_TRUE(contains(text, c.technical)) << text;
    }
}

// However slowly an answer trickles in, the upload ends within its total
// time (the low-speed limit alone would wait as long as a byte comes now and then).
TEST_F(UploadFixture, TheUploadEndsWithinItsTotalTime) {
    HttpTestServer server([](const HttpRequest&) {
        HttpReply r;
        r.silent = true;
        return r;
    });
    UploadLimits limits;
    limits.lowSpeedSeconds = 3600;
    limits.totalSeconds = 1;
    UploadClient client;
    UploadProgress progress;
    const UploadOutcome outcome = client.post(request(server), progress, limits);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
    EXPECT_TRUE(contains(outcome.failure.text, "Сервер не ответил вовремя"))
        << outcome.failure.text;
}

TEST_F(UploadFixture, ARefusedPortOrAMissingPackageIsNamed) {
    UploadClient client;
    UploadProgress progress;
    const int port = HttpTestServer::refusedPort();
    UploadOutcome outcome = client.post(
        {"http://127.0.0.1:" + std::to_string(port) + "/up.php", package, 42}, progress);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
    EXPECT_TRUE(contains(outcome.failure.text, "Не удалось соединиться с сервером \"127.0.0.1:" +
                                                   std::to_string(port) + "\""))
        << outcome.failure.text;

    // A package that went missing is not sent.
    HttpTestServer server([](const HttpRequest&) { return HttpReply::text("0"); });
    outcome = client.post({"http://" + server.hostPort() + "/up.php", folder.file("gone.zip"), 42},
                          progress);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
    EXPECT_TRUE(contains(outcome.failure.text, "gone.zip")) << outcome.failure.text;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadFixture, CancelEndsTheUploadWithNothingReported) {
    HttpTestServer server([](const HttpRequest&) {
        HttpReply r;
        r.silent = true;
        return r;
    });
    UploadClient client;
    UploadProgress progress;
    std::thread cancel([&] {
        while (server.requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        progress.cancel = true;
    });
    const UploadOutcome outcome = client.post(request(server), progress);
    cancel.join();
    EXPECT_EQ(outcome.kind, UploadOutcome::Kind::Cancelled);
    EXPECT_EQ(outcome.answer, "");
}

TEST_F(UploadFixture, AnAnswerInTheWindowsCodePageIsRead) {
    const std::string utf8 = "Сбор откроется 10.01, 7";
    std::string cp1251;
    for (std::size_t i = 0; i < utf8.size();) { // А..я only, as the text holds
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            cp1251 += utf8[i++];
            continue;
        }
        const int code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
        cp1251 += static_cast<char>(0xC0 + code - 0x410);
        i += 2;
    }
    for (bool declared : {true, false}) {
        HttpTestServer server([&](const HttpRequest&) {
            HttpReply r = HttpReply::text(cp1251);
            if (declared)
                r.headers.push_back({"Content-Type", "text/html; charset=windows-1251"});
            return r;
        });
        UploadClient client;
        UploadProgress progress;
        const UploadOutcome outcome = client.post(request(server), progress);
        ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Answered);
        EXPECT_EQ(outcome.answer, utf8);
    }
    EXPECT_EQ(windows1251ToUtf8("\xA8\xB8\xB9\x98"), "Ёё№\xEF\xBF\xBD");
    EXPECT_TRUE(isValidUtf8(utf8));
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xD0", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

// Through a proxy on the loopback that passes the request on: the request
// line names the server, the server gets the file. A proxy once set stays
// for later uploads of the run; the library's own reading of the
// environment never sets one.
TEST_F(UploadFixture, AProxyOnceSetCarriesTheUploads) {
    HttpTestServer origin([](const HttpRequest&) { return HttpReply::text("0"); });
    HttpTestServer proxy([&](const HttpRequest& r) {
        HttpReply reply;
        reply.raw = lun7::test::forwardRequest(r, origin.port());
        return reply;
    });
    UploadClient client;
    UploadProgress progress;

    const std::string nowhere = "127.0.0.1:" + std::to_string(HttpTestServer::refusedPort());
    ::setenv("http_proxy", nowhere.c_str(), 1);
    UploadOutcome outcome = client.post(request(origin), progress);
    ::unsetenv("http_proxy");
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Answered) << "direct: " << outcome.failure.text;
    EXPECT_TRUE(proxy.requests().empty());

    client.useProxy(proxyData(kNamedProxyAccess, "http=127.0.0.1:" + std::to_string(proxy.port()) +
                                                     ";https=127.0.0.1:1"));
    outcome = client.post(request(origin), progress);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Answered) << outcome.failure.text;
    EXPECT_EQ(outcome.answer, "0");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://" + origin.hostPort() + "/up.php");
    EXPECT_FALSE(proxy.requests()[0].header("Proxy-Authorization"));
    ASSERT_EQ(origin.requests().size(), 2u);
    expectPackageRequest(origin.requests()[1]);

    client.useProxy(proxyData(kDirectAccess, ""));
    ASSERT_EQ(client.post(request(origin), progress).kind, UploadOutcome::Kind::Answered);
    EXPECT_EQ(proxy.requests().size(), 2u) << "the proxy stays for the run";

    // A proxy that is not there is named.
    UploadClient lost;
    lost.useProxy(
        proxyData(kNamedProxyAccess, "127.0.0.1:" + std::to_string(HttpTestServer::refusedPort())));
    outcome = lost.post(request(origin), progress);
    ASSERT_EQ(outcome.kind, UploadOutcome::Kind::Failed);
    EXPECT_TRUE(contains(outcome.failure.text, "прокси-сервером")) << outcome.failure.text;
}

} // namespace
