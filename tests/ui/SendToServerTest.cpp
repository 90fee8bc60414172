// "Сформировать копию выходного файла и отправить на сервер", offscreen, to a
// local server on 127.0.0.1: the server's address asked for first, the
// preconditions, the package in SendData, the answer, the cancel.
#include "MainWindowFixture.h"
#include "UiTests.h"
#include "exchange/PackageWriter.h"
#include "exchange/ServerUpload.h"
#include "output/OutputCommands.h"
#include "support/DataRows.h"
#include "support/HttpTestServer.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace lun7;
namespace fs = std::filesystem;
using test::HttpReply;
using test::HttpRequest;
using test::HttpTestServer;

namespace {

// The six entries of kFreeCells are passed as they stand to test::insertDataRow through clean(),
// one data row per entry.
struct Cell {
    int vo, section, row, column;
};
// One cell of each section the ministry package requires that no ratio reads.
constexpr Cell kFreeCells[] = {{1, 3, 5, 4},  {1, 4, 5, 4},  {1, 5, 6, 4},
                               {1, 6, 17, 4}, {1, 7, 15, 3}, {0, 16, 21, 3}};

// Acts on each modal window of type T as it is shown, for as long as owner
// lives.
template <class T> void onEachModal(QObject* owner, std::function<void(T&)> act) {
    // The timer is a child of owner, so polling stops when owner is destroyed; it fires every 20
    // ms, also inside the nested event loop a modal dialog runs while the code under test waits on
    // it.
    auto* poll = new QTimer(owner);
    poll->setInterval(20);
    // The lambda's captures are const copies, so the last handled dialog is kept behind a shared
    // pointer the lambda can write through; QPointer turns null once that dialog is deleted, so a
    // later dialog at the same address still counts as new.
    auto last = std::make_shared<QPointer<T>>();
    QObject::connect(poll, &QTimer::timeout, [last, act] {
        auto* shown = qobject_cast<T*>(QApplication::activeModalWidget());
        // Skips when no modal widget of type T is up, when it is hidden, or when it is the one
        // already handled, so each dialog gets act only once.
        if (!shown || shown == last->data() || !shown->isVisible())
            return;
        *last = shown;
        act(*shown);
    });
    poll->start();
}

// Reads the whole file in binary mode so the bytes can be compared unchanged with what the server
// received.
std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

// Every test slot works on the same fixture f, opened by init() before each slot and closed by
// cleanup() after it.
class SendToServerTest : public QObject {
    Q_OBJECT

    test::MainWindowFixture f;

    db::Connection& conn() { return f.installation->connection(); }
    // Writes the value 1 into the listed column for each of the six cells for institution id, so
    // the package's required sections are not empty; only the test expecting a refused
    // precondition leaves this out.
    void clean(std::int64_t id) {
        for (const Cell& c : kFreeCells)
            test::insertDataRow(conn(), id, 21, c.vo, c.section, c.row, 0, {{c.column, 1}});
    }
    // Returns an empty string when fewer than i + 1 messages were shown, so a missing message
    // fails a comparison instead of indexing past the end.
    std::string text(std::size_t i) const { return i < f.shown.size() ? f.shown[i].text : ""; }
    fs::path sendFolder() const { return f.folder->file("SendData"); }
    // When SendData was never created this returns an empty list, so tests can count the packages
    // either way.
    std::vector<fs::path> sent() const {
        std::vector<fs::path> files;
        if (fs::exists(sendFolder()))
            for (const auto& e : fs::directory_iterator(sendFolder()))
                files.push_back(e.path());
        return files;
    }

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // With no upload host stored, run(3) shows one warning with the exchange's own text and does
    // not create SendData.
    void withoutAServerTheClerkLearnsHowToSetOneBeforeAnythingIsWritten() {
        clean(1);
        f.w->outputCommands()->run(3);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(text(0), std::string(exchange::kNoUploadHost));
        QCOMPARE(f.shown[0].icon, Message::Icon::Warning);
        QVERIFY(!fs::exists(sendFolder()));
    }

    // The server is reachable, but clean() is not called, so the head institution has no data; the
    // refusal comes before any file or request, as the empty request list shows.
    void aRefusedPreconditionSendsNothing() {
        HttpTestServer server([](const HttpRequest&) { return HttpReply::text("0"); });
        exchange::setUploadHost(conn(), server.hostPort());
        f.w->outputCommands()->run(3);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(text(0), std::string("Данные для Оргтекс не формируются.\n\r"
                                      "Отсутствуют данные по головному образовательному "
                                      "учреждению."));
        QVERIFY(!fs::exists(sendFolder()));
        QVERIFY(server.requests().empty());
    }

