// The printed form as the clerk gets it: a framed two-level table over two
// sheets with QR codes in the footer, drawn at 300 dpi and read back by zbar,
// written to PDF and read back by poppler; the print preview window's zoom,
// page navigation, printing with a page range and saving as PDF.
#include "UiTests.h"
#include "core/FileDialogs.h"
#include "core/MessageBox.h"
#include "reports/PrintPreviewDialog.h"
#include "reports/ReportPreview.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <zbar.h>

using namespace lun7;

namespace {

// The text put into two of the three barcodes; every decoding check compares what it reads with
// this value.
const std::string kDigest = "9E107D9D372BB6826BD81D3542A419D6";

// A form section as the printed form lays it out: a heading, a two-level
// head spanning columns and rows, 60 classifier lines (two sheets), a total
// kept with the line after it, and three QR codes with the sheet number in
// the footer.
const std::string kLayout = R"LAYOUT(layout 1
source S NAME STRK KOD V1 V2
variable N_VO R*
page paper=A4 orientation=landscape margins=10 font="Arial" size=10
  footer height=32
    line align=right size=8 "Лист [PAGE] из [PAGES]"
    barcode Barcode1 x=0 y=6 size=24 "layout"
    barcode Barcode2 x=26 y=6 size=24 "layout"
    barcode Barcode3 x=52 y=6 size=24 ""
  end
  title
    line bold align=center "2.1.1. Распределение приема по направлениям подготовки"
    line align=right size=8 "Код по ОКЕИ: человек – 792 ([N_VO])"
  end
  table widths=120,15,30,56,56 size=8
    head
      row size=7
        cell rowspan=2 align=center shade "Наименование показателя"
        cell rowspan=2 align=center shade "№ строки"
        cell rowspan=2 align=center shade "Код"
        cell span=2 align=center shade "Принято студентов"
      end
      row size=7
        cell align=center shade "всего"
        cell align=center shade "из них женщины"
      end
      row size=7
        cell align=center "1"
        cell align=center "2"
        cell align=center "3"
        cell align=center "4"
        cell align=center "5"
      end
    end
    row bold keep
      cell "Программы бакалавриата - всего"
      cell align=center "01"
      cell align=center "0"
      cell align=right "[R3_S1_C3]"
      cell align=center "X"
    end
    rows S
      row
        cell size=7 "[NAME]"
        cell align=center "[STRK]"
        cell align=center "[KOD]"
        cell align=right "[V1]"
        cell align=right "[V2]"
      end
    end
  end
end
)LAYOUT";

// Parses the layout, fills Barcode1 and Barcode2 with kDigest and leaves Barcode3 empty, then lays
// out 45 rows of data set S measured by Qt's text metrics. Row i gets code 10000+i and value i*3;
// row 7, for example, gets "10007" and "21". N_VO and R3_S1_C3 fill the variables of the title and
// of the total row, and together the rows run over two landscape A4 sheets.
reports::Document sampleDocument() {
    reports::Layout layout = reports::parseLayout(kLayout, "Report.fr3");
    reports::setBarcodeText(layout, "Barcode1", kDigest);
    reports::setBarcodeText(layout, "Barcode2", kDigest);
    reports::DataSet data{"S", {"NAME", "STRK", "KOD", "V1", "V2"}, {}};
    for (int i = 1; i <= 45; ++i)
        data.rows.push_back({"Направление подготовки номер " + std::to_string(i), "01",
                             std::to_string(10000 + i), std::to_string(i * 3), "-"});
    return reports::layoutDocument(layout, {data}, ui::qtTextMeasure(),
                                   {{"N_VO", "Очное обучение"}, {"R3_S1_C3", "1234"}});
}

