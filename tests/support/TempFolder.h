#pragma once

#include "core/db/Connection.h"

#include <filesystem>
#include <string>

namespace lun7::test {

// A fresh program folder under the system's temporary folder, removed with
// the object: what the program reads lies here, never in the build tree.
class TempFolder {
public:
    enum class Db { None, Head, Branch };

    explicit TempFolder(Db db = Db::Head);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    std::string database() const { return file("DBLUN7.db").string(); }
    // A connection to the folder's database, as the program opens it.
    db::Connection openDatabase() const;

    // Copies a file of tests/fixtures (or any path) into the folder under name.
    void copyIn(const std::filesystem::path& from, const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path dir_;
};

// A connection to the database file at path with the program's key.
db::Connection openDatabase(const std::string& path);

std::filesystem::path deliveredDatabase(TempFolder::Db db);
std::filesystem::path fixture(const std::string& relative);
std::filesystem::path sample(const std::string& name);

} // namespace lun7::test
