// Printed form figures over the benchmark installation (every described row
// of every section and form of study filled, 150 classifier rows in each
// classifier section), full-time study with the title page — the longest
// document: from "Просмотр" to the first page drawn (the data read, the
// document laid out, its first sheet painted), and to the whole document
// written as a PDF; the consolidated form of the head with its 99 branches;
// the peak memory of the process. Median of several runs.
//   lun7_print_bench [runs] [folder to keep the PDFs in, to look at]
#include "BenchInstallation.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "printing/PrintData.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;
using namespace lun7;

namespace {

using bench::Clock;
using bench::median;
using bench::msSince;

void report(const char* what, const std::vector<double>& times) {
    std::printf("  %-46s median %8.1f ms over %zu runs (min %.1f, max %.1f)\n", what, median(times),
                times.size(), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
}

// The first sheet as the preview paints it at 100 % on a screen of 96 dpi.
void paintFirstSheet(const reports::Document& document) {
    const reports::DocumentPage& page = document.pages.front();
    const double scale = 96 / 25.4;
    QImage image(static_cast<int>(page.width * scale), static_cast<int>(page.height * scale),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    ui::paintPage(painter, page);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        bench::BenchFolder folder("lun7-print-bench");
        for (const char* layout : {"Report.fr3", "Report_empty.fr3"})
            fs::copy_file(fs::path(LUN7_DELIVERED_DIR) / "layouts" / layout, folder.dir() / layout);
        db::Connection conn(folder.database().string(), ProgramFolder::kDatabaseKey);
        const bench::Filled filled = bench::fill(conn);
        std::printf("printed form of institution 1 of %d: %lld ordinary rows, %lld classifier "
                    "rows in the database\n",
                    bench::kInstitutions, static_cast<long long>(filled.ordinary),
                    static_cast<long long>(filled.classifier));
        const ProgramFolder program(folder.dir());
        const reports::TextMeasure measure = ui::qtTextMeasure();
        const QString pdf = QString::fromStdString((folder.dir() / "form.pdf").string());

        for (const printing::PrintKind kind :
             {printing::PrintKind::Report, printing::PrintKind::Consolidated}) {
            printing::PrintChoice choice;
            choice.kind = kind;
            choice.vo = 1;
            choice.institution = 1;
            std::vector<double> read, laid, first, whole;
            std::size_t sheets = 0;
            for (int i = 0; i < runs; ++i) {
                const auto start = Clock::now();
                const printing::PrintData data = printing::preparePrint(conn, program, choice);
                read.push_back(msSince(start));
                const reports::Document document = printing::makePrintDocument(data, measure);
                laid.push_back(msSince(start));
                paintFirstSheet(document);
                first.push_back(msSince(start));
                if (!ui::writePdf(document, pdf, QStringLiteral("ЛУН-7"))) {
                    std::fprintf(stderr, "the PDF could not be written\n");
                    return 1;
                }
                whole.push_back(msSince(start));
                sheets = document.pages.size();
            }
            if (argc > 2)
                fs::copy_file(pdf.toStdString(),
                              fs::path(argv[2]) / (kind == printing::PrintKind::Report
                                                       ? "report.pdf"
                                                       : "consolidated.pdf"),
                              fs::copy_options::overwrite_existing);
            std::printf("%s: %zu sheets, PDF %.0f KB\n",
                        kind == printing::PrintKind::Report ? "report" : "consolidated", sheets,
                        static_cast<double>(fs::file_size(pdf.toStdString())) / 1024);
            report("data read (queries, variables, hash)", read);
            report("document laid out", laid);
            report("first page drawn (goal < 500 ms)", first);
            report("whole document as PDF (goal < 2000 ms)", whole);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory of the process: %.0f MB (goal < 200 MB)\n",
                    static_cast<double>(usage.ru_maxrss) / 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lun7_print_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
