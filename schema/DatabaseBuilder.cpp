#include "DatabaseBuilder.h"

#include "Csv.h"
#include "core/FileText.h"
#include "core/ProgramFolder.h"
#include "core/TextConvert.h"
#include "core/db/Connection.h"
#include "core/db/DbError.h"
#include "core/db/Statement.h"
#include "core/db/Transaction.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace lun7::schema {

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    auto text = readWholeFile(path);
    if (!text)
        throw std::runtime_error("не удалось прочитать " + path.string());
    return *text;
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

// The parameter of a record's field i (counted from 0): "?1" for the first.
std::string fieldParameter(std::size_t i) {
    return "?" + std::to_string(i + 1);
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
    // A header's column names may be anything a quoted name takes, so the
    // parameters are numbered after the fields: "?1" takes a record's first.
    std::string sql = "INSERT INTO \"" + table + "\" (";
    std::string marks;
    for (std::size_t i = 0; i < csv.header.size(); ++i) {
        sql += (i ? ", \"" : "\"") + csv.header[i] + "\"";
        marks += (i ? ", " : "") + fieldParameter(i);
    }
    sql += ") VALUES (" + marks + ");";
    db::Statement insert(conn, sql);
    std::size_t record = 0;
    for (const auto& row : csv.rows) {
        ++record;
        insert.clearParameters();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (row[i])
                insert.bind(fieldParameter(i), *row[i]);
            else
                insert.bindNull(fieldParameter(i));
        }
        try {
            insert.exec();
        } catch (const db::DbError& e) {
            throw std::runtime_error(file.string() + ", запись " + std::to_string(record) + ": " +
                                     e.what());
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

struct StoredQuerySource {
    std::string name;
    std::string sql;
};

// Stores every query in T_QUERY, then prepares each: a query that fails to
// prepare fails the build, not the user. A select without parameters becomes
// a view too; since queries may read such views, those that do not prepare
// yet are retried in rounds until a round makes no progress.
void loadQueries(db::Connection& conn, const fs::path& dir) {
    db::Statement insert(conn, "INSERT INTO T_QUERY (NAME, SQL) VALUES (:NAME, :SQL);");
    std::vector<StoredQuerySource> pending;
    for (const auto& file : filesIn(dir, ".sql")) {
        const std::string text = readFile(file);
        StoredQuerySource query{queryName(file, text), withoutTrailingSemicolon(text)};
        insert.clearParameters();
        insert.bind(":NAME", query.name).bind(":SQL", query.sql + ";");
        insert.exec();
        pending.push_back(std::move(query));
    }
    while (!pending.empty()) {
        std::vector<StoredQuerySource> next;
        std::string lastError;
        for (auto& query : pending) {
            try {
                db::Statement probe(conn, query.sql);
                if (probe.parameterCount() == 0 && probe.columnCount() > 0)
                    conn.exec("CREATE VIEW \"" + query.name + "\" AS\n" + query.sql + ";");
            } catch (const db::DbError& e) {
                lastError = "запрос " + query.name + ": " + e.what();
                next.push_back(std::move(query));
            }
        }
        if (next.size() == pending.size())
            throw std::runtime_error(lastError);
        pending = std::move(next);
    }
}

} // namespace

void buildDatabase(const fs::path& sourceDir, const fs::path& outFile, int typeDb) {
    const fs::path tmp = outFile.string() + ".tmp";
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::remove(db::lockPathFor(tmp.string()), ec);
    try {
        db::Connection conn(tmp.string(), ProgramFolder::kDatabaseKey,
                            db::Connection::OpenMode::Create);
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
            type.bind(":TYPE_DB", typeDb).exec();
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
