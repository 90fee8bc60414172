// Hostile text that does not come in a file: what a clerk types or pastes
// into a grid (convertTypedText, parseCellBlock — the paste converts every
// cell as typed) and what a statistics server answers (UploadClient::post
// against a server of the test's own on 127.0.0.1, answerMessage). Every row
// runs in a forked process whose peak memory must stay under 150 MB
// (HostileRun.h); nothing here writes a file but the package posted.
#include "HostileRun.h"
#include "core/TextConvert.h"
#include "entry/CellBlock.h"
#include "entry/CellRules.h"
#include "exchange/ServerUpload.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace lun7::test::hostile;
using lun7::test::HttpReply;
using lun7::test::HttpRequest;
using lun7::test::HttpTestServer;
using lun7::test::TempFolder;

namespace {

// One case of a table: `what` labels and selects the row, `row` runs in the forked child and
// returns its text, and the row passes when `expected` appears anywhere in that text, so a prefix
// or fragment is enough.
struct TextRow {
    std::string what;
    std::function<std::string()> row; // what came of it, as text
    std::string expected;             // a fragment of that text
};

// For each selected row: runs it forked, checks the peak bound, no signal, exit code 0 (printing
// the child's stderr if not), and the expected fragment. On a miss, only the first 500 characters
// of the output are printed, which keeps the report short.
void runRows(const std::vector<TextRow>& rows) {
    for (const TextRow& r : rows) {
        // Rows that rowSelected rejects are skipped before any fork.
        if (!rowSelected(r.what))
            continue;
        LUN7_HOSTILE_ROW_SCOPE(r.what);
        const ChildRun run = runForked(r.row);
        expectPeakWithinBound(run);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(r.expected), std::string::npos) << run.out.substr(0, 500);
    }
}

// ---- Typed and pasted cell text ---------------------------------------------------

std::string typed(const std::string& text, const std::string& format) {
    // A value is printed through std::to_string, which gives six decimals. So "value 3" matches
    // "value 3.000000", while "value 0.000000" does not match "value -0.000000", which rules out a
    // negative zero.
    const lun7::TypedValue v = lun7::convertTypedText(text, format);
    return v.value ? "value " + std::to_string(*v.value) : "refused: " + v.error;
}

// A paste as the grid makes it over a grid of 300 rows and 30 columns: the
// block measured, refused when it does not fit, else read and every cell
// converted as typed, the first refusal named.
std::string pasted(const std::string& clipboard) {
    // The size is measured before parseCellBlock, so an oversized clipboard is refused without
    // building the block. For example, 4194304 tabs measure 1 row of 4194305 columns and stop
    // here.
    const lun7::CellBlockSize size = lun7::measureCellBlock(clipboard);
    // Both limits use >, so exactly 300 rows or 30 columns still fit.
    if (size.rows > 300 || size.columns > 30)
        return "does not fit: " + std::to_string(size.rows) + " rows, " +
               std::to_string(size.columns) + " columns";
    const lun7::CellBlock block = lun7::parseCellBlock(clipboard);
    // `cells` is counted in the inner loop's step, so it is the total only when no cell is
    // refused. Rows may differ in length, and each is walked to its own size.
    std::size_t cells = 0;
    for (std::size_t r = 0; r < block.size(); ++r)
        for (std::size_t c = 0; c < block[r].size(); ++c, ++cells) {
            // Each cell is converted with format "0.0", as in a decimal column. The first refusal
            // returns at once with its 1-based position: "1\t2\nNaN\t4\n" gives "refused at 2:1".
            const lun7::TypedValue v = lun7::convertTypedText(block[r][c], "0.0");
            if (!v.value)
                return "refused at " + std::to_string(r + 1) + ":" + std::to_string(c + 1) + ": " +
                       v.error;
        }
    // Example: 200 lines of 29 "12,5\t" plus "7\r\n" must give 200 rows of 30 cells, 6000 in all.
    // The "\r\n" endings therefore add no trailing row or cell.
    return "pasted " + std::to_string(block.size()) + " rows, " + std::to_string(cells) + " cells";
}

// Reserving piece.size() * times up front lets the appends grow the string without reallocating.
// For 1,000,000 copies of "1\n", that is 2 MB reserved once.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Expected refusals are built from the library's own message constants, with the prefix that
// typed() prints.
const std::string kTooLong = std::string("refused: ") + lun7::kValueTooLong;
const std::string kBad = std::string("refused: ") + lun7::kBadNumber;
const std::string kWhole = std::string("refused: ") + lun7::kWholeNumbersOnly;

