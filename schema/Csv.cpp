/*
 * Parses CSV text in one pass as a small state machine: `quoted`, `inQuotes` and `fieldStarted`
 * track the current field, `endField` turns it into text or NULL, and `endRow` makes the first
 * non-blank row the header and checks every later row against the header's field count. `line`
 * counts every newline, including those inside quotes, while `rowLine` keeps the line where the
 * current row began so that errors point at the row's start.
 */
#include "Csv.h"

#include <stdexcept>

namespace lun7::schema {

CsvTable parseCsv(const std::string& text) {
    CsvTable table;
    std::vector<std::optional<std::string>> row;
    std::string field;
    bool quoted = false;   // the current field began with a quote
    bool inQuotes = false; // inside the quotes of the current field
    bool fieldStarted = false;
    int line = 1;
    int rowLine = 1;

    auto endField = [&] {
        // A quoted field keeps its text even when empty, while an unquoted empty field becomes
        // NULL: `a,,b` gives NULL in the middle and `a,"",b` gives "".
        if (quoted || !field.empty())
            row.emplace_back(field);
        else
            row.emplace_back(std::nullopt);
        field.clear();
        quoted = false;
        fieldStarted = false;
    };
    auto endRow = [&] {
        endField();
        // An empty line yields one unquoted empty field and is skipped; a line holding only `""`
        // is quoted, so it is not blank.
        bool blank = row.size() == 1 && !row[0];
        if (!blank) {
            // The first non-blank row is the header; a NULL name becomes empty text.
            if (table.header.empty()) {
                for (auto& f : row)
                    table.header.push_back(f.value_or(""));
            } else {
                if (row.size() != table.header.size())
                    throw std::runtime_error("строка " + std::to_string(rowLine) + ": полей " +
                                             std::to_string(row.size()) + ", а в заголовке " +
                                             std::to_string(table.header.size()));
                table.rows.push_back(std::move(row));
            }
        }
        row.clear();
        // `line` was already advanced past the newline, so the next row starts on the following
        // line.
        rowLine = line;
    };

    std::size_t i = 0;
    // A leading UTF-8 byte order mark is skipped.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        i = 3; // byte order mark
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote inside quotes is one literal quote: `"a""b"` gives `a"b`.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n')
                    ++line;
                field += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            // A quote may only open a field, so `ab"c` is rejected.
            if (fieldStarted)
                throw std::runtime_error("строка " + std::to_string(line) +
                                         ": кавычка внутри поля без кавычек");
            quoted = inQuotes = fieldStarted = true;
            break;
        case ',':
            endField();
            break;
        // Outside quotes a carriage return is dropped, so CRLF lines parse like LF lines; inside
        // quotes it stays in the field.
        case '\r':
            break;
        case '\n':
            ++line;
            endRow();
            break;
        default:
            // After the closing quote only a comma or line end may follow.
            if (quoted)
                throw std::runtime_error("строка " + std::to_string(line) +
                                         ": текст после закрывающей кавычки");
            fieldStarted = true;
            field += c;
        }
    }
    if (inQuotes)
        throw std::runtime_error("строка " + std::to_string(rowLine) + ": не закрыта кавычка");
    // This closes a last row that has no final newline; text ending in a newline leaves nothing
    // pending and adds no row.
    if (fieldStarted || !row.empty())
        endRow();
    return table;
}

} // namespace lun7::schema
