#pragma once

#include <string>

namespace lun7::db {
class Connection;
}

// The printed form ЛУН-7 as a layout file of the program's report format
// (docs/report-layouts.md), written from the form description in the
// database: every column caption, row name and number comes from there, so
// the paper form and the grids never disagree. Two layouts share everything
// but the data: the filled form ("Report.fr3") prints the cell variables and
// the classifier entries the program hands over; the blank form
// ("Report_empty.fr3") prints the same pages, headings and crossed cells with
// empty value cells.
namespace lun7::printing {

enum class FormLayoutKind { Filled, Blank };

// The layout text for form 21 of the database.
std::string formLayoutText(db::Connection& conn, FormLayoutKind kind);

} // namespace lun7::printing