TEST(HostileText, TypedTextIsTakenOrRefusedWithItsMessage) {
    // The text is made in the parent while the table is built and moved into the row's closure.
    // The format defaults to the decimal "0.0".
    auto t = [](std::string text, std::string format = "0.0") {
        return [text = std::move(text), format = std::move(format)] { return typed(text, format); };
    };
    // Accepted edge cases sit among the refusals. 8 MB of blanks reads as 0 rather than too long.
    // In a whole-number column, "2,5" rounds to 3 while "1.5" is refused.
    runRows({
        {"32,767 digits (an editor's most)", t(std::string(32'767, '7')), kTooLong},
        {"8 MB of digits", t(std::string(8u << 20, '7')), kTooLong},
        {"8 MB of blanks", t(std::string(8u << 20, ' ')), "value 0"},
        {"NaN", t("NaN"), kBad},
        {"inf", t("inf"), kBad},
        {"-Infinity", t("-Infinity"), kBad},
        {"beyond the double range", t("1E400"), kBad},
        {"below the double range", t("1E-400"), kBad},
        {"hexadecimal", t("0x10"), kBad},
        {"full-width digits", t("１２"), kBad},
        {"a NUL byte", t(std::string("12\0", 3)), kBad},
        {"bytes that are no UTF-8", t("\xff\xfe\x80"), kBad},
        {"a line break inside", t("1\n2"), kBad},
        {"a point in a whole-number column", t("1.5", "0"), kWhole},
        {"a comma in a whole-number column rounds", t("2,5", "0"), "value 3"},
        {"-0,2 in a whole-number column is 0", t("-0,2", "0"), "value 0.000000"},
        {"an exponent", t("1E3"), "value 1000"},
    });
}

TEST(HostileText, PastedTextIsConvertedCellByCell) {
    // Unlike t, p defers building the clipboard, so texts up to 64 MB are made inside the child
    // when the row runs.
    auto p = [](std::function<std::string()> make) {
        return [make = std::move(make)] { return pasted(make()); };
    };
    // A trailing line break adds no row: 1,000,000 "1\n" measure 1000000 rows, and 67108864 '\n'
    // measure 67108864 rows. An unclosed quote keeps all 8 MB in cell 1:1.
    runRows({
        {"a block of 200 x 30 numbers",
         p([] { return repeated(repeated("12,5\t", 29) + "7\r\n", 200); }),
         "pasted 200 rows, 6000 cells"},
        {"a cell of 8 MB", p([] { return std::string(8u << 20, '1'); }),
         "refused at 1:1: " + std::string(lun7::kValueTooLong)},
        {"a quote never closed over 8 MB", p([] { return "\"" + std::string(8u << 20, '1'); }),
         "refused at 1:1: " + std::string(lun7::kValueTooLong)},
        {"a million lines", p([] { return repeated("1\n", 1'000'000); }),
         "does not fit: 1000000 rows, 1 columns"},
        // A paste used to read every cell before it looked at the block's
        // size: 4 MB of tabs took 280 MB.
        {"4 MB of tabs", p([] { return std::string(4u << 20, '\t'); }),
         "does not fit: 1 rows, 4194305 columns"},
        {"64 MB of line breaks", p([] { return std::string(64u << 20, '\n'); }),
         "does not fit: 67108864 rows, 1 columns"},
        {"NaN among numbers", p([] { return "1\t2\nNaN\t4\n"; }),
         "refused at 2:1: " + std::string(lun7::kBadNumber)},
    });
}

// ---- Server answers ---------------------------------------------------------------

// A server that answers every request with an endless chunked body, as fast
// as the client takes it.
class EndlessServer {
public:
    // Binding port 0 on loopback lets the kernel choose a free port, which getsockname reads back.
    // The thread starts only once the socket is listening, so a client using port() finds it
    // ready.
    EndlessServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("EndlessServer: no socket");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve returns on a failed accept. Once it has a client, it returns only after a send fails,
    // so join waits until that client has closed its connection.
    ~EndlessServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    // Serves one connection. It reads up to the blank line ending the request head, ignores the
    // request's content, then sends a chunked 200 head followed by chunks whose hex size 10000
    // matches their 0x10000 = 65536 bytes.
    void serve() {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0)
            return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, std::size_t(n));
        }
        const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE. A SIGPIPE
        // would kill the forked child and fail the signal check.
        bool ok = ::send(c, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        // The body never ends from this side; only the client stopping at its own size limit ends
        // the loop.
        while (ok)
            ok = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
        ::close(c);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The upload of a small package to a server answering with reply; what came
// of it and the message the clerk would read.
std::string uploadAnswer(const std::function<HttpReply()>& reply) {
    // A folder without a database holds a few bytes named package.zip. The test server answers
    // every request with whatever reply() builds.
    TempFolder folder(TempFolder::Db::None);
    const fs::path package = folder.file("package.zip");
    std::ofstream(package, std::ios::binary) << "PK package";
    HttpTestServer server([&](const HttpRequest&) { return reply(); });
    lun7::exchange::UploadClient client;
    lun7::exchange::UploadProgress progress;
    const auto outcome =
        client.post({"http://" + server.hostPort() + "/up.php", package, 1}, progress);
    // Any outcome but Answered is reported by its failure text. The 2 MB row, for example, expects
    // the upload failure line followed by the too-large line.
    if (outcome.kind != lun7::exchange::UploadOutcome::Kind::Answered)
        return "failed: " + outcome.failure.text;
    // Random-byte rows can reach the message only if post hands back a valid UTF-8 answer.
    if (!lun7::isValidUtf8(outcome.answer))
        return "answer not UTF-8";
    const lun7::Message m = lun7::exchange::answerMessage(outcome.answer);
    // Reports both sizes and flags a non-UTF-8 message, quoting at most its first 200 bytes. For
    // example, 1,000,000 'x' plus "7" gives "answered (1000001 bytes, message 1000001 bytes):
    // xxx…".
    return "answered (" + std::to_string(outcome.answer.size()) + " bytes, message " +
           std::to_string(m.text.size()) + " bytes" +
           (lun7::isValidUtf8(m.text) ? "" : ", not UTF-8") + "): " + m.text.substr(0, 200);
}

// The same seed always yields the same bytes, so a failing row can be reproduced from the traced
// seed. Each draw keeps its low 8 bits, so NUL and non-UTF-8 bytes occur.
std::string randomBytes(std::uint64_t seed, std::size_t size) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

TEST(HostileText, ServerAnswersAreReadInBoundedMemory) {
    const std::uint64_t seed = lun7::test::hostile::seed(20240611);
    SCOPED_TRACE("LUN7_HOSTILE_SEED=" + std::to_string(seed));
    // The upload failure text that the failing rows' expectations start with.
    const std::string failed = "Ошибка при отправке копии выходного файла на сервер.";
    runRows({
        {"an answer of 2 MB",
         [] {
             return uploadAnswer([] { return HttpReply::text(std::string(2u << 20, 'x') + "0"); });
         },
         "failed: " + failed + "\nОтвет сервера слишком велик"},
        {"a never-ending answer",
         [] {
             // Declared first, the server is destroyed last. The client, destroyed earlier, has
             // closed its connection by then, which ends serve's send loop and lets the join
             // return.
             EndlessServer server;
             TempFolder folder(TempFolder::Db::None);
             const fs::path package = folder.file("package.zip");
             std::ofstream(package, std::ios::binary) << "PK package";
             lun7::exchange::UploadClient client;
             lun7::exchange::UploadProgress progress;
             const auto outcome = client.post(
                 {"http://127.0.0.1:" + std::to_string(server.port()) + "/up.php", package, 1},
                 progress);
             // Any outcome but Failed returns "not failed", which can never contain the expected
             // fragment.
             return outcome.kind == lun7::exchange::UploadOutcome::Kind::Failed
                        ? "failed: " + outcome.failure.text
                        : std::string("not failed");
         },
         "failed: " + failed + "\nОтвет сервера слишком велик"},
        {"random bytes ending in 0",
         [seed] {
             // 100,000 random bytes ending in "0" are expected to read as the success answer, so
             // only the final character decides.
             return uploadAnswer(
                 [seed] { return HttpReply::text(randomBytes(seed, 100'000) + "0"); });
         },
         "Копия выходного файла сформирована и отправлена на сервер."},
        {"random bytes of 1 MB",
         [seed] {
             // seed + 1 makes these bytes differ from the previous row's. Ending in \xff, the
             // answer has no final result digit.
             return uploadAnswer(
                 [seed] { return HttpReply::text(randomBytes(seed + 1, 1'000'000) + "\xff"); });
         },
         failed + "\nОтвет сервера не оканчивается цифрой результата"},
        {"NUL bytes ending in 2",
         [] { return uploadAnswer([] { return HttpReply::text(std::string(1000, '\0') + "2"); }); },
         "Неверный формат выходного файла."},
        {"a server's own text of almost 1 MB",
         [] {
             // With the 7 ending, the message keeps the whole 1,000,001-byte answer rather than
             // shortening it.
             return uploadAnswer([] { return HttpReply::text(std::string(1'000'000, 'x') + "7"); });
         },
         "answered (1000001 bytes, message 1000001 bytes): xxx"},
    });
}

TEST(HostileText, AnAnswerQuotedIsShortAndOnScreenLines) {
    // answerMessage of text as post gives it (UTF-8): a long answer is
    // quoted by its last 400 characters, control characters as blanks.
    const std::string answer = repeated("Ж\x01\t", 400'000) + "конец";
    // The child sees `answer` by reference because fork copies the parent's memory. The byte count
    // comes first so that std::stoul can read it.
    const ChildRun run = runForked([&] {
        const lun7::Message m = lun7::exchange::answerMessage(answer);
        return std::to_string(m.text.size()) + (lun7::isValidUtf8(m.text) ? " utf8" : " broken") +
               (m.text.find('\x01') == std::string::npos ? " clean" : " control");
    });
    expectPeakWithinBound(run);
    EXPECT_EQ(run.code, 0);
    // Each piece is 4 bytes (Ж takes 2 in UTF-8), so the answer is 1.6 MB plus "конец". The
    // message must still be valid UTF-8 with no \x01.
    EXPECT_NE(run.out.find(" utf8 clean"), std::string::npos) << run.out;
    EXPECT_LT(std::stoul(run.out), 1500u) << run.out;
}

} // namespace
