#include "DatabaseBuilder.h"

#include "Csv.h"
#include "app/TextConvert.h"
#include "app/db/Connection.h"
#include "app/db/DbError.h"
#include "app/db/Statement.h"
#include "app/db/Transaction.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lun7::schema {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("не удалось прочитать " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

void loadCsv(db::Connection& conn, const fs::path& file) {
    const std::string stem = file.filename().string();
    const std::string table = stem.substr(0, stem.find('.'));
    CsvTable csv;
    try {
        csv = parseCsv(readFile(file));
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    if (csv.header.empty())
        return;
    std::string sql = "INSERT INTO \"" + table + "\" (";
    std::string marks;
    for (std::size_t i = 0; i < csv.header.size(); ++i) {
        sql += (i ? ", \"" : "\"") + csv.header[i] + "\"";
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ");";
    db::Statement insert(conn, sql);
    std::size_t rowNo = 1;
    for (const auto& row : csv.rows) {
        ++rowNo;
        insert.clearParameters();
        for (const auto& field : row) {
            if (field)
                insert.add(*field);
            else
                insert.addNull();
        }
        try {
            insert.exec();
        } catch (const db::DbError& e) {
            throw std::runtime_error(file.string() + ", запись " + std::to_string(rowNo - 1) +
                                     ": " + e.what());
        }
    }
}

std::string withoutTrailingSemicolon(std::string sql) {
    while (!sql.empty() &&
           (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
        sql.pop_back();
    return sql;
}

// The stored query's name: the file's own name, unless a line
// "-- query: NAME" in the file names it (for a file that reads better under
// a longer name than the query's short one).
std::string queryName(const fs::path& file, const std::string& text) {
    static const std::string marker = "-- query:";
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, marker.size(), marker) == 0)
            return trimBlanks(
                std::string_view(text).substr(pos + marker.size(), end - pos - marker.size()));
        pos = end + 1;
    }
    return file.stem().string();
}

void loadQueries(db::Connection& conn, const fs::path& dir) {
    db::Statement insert(conn, "INSERT INTO T_QUERY (NAME, SQL) VALUES (:NAME, :SQL);");
    std::vector<std::pair<std::string, std::string>> views;
    for (const auto& file : filesIn(dir, ".sql")) {
        const std::string text = readFile(file);
        const std::string name = queryName(file, text);
        const std::string sql = withoutTrailingSemicolon(text) + ";";
        insert.clearParameters();
        insert.add(name).add(sql);
        insert.exec();
        views.emplace_back(name, sql);
    }
    // A select without parameters becomes a view too. Views may read each
    // other, so create them in rounds until no more succeed.
    std::vector<std::pair<std::string, std::string>> pending;
    for (auto& [name, sql] : views) {
        try {
            db::Statement probe(conn, sql);
            if (probe.parameterCount() == 0 && probe.columnCount() > 0)
                pending.emplace_back(name, sql);
        } catch (const db::DbError&) {
            pending.emplace_back(name, sql); // may read a view not created yet
        }
    }
    while (!pending.empty()) {
        std::vector<std::pair<std::string, std::string>> next;
        std::string lastError;
        for (auto& [name, sql] : pending) {
            try {
                conn.exec("CREATE VIEW \"" + name + "\" AS\n" + withoutTrailingSemicolon(sql) +
                          ";");
            } catch (const db::DbError& e) {
                lastError = name + ": " + e.what();
                next.push_back({name, sql});
            }
        }
        if (next.size() == pending.size())
            throw std::runtime_error("запрос " + lastError);
        pending = std::move(next);
    }
    // Every stored query must at least prepare: a typo fails the build, not the user.
    for (auto& [name, sql] : views) {
        try {
            db::Statement check(conn, sql);
        } catch (const db::DbError& e) {
            throw std::runtime_error("запрос " + name + ": " + e.what());
        }
    }
}

} // namespace

void buildDatabase(const fs::path& sourceDir, const fs::path& outFile, int typeDb) {
    const fs::path tmp = outFile.string() + ".tmp";
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::remove(db::lockPathFor(tmp.string()), ec);
    try {
        db::Connection conn(tmp.string(), db::Connection::OpenMode::Create);
        {
            db::Transaction tx(conn);
            for (const auto& file : filesIn(sourceDir / "sql", ".sql")) {
                try {
                    conn.exec(readFile(file));
                } catch (const db::DbError& e) {
                    throw std::runtime_error(file.string() + ": " + e.what());
                }
            }
            for (const auto& file : filesIn(sourceDir / "data", ".csv"))
                loadCsv(conn, file);
            loadQueries(conn, sourceDir / "queries");
            db::Statement type(conn, "INSERT INTO T_TYPE_DB (TYPE_DB) VALUES (:TYPE_DB);");
            type.add(typeDb).exec();
            tx.commit();
        }
        conn.exec("VACUUM;");
        conn.close();
        fs::rename(tmp, outFile);
        fs::remove(db::lockPathFor(tmp.string()), ec);
    } catch (...) {
        fs::remove(tmp, ec);
        fs::remove(db::lockPathFor(tmp.string()), ec);
        throw;
    }
}

} // namespace lun7::schema
