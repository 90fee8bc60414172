/*
 * Test helpers that locate the build-configured folders of delivered databases, fixtures and
 * samples, and manage a temporary program folder per test. The constructor makes a unique
 * directory with mkdtemp and, unless Db::None, copies the head or branch database into it as
 * DBLUN7.db. The destructor removes the whole tree and ignores errors.
 */
#include "TempFolder.h"

#include "core/ProgramFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lun7::test {

namespace fs = std::filesystem;

db::Connection openDatabase(const std::string& path) {
    // Opens the file with the program's own key, as the program does.
    return db::Connection(path, ProgramFolder::kDatabaseKey);
}

fs::path deliveredDatabase(TempFolder::Db db) {
    return fs::path(LUN7_DELIVERED_DIR) / (db == TempFolder::Db::Branch ? "branch" : "head") /
           "DBLUN7.db";
}

fs::path fixture(const std::string& relative) {
    return fs::path(LUN7_FIXTURES_DIR) / relative;
}

fs::path sample(const std::string& name) {
    return fs::path(LUN7_SAMPLES_DIR) / name;
}

TempFolder::TempFolder(Db db) {
    std::string pattern = (fs::temp_directory_path() / "lun7-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's buffer, so pattern then holds the created
    // path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (db != Db::None)
        fs::copy_file(deliveredDatabase(db), dir_ / "DBLUN7.db");
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

db::Connection TempFolder::openDatabase() const {
    return test::openDatabase(database());
}

void TempFolder::copyIn(const fs::path& from, const std::string& name) const {
    // Overwrites any file of that name already in the folder.
    fs::copy_file(from, dir_ / name, fs::copy_options::overwrite_existing);
}

void TempFolder::write(const std::string& name, const std::string& content) const {
    // Binary mode writes the bytes unchanged, with no newline translation.
    std::ofstream out(dir_ / name, std::ios::binary);
    out << content;
}

} // namespace lun7::test