// The texts zbar reads in a grey image.
QStringList decode(const QImage& image) {
    using namespace zbar; // the C interface, which C++ sees in a namespace
    // zbar's Y800 format takes one byte per pixel, so the image is first turned into 8-bit grey.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // QImage pads each scan line to a multiple of 4 bytes, so the lines are copied one by one into
    // a tightly packed buffer of exactly width × height bytes.
    std::vector<unsigned char> raw(static_cast<std::size_t>(grey.width() * grey.height()));
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(raw.data() + static_cast<std::size_t>(y * grey.width()), grey.constScanLine(y),
                    static_cast<std::size_t>(grey.width()));
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // With ZBAR_NONE the enable setting applies to every symbology; QR codes are picked out below.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, static_cast<unsigned>(grey.width()),
                        static_cast<unsigned>(grey.height()));
    // With no cleanup handler zbar never frees the buffer; raw outlives zimage, because the image
    // is destroyed before the function returns.
    zbar_image_set_data(zimage, raw.data(), raw.size(), nullptr);
    zbar_scan_image(scanner, zimage);
    QStringList texts;
    // Only QR symbols are kept, and the list is sorted so that the result does not depend on the
    // order in which zbar found them.
    for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s))
        if (zbar_symbol_get_type(s) == ZBAR_QRCODE)
            texts << QString::fromUtf8(zbar_symbol_get_data(s));
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    texts.sort();
    return texts;
}