    // The server's answers: the package is in SendData whatever they say,
    // and the server received it byte for byte with the head's ID.
    void theServersAnswerIsShownAndThePackageStays_data() {
        // The icon is stored as an int so it can pass through QFETCH and be compared with the
        // message's icon cast the same way.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::newRow("accepted") << "OK 0"
                                  << "Копия выходного файла сформирована и отправлена на сервер."
                                  << int(Message::Icon::Information);
        QTest::newRow("closed") << "3"
                                << "Ошибка при отправке копии выходного файла на сервер.\n\r"
                                   "Сбор информации по форме завершен."
                                << int(Message::Icon::Error);
        // An answer the code does not recognise is shown word for word, with no icon.
        QTest::newRow("own text") << "Сервер на обслуживании до 12:00, 8"
                                  << "Сервер на обслуживании до 12:00, 8"
                                  << int(Message::Icon::None);
    }
    // The reply handler captures answer by reference, so each data row's answer is sent back.
    void theServersAnswerIsShownAndThePackageStays() {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(int, icon);
        HttpTestServer server(
            [&](const HttpRequest&) { return HttpReply::text(answer.toStdString()); });
        exchange::setUploadHost(conn(), server.hostPort());
        clean(1);
        f.w->outputCommands()->run(3);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(text(0)), message);
        QCOMPARE(int(f.shown[0].icon), icon);
        const auto files = sent();
        QCOMPARE(files.size(), std::size_t(1));
        QCOMPARE(files[0].extension().string(), std::string(".zip"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), std::size_t(1));
        // The upload has two parts: the zip under its own file name with identical bytes, then the
        // decimal ID of the current institution's head.
        QCOMPARE(requests[0].parts.size(), std::size_t(2));
        QCOMPARE(requests[0].parts[0].fileName, std::optional(files[0].filename().string()));
        QVERIFY(requests[0].parts[0].data == fileBytes(files[0]));
        QCOMPARE(requests[0].parts[1].data,
                 std::to_string(exchange::headOf(conn(), f.w->currentInstitutionId())));
    }

    // refusedPort() gives a port where the connection fails; the package is still written, so
    // SendData holds one file.
    void aFailedConnectionIsToldInTheErrorBox() {
        exchange::setUploadHost(conn(),
                                "127.0.0.1:" + std::to_string(HttpTestServer::refusedPort()));
        clean(1);
        f.w->outputCommands()->run(3);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].caption, std::string("Ошибка"));
        QVERIFY2(text(0).find("Не удалось соединиться с сервером") != std::string::npos,
                 text(0).c_str());
        QCOMPARE(sent().size(), std::size_t(1));
    }

    // "Отмена" while the server keeps silent: nothing is reported as sent,
    // the package waits in SendData, the window works on.
    void cancelEndsTheUploadAndKeepsThePackage() {
        // A silent reply keeps the upload waiting, so only Cancel can end it.
        HttpTestServer server([](const HttpRequest&) {
            HttpReply r;
            r.silent = true;
            return r;
        });
        exchange::setUploadHost(conn(), server.hostPort());
        clean(1);
        bool dialogShown = false;
        // Only the progress dialog named UploadProgress is acted on; its own timer waits until the
        // server has recorded a request, so the cancel happens during the upload and not before
        // it.
        onEachModal<QProgressDialog>(f.w, [&](QProgressDialog& d) {
            if (d.objectName() != QStringLiteral("UploadProgress"))
                return;
            dialogShown = true;
            auto* timer = new QTimer(&d);
            QObject::connect(timer, &QTimer::timeout, &d, [&d, &server, timer] {
                if (server.requests().empty())
                    return;
                timer->stop();
                // After the cancel, the one message shown is informational and names the package
                // file left in SendData.
                d.cancel();
            });
            timer->start(20);
        });
        f.w->outputCommands()->run(3);
        QVERIFY(dialogShown);
        QCOMPARE(f.shown.size(), std::size_t(1));
        QCOMPARE(f.shown[0].icon, Message::Icon::Information);
        QVERIFY2(text(0).starts_with("Отправка копии выходного файла на сервер отменена.\n"),
                 text(0).c_str());
        QCOMPARE(sent().size(), std::size_t(1));
        QVERIFY(text(0).find(sent()[0].filename().string()) != std::string::npos);
    }

    // "Адрес сервера…": a wrong address is refused with the reason and asked
    // again; the address typed is kept in the database.
    void theServerAddressIsAskedForAndKept() {
        exchange::setUploadHost(conn(), "old.example.ru");
        QStringList typed = {QStringLiteral("http://stat.example.ru/up.php"),
                             QStringLiteral(" stat.example.ru:8080 ")};
        QStringList offered;
        onEachModal<QInputDialog>(f.w, [&](QInputDialog& d) {
            offered << d.textValue();
            // Once both typed entries are used, any further address dialog is rejected, so the
            // test cannot wait forever.
            if (typed.isEmpty()) {
                d.reject();
                return;
            }
            d.setTextValue(typed.takeFirst());
            d.accept();
        });
        f.w->outputCommands()->askServerAddress();
        QCOMPARE(offered, QStringList({QStringLiteral("old.example.ru"),
                                       QStringLiteral("http://stat.example.ru/up.php")}));
        QCOMPARE(f.shown.size(), std::size_t(1));
        QVERIFY2(text(0).find("без \"http://\"") != std::string::npos, text(0).c_str());
        QCOMPARE(exchange::uploadHost(conn()), std::string("stat.example.ru:8080"));
    }
};

LUN7_UI_TEST(SendToServerTest)
#include "SendToServerTest.moc"
