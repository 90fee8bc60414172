// lun7cli export and verify-package: the form of an institution as a
// spreadsheet workbook, and the check of a package that has left the program.
#include "CliOptions.h"
#include "core/ProgramFolder.h"
#include "core/db/Connection.h"
#include "exchange/PackageCheck.h"
#include "institution/Installation.h"
#include "output/WorkbookExport.h"

#include <optional>
#include <ostream>

namespace lun7::cli {

namespace {

// --xlsx is required and must be non-empty. All options are read before checkAllUsed, so stray
// options are refused before the installation is opened.
int cmdExport(const ProgramFolder& folder, const Options& opts, std::ostream& out) {
    const std::int64_t institution = integerOption(opts, "institution");
    if (!opts.has("xlsx"))
        throw UsageError("export: нужно --xlsx ФАЙЛ");
    const std::string file = opts.text("xlsx");
    if (file.empty())
        throw UsageError("export: после --xlsx нужно имя файла");
    opts.checkAllUsed();
    Installation installation(folder);
    installation.reconnect();
    checkInstitution(installation.connection(), institution);
    // The workbook is written for the confirmed institution. The returned counts of sheets, data
    // rows and protocol entries are only printed.
    const output::WorkbookSummary summary =
        output::exportWorkbook(installation.connection(), institution, file);
    out << file << "\n"
        << "листов: " << summary.sheets << ", строк данных: " << summary.dataRows
        << ", записей протокола: " << summary.protocolEntries << "\n";
    return 0;
}

// Takes no program folder and opens no database; it works only on the package file named as the
// positional argument.
int cmdVerifyPackage(const ProgramFolder&, const Options& opts, std::ostream& out) {
    const std::string file = opts.positional("файл пакета");
    std::optional<std::string> digest;
    if (opts.has("digest")) {
        // The digest is normalized before comparison. If normalization fails, the error quotes the
        // raw text as typed, not the normalized form.
        digest = exchange::normalizedDigest(opts.text("digest"));
        if (!digest)
            throw UsageError("--digest: нужны 32 шестнадцатеричные цифры (0-9, A-F), а не «" +
                             opts.text("digest") + "»");
    }
    opts.checkAllUsed();
    const exchange::PackageCheck check = exchange::checkPackage(file);
    // The output is a tab-separated table with one line per institution, then one line per
    // consolidated head hash, then the summary.
    out << "ID\tPARENT_ID\tNAME\tСтрок\tХэш в файле\tХэш по данным файла\tРезультат\n";
    for (const exchange::InstitutionHashCheck& i : check.institutions)
        out << i.id << "\t" << i.parentId << "\t" << tsvField(i.name) << "\t" << i.rows << "\t"
            << i.storedHash << "\t" << i.computedHash << "\t" << exchange::resultText(check, i)
            << "\n";
    for (const exchange::ConsolidatedHash& h : check.consolidated)
        out << "Свод головного учреждения " << h.head << " (учреждений: " << h.institutions << ")\t"
            << h.hash << "\n";
    out << exchange::checkSummary(check) << "\n";
    // The command is refused when any institution's hash mismatches, or when a digest was given
    // and no institution owns it. When both happen, the message names the hash mismatch.
    bool refused = !check.allMatch();
    if (digest) {
        out << exchange::digestSummary(check, *digest) << "\n";
        refused = refused || exchange::digestOwners(check, *digest).empty();
    }
    if (refused)
        throw Refused(!check.allMatch() ? "хэш данных не совпадает с данными файла"
                                        : "код не принадлежит ни одному учреждению файла");
    return 0;
}

} // namespace

// Registers export and verify-package together in one insert.
void addExportCommands(CommandTable& table) {
    table.insert({
        {"export",
         {"export --institution ID --xlsx ФАЙЛ",
          "вся форма учреждения ID в книгу Excel (.xlsx): лист на раздел и форму обучения с "
          "заголовками и номерами граф печатной формы, строки классификаторов с кодами, "
          "закрытые и перечёркнутые ячейки затенены; последний лист - протокол контроля",
          cmdExport}},
        {"verify-package",
         {"verify-package ФАЙЛ [--digest HEX]",
          "проверить выходной файл для Оргтекс или данные для головного ОУ: архив, пароль, XML и "
          "хэш данных каждого учреждения, вычисленный заново по строкам файла; --digest: чей это "
          "код со штрихкода печатной формы; код 0 - всё совпадает, 1 - хэш не совпадает или код "
          "не найден, 2 - файл не читается",
          cmdVerifyPackage}},
    });
}

} // namespace lun7::cli