// A poppler tool's output; empty when it fails.
QString run(const QString& program, const QStringList& arguments) {
    // Waits up to 60 seconds. A tool that cannot start, times out or exits nonzero yields an empty
    // string, so the content checks after it fail instead of hanging.
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// -layout keeps the columns in place; with first at 0 the whole document is read, otherwise only
// pages first to last (counted from 1); "-" sends the text to standard output.
QString pdfText(const QString& path, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0)
        args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l")
             << QString::number(last);
    return run(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
}

// Reads the count from pdfinfo's "Pages:" line; it returns -1 when the line is missing or the tool
// failed, so any page-count comparison fails.
int pdfPages(const QString& path) {
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

// The temporary directory lives as long as the test object, so the files of every slot end up in
// it under distinct names.
class ReportPreviewDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Messages caught by the sink set in init, so errors can be checked without a modal box.
    std::vector<Message> messages;

private slots:
    void init() {
        messages.clear();
        // Sends every message into the vector instead of a box that would block the offscreen run.
        ui::setMessageSink([this](const Message& m) { messages.push_back(m); });
    }

    // Resets all three sinks, so a later test falls back to the default dialogs.
    void cleanup() {
        ui::setMessageSink({});
        ui::setFileQuestionSink({});
        ui::PrintPreviewDialog::setPrintDialogSink({});
    }

    void sampleRunsOverTwoSheetsWithItsHeadRepeated() {
        const reports::Document doc = sampleDocument();
        QCOMPARE(doc.pages.size(), 2u);
        for (const auto& page : doc.pages) {
            // A4 landscape in millimetres.
            QCOMPARE(page.width, 297.0);
            QCOMPARE(page.height, 210.0);
            const auto head =
                std::count_if(page.texts.begin(), page.texts.end(),
                              [](const auto& t) { return t.text == "Принято студентов"; });
            // Exactly one head cell per sheet shows that the head is repeated on the second sheet
            // and not duplicated on either.
            QCOMPARE(head, 1);
            QCOMPARE(page.barcodes.size(), 2u); // the third has no text
            for (const auto& r : page.rects)
                QVERIFY(r.y + r.height <= 210 - 10 - 32 + 1e-6);
        }
        // The footer is the first text laid out on a sheet, so the front text carries that sheet's
        // number.
        QCOMPARE(doc.pages[1].texts.front().text, std::string("Лист 2 из 2"));
    }

    // The barcodes drawn as a 300 dpi scan of the printed sheet would show them.
    void barcodeAt300DpiDecodesToItsText() {
        const reports::Document doc = sampleDocument();
        // 300 dots per inch / 25.4 mm per inch ≈ 11.81 dots per mm, which makes the image about
        // 3508 × 2480 pixels.
        const double dotsPerMm = 300 / 25.4;
        QImage image(qRound(297 * dotsPerMm), qRound(210 * dotsPerMm), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter is scoped so that it finishes painting before the image is decoded.
            QPainter painter(&image);
            painter.scale(dotsPerMm, dotsPerMm);
            ui::paintPage(painter, doc.pages[1]);
        }
        const QString digest = QString::fromStdString(kDigest);
        // Two codes, both kDigest: Barcode3 has no text and is not drawn.
        QCOMPARE(decode(image), QStringList({digest, digest}));
    }

    // The written PDF: the cells' text can be found and copied, the fonts
    // travel with the file, and its sheets scanned at 300 dpi give the codes back.
    void pdfHoldsTheTextFontsAndReadableBarcodes() {
        const QString path = dir.filePath(QStringLiteral("form.pdf"));
        QVERIFY(ui::writePdf(sampleDocument(), path, QStringLiteral("ЛУН-7")));
        QCOMPARE(pdfPages(path), 2);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Программы бакалавриата - всего")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Направление подготовки номер 45")));
        QVERIFY(text.contains(QStringLiteral("Лист 1 из 2")));
        QVERIFY(text.contains(QStringLiteral("1234")));

        // pdffonts prints two header lines before the fonts; each font line must contain " yes ",
        // which the inline comment takes as the embedded flag.
        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        QVERIFY2(fonts.contains(QStringLiteral("LiberationSans")), qPrintable(fonts));
        for (const QString& line : fonts.split(QLatin1Char('\n')).mid(2))
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line)); // embedded

        // Renders only the second page, grey, at 300 dpi, into a file whose name starts with
        // "scan" and ends in .pgm, so exactly one such file is expected.
        QVERIFY(QProcess::execute(QStringLiteral("pdftoppm"),
                                  {QStringLiteral("-r"), QStringLiteral("300"),
                                   QStringLiteral("-gray"), QStringLiteral("-f"),
                                   QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                   path, dir.filePath(QStringLiteral("scan"))}) == 0);
        const QDir scans(dir.path(), QStringLiteral("scan*.pgm"));
        QCOMPARE(scans.count(), 1u);
        const QImage scan(scans.filePath(scans.entryList().first()));
        QVERIFY(!scan.isNull());
        const QString digest = QString::fromStdString(kDigest);
        QCOMPARE(decode(scan), QStringList({digest, digest}));
    }

    void zoomModesPercentagesAndCtrlWheel() {
        ui::PrintPreviewDialog dialog(sampleDocument(), QStringLiteral("Отчет"));
        dialog.resize(1000, 700);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ui::ReportPreview* preview = dialog.preview();
        QComboBox* zoom = dialog.zoomBox();
        // A new window opens fitting the sheet's width.
        QCOMPARE(zoom->currentText(), QStringLiteral("По ширине"));
        // The sheet as wide as the view, inside the margins of the ground.
        QVERIFY(std::abs(297 * preview->scale() - (preview->viewport()->width() - 24)) < 1);

        zoom->setCurrentIndex(zoom->findText(QStringLiteral("Страница целиком")));
        // setCurrentIndex does not emit activated, so the signal is sent by hand as if the user
        // had chosen the entry.
        emit zoom->activated(zoom->currentIndex());
        QCOMPARE(preview->zoomMode(), ui::ReportPreview::ZoomMode::FitPage);
        // Fitting the page keeps both sides of the sheet within the view, less 24 pixels for the
        // ground's margins.
        QVERIFY(210 * preview->scale() <= preview->viewport()->height() - 24 + 1e-6);
        QVERIFY(297 * preview->scale() <= preview->viewport()->width() - 24 + 1e-6);

        zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
        emit zoom->activated(zoom->currentIndex());
        QCOMPARE(preview->zoomMode(), ui::ReportPreview::ZoomMode::Percent);
        QCOMPARE(qRound(preview->zoomPercent()), 200);
        // 200 % is twice the screen's pixels per millimetre: at 96 dpi that is 96 / 25.4 × 2 ≈
        // 7.56 pixels per mm.
        QCOMPARE(preview->scale(), preview->logicalDpiX() / 25.4 * 2);

        // Ctrl+wheel: one notch is 25 % more; the box shows the percentage.
        const QPointF at(100, 100);
        QWheelEvent wheel(at, preview->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(preview->viewport(), &wheel);
        // One notch of 120 raises 200 % by a quarter, to 250 %.
        QCOMPARE(qRound(preview->zoomPercent()), 250);
        QCOMPARE(zoom->currentText(), QStringLiteral("250%"));

        // A percentage typed into the box.
        zoom->setEditText(QStringLiteral("80"));
        // Return applies the typed number, and the box rewrites it as "80%".
        QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
        QCOMPARE(qRound(preview->zoomPercent()), 80);
        QCOMPARE(zoom->currentText(), QStringLiteral("80%"));
        // Ctrl+minus from the keyboard.
        QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
        // Ctrl+minus divides by 1.25: 80 / 1.25 = 64.
        QCOMPARE(qRound(preview->zoomPercent()), 64);

        zoom->setCurrentIndex(zoom->findText(QStringLiteral("По ширине")));
        emit zoom->activated(zoom->currentIndex());
        // Choosing a fit mode again leaves the percentage mode.
        QCOMPARE(preview->zoomMode(), ui::ReportPreview::ZoomMode::FitWidth);
    }

    void pagesByKeysButtonsAndTheList() {
        ui::PrintPreviewDialog dialog(sampleDocument(), QStringLiteral("Отчет"));
        dialog.resize(1000, 700);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ui::ReportPreview* preview = dialog.preview();
        // The list holds one item per sheet.
        QCOMPARE(dialog.pageList()->count(), 2);
        QCOMPARE(dialog.pageLabel()->text(), QStringLiteral("Лист 1 из 2"));
        auto* next = dialog.findChild<QToolButton*>(QStringLiteral("nextPage"));
        auto* previous = dialog.findChild<QToolButton*>(QStringLiteral("previousPage"));
        QVERIFY(next->isEnabled());
        QVERIFY(!previous->isEnabled());
        // The preview has the focus on opening, so the keys below reach it without a click.
        QVERIFY(preview->hasFocus());

        QTest::keyClick(preview, Qt::Key_PageDown);
        QCOMPARE(preview->currentPage(), 1);
        QCOMPARE(dialog.pageLabel()->text(), QStringLiteral("Лист 2 из 2"));
        QCOMPARE(dialog.pageList()->currentRow(), 1);
        QVERIFY(!next->isEnabled());
        QTest::keyClick(preview, Qt::Key_PageDown); // stays on the last sheet
        QCOMPARE(preview->currentPage(), 1);
        QTest::keyClick(preview, Qt::Key_Home);
        QCOMPARE(preview->currentPage(), 0);
        // Home also scrolls back to the very top.
        QCOMPARE(preview->verticalScrollBar()->value(), 0);
        QTest::keyClick(preview, Qt::Key_End);
        QCOMPARE(preview->currentPage(), 1);
        QTest::keyClick(preview, Qt::Key_PageUp);
        QCOMPARE(preview->currentPage(), 0);

        next->click();
        QCOMPARE(preview->currentPage(), 1);
        previous->click();
        QCOMPARE(preview->currentPage(), 0);
        // Choosing a row in the list moves the preview and updates the label, just as the keys and
        // buttons do.
        dialog.pageList()->setCurrentRow(1);
        QCOMPARE(preview->currentPage(), 1);
        QCOMPARE(dialog.pageLabel()->text(), QStringLiteral("Лист 2 из 2"));

        // Escape closes the window.
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void printsThePageRangeChosen() {
        ui::PrintPreviewDialog dialog(sampleDocument(), QStringLiteral("Отчет"));
        const QString path = dir.filePath(QStringLiteral("printed.pdf"));
        int asked = 0;
        // Stands in for the print dialog: it sends the output to a PDF so poppler can read what
        // was printed, asks for sheet 2 only, and returns true as if OK were pressed.
        ui::PrintPreviewDialog::setPrintDialogSink([&](QPrinter& printer) {
            ++asked;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 2);
            return true;
        });
        dialog.findChild<QToolButton*>(QStringLiteral("printButton"))->click();
        QCOMPARE(asked, 1);
        QCOMPARE(pdfPages(path), 1);
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("Лист 2 из 2")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Направление подготовки номер 45")));
        // The bold total row is only on sheet 1, so its absence shows that sheet 1 was not
        // printed.
        QVERIFY(!text.contains(QStringLiteral("Программы бакалавриата")));
        QVERIFY(messages.empty());

        // A cancelled print dialog prints nothing.
        QFile::remove(path);
        // Returning false cancels; although the printer has been aimed at the file, nothing may be
        // written to it.
        ui::PrintPreviewDialog::setPrintDialogSink([&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            return false;
        });
        dialog.printClick();
        QVERIFY(!QFile::exists(path));
    }

    void savesPdfWhereTheUserSaysAndTellsAFailure() {
        ui::PrintPreviewDialog dialog(sampleDocument(), QStringLiteral("Отчет: свод"));
        const QString path = dir.filePath(QStringLiteral("saved"));
        // The name given has no extension; the saved file must get ".pdf" added.
        ui::setFileQuestionSink([&] { return std::filesystem::path(path.toStdString()); });
        dialog.findChild<QToolButton*>(QStringLiteral("pdfButton"))->click();
        QVERIFY(messages.empty());
        // The missing extension is added.
        QCOMPARE(pdfPages(path + QStringLiteral(".pdf")), 2);
        QVERIFY(pdfText(path + QStringLiteral(".pdf"), 1, 1)
                    .contains(QStringLiteral("Программы бакалавриата - всего")));

        // The folder does not exist, so writing must fail with an error message naming the file
        // and leave nothing behind.
        const QString bad = dir.filePath(QStringLiteral("no such folder/form.pdf"));
        ui::setFileQuestionSink([&] { return std::filesystem::path(bad.toStdString()); });
        dialog.savePdfClick();
        QCOMPARE(messages.size(), 1u);
        QCOMPARE(messages[0].icon, Message::Icon::Error);
        QVERIFY(messages[0].text.starts_with("Не удалось записать файл " + bad.toStdString()));
        QVERIFY(!QFile::exists(bad));

        // Cancelled: nothing is written, nothing said.
        ui::setFileQuestionSink([] { return std::optional<std::filesystem::path>(); });
        // An empty optional means the user cancelled the file question, so no message is added and
        // the count stays at 1.
        dialog.savePdfClick();
        QCOMPARE(messages.size(), 1u);
    }

    void emptyDocumentOffersNothingToPrint() {
        // A document with no pages disables printing, saving and navigation, and the label says
        // there are no sheets.
        ui::PrintPreviewDialog dialog(reports::Document{}, QStringLiteral("Отчет"));
        QCOMPARE(dialog.pageLabel()->text(), QStringLiteral("Нет листов"));
        QVERIFY(!dialog.findChild<QToolButton*>(QStringLiteral("printButton"))->isEnabled());
        QVERIFY(!dialog.findChild<QToolButton*>(QStringLiteral("pdfButton"))->isEnabled());
        QVERIFY(!dialog.findChild<QToolButton*>(QStringLiteral("nextPage"))->isEnabled());
    }
};

LUN7_UI_TEST(ReportPreviewDialogTest)
#include "ReportPreviewDialogTest.moc"
