#pragma once

#include <filesystem>
#include <string>

namespace lun7 {

// The folder the program reads and writes: the database, the institution
// file, Temp.txt, the print layouts, and the folders of the output packages
// beside them. It is the executable's folder unless a caller (lun7cli --dir,
// a test) names another.
class ProgramFolder {
public:
    explicit ProgramFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}

    // The folder of the running executable.
    static ProgramFolder ofExecutable();

    const std::filesystem::path& dir() const noexcept { return dir_; }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }

    std::filesystem::path database() const { return file(kDatabaseFile); }
    std::filesystem::path institutionFile() const { return file(kInstitutionFile); }

    static constexpr const char* kDatabaseFile = "DBLUN7.db";
    // The key every installation's database file is encrypted with (the
    // delivered files are built with it); db::Connection takes it from here.
    static constexpr const char* kDatabaseKey = "qorvt";
    static constexpr const char* kInstitutionFile = "InfoScriptGenerate.xml";

private:
    std::filesystem::path dir_;
};

} // namespace lun7
