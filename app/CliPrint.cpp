// lun7cli print: the printed form as the window "Отчеты" makes it, written
// as a PDF, or its variables and barcode text for checking.
#include "CliOptions.h"
#include "core/ProgramFolder.h"
#include "institution/Installation.h"
#include "printing/PrintData.h"
#include "reports/ReportPreview.h"

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace lun7::cli {

namespace {

// Without --type the form is the institution's report; reading --type through text marks it used
// for checkAllUsed.
printing::PrintKind kindOption(const Options& opts) {
    const std::string type = opts.has("type") ? opts.text("type") : std::string("report");
    if (type == "report")
        return printing::PrintKind::Report;
    if (type == "consolidated")
        return printing::PrintKind::Consolidated;
    if (type == "blank")
        return printing::PrintKind::Blank;
    throw UsageError("--type: report, consolidated или blank, а не " + type);
}

// The windowing of a headless run: text is measured and the PDF written with
// the fonts the program prints in, without a display.
std::unique_ptr<QApplication> headlessApplication() {
    // When an application already exists it is kept and nothing is returned, so the caller's
    // pointer owns only an application made here and destroys it when it goes out of scope.
    if (QApplication::instance())
        return nullptr;
    // A platform already chosen in the environment is kept; otherwise the offscreen one lets the
    // run work without a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "lun7cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

int cmdPrint(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    printing::PrintChoice choice;
    choice.kind = kindOption(opts);
    // 0 when not given, which only the blank form allows.
    choice.institution = opts.has("institution") ? integerOption(opts, "institution") : 0;
    if (choice.kind != printing::PrintKind::Blank && !opts.has("institution"))
        throw UsageError("print: задайте --institution ID");
    choice.vo = opts.has("vo") ? static_cast<int>(integerOption(opts, "vo")) : 1;
    if (!printing::studyFormItem(choice.vo))
        throw UsageError("--vo: нет формы обучения " + std::to_string(choice.vo) +
                         " (0, 1, 3, 5, 7)");
    choice.titlePage = !opts.flag("no-title");
    const bool variables = opts.flag("variables");
    const std::string pdf = opts.has("pdf") ? opts.text("pdf") : std::string();
    // Every option is read above so that it counts as used, and the check comes before the
    // database is opened.
    opts.checkAllUsed();
    // Exactly one output is allowed: both --pdf and --variables, or neither, are refused.
    if (variables == !pdf.empty())
        throw UsageError("print: задайте --pdf ФАЙЛ или --variables");

    Installation installation(folder);
    installation.reconnect();
    const printing::PrintData data =
        printing::preparePrint(installation.connection(), folder, choice);
    if (variables) {
        for (const auto& [name, value] : data.variables)
            out << name << "\t" << tsvField(value) << "\n";
        out << "#barcode\t" << data.barcodeText.value_or("") << "\n#pages";
        // Pages follow a tab and are joined by blanks: pages 1, 2 and 4 give "#pages\t1 2 4".
        for (int page : data.pagesShown)
            out << (page == data.pagesShown.front() ? "\t" : " ") << page;
        out << "\n";
        return 0;
    }
    // The application is made only for the PDF and lives to the end of the function, over the text
    // measuring and the writing.
    auto app = headlessApplication();
    const reports::Document document = printing::makePrintDocument(data, ui::qtTextMeasure());
    if (!ui::writePdf(document, QString::fromStdString(pdf), QString::fromStdString(data.title)))
        throw std::runtime_error("не удалось записать файл " + pdf);
    // On success the PDF's path is the whole output.
    out << pdf << "\n";
    return 0;
}

} // namespace

void addPrintCommands(CommandTable& table) {
    table.insert({
        {"print",
         {"print --institution ID [--type report|consolidated|blank] [--vo 0|1|3|5|7] "
          "[--no-title] --pdf ФАЙЛ | --variables",
          "печатная форма, как по кнопке \"Просмотр\" окна \"Отчеты\" (report - отчет учреждения "
          "ID, consolidated - свод его головного учреждения с филиалами, blank - пустой бланк; "
          "форма обучения VO, по умолчанию 1): в PDF-файл, или её переменные через табуляцию, "
          "затем #barcode (текст штрихкодов) и #pages (включенные страницы макета)",
          cmdPrint,
          {"no-title", "variables"}}},
    });
}

} // namespace lun7::cli
