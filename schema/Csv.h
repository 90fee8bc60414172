#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lun7::schema {

// A comma-separated table as the delivered content is written in the repo:
// RFC 4180 quoting ("" inside quotes is one quote), a header line naming the
// columns, UTF-8. An empty field without quotes is NULL; "" is the empty text.
struct CsvTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// Throws std::runtime_error naming the line on a malformed text (an open quote
// at the end, a row with another number of fields than the header).
CsvTable parseCsv(const std::string& text);

} // namespace lun7::schema
