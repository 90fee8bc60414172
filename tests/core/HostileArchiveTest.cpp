// Hostile archives through lun7cli, as a user would meet them: branch
// packages for read-package and backups for restore that attack the archive
// rather than the document in it — bombs by ratio (the directory honest or
// lying about the size) and by entry count, names with folders, "..", a root
// or a drive, symlink entries, another password, unsupported methods, cut-off
// and empty archives, several entries. Each is refused with exit code 2 and
// one Russian line, nothing is written (the restore's database byte for byte
// as before, its folder as before, nothing beside it), and the process stays
// under 150 MB (HostileRun.h).
//
// The archives are written byte by byte here, so that a directory can lie;
// a bomb's data is a deflate stream of back-references built without
// inflating it, so that a 300 MB entry costs a few MB to make.
#include "HostileRun.h"
#include "core/ProgramFolder.h"
#include "exchange/PackageFormat.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace fs = std::filesystem;
using lun7::test::TempFolder;
using namespace lun7::test::hostile;

namespace {

// ---- Archives byte by byte ----------------------------------------------------

std::uint32_t crc32Of(const std::string& data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

struct RawEntry {
    std::string name;
    std::string data;         // as stored: the deflate stream when method is 8
    std::uint16_t method = 0; // 0 stored, 8 deflate, others as given
    std::uint32_t crc = 0;
    std::uint32_t size = 0; // the uncompressed size the directory declares
    std::uint32_t externalAttributes = 0;
    std::uint16_t madeBy = 20; // high byte: the system (3: Unix)
};

RawEntry stored(std::string name, std::string content) {
    RawEntry e{std::move(name), std::move(content)};
    e.crc = crc32Of(e.data);
    e.size = static_cast<std::uint32_t>(e.data.size());
    return e;
}

// A symbolic link as Info-ZIP stores one on Unix: the target is the data.
RawEntry symlinkEntry(std::string name, std::string target) {
    RawEntry e = stored(std::move(name), std::move(target));
    e.madeBy = (3 << 8) | 20;
    e.externalAttributes = std::uint32_t(S_IFLNK | 0777) << 16;
    return e;
}

class Bytes {
public:
    void u16(std::uint32_t v) {
        out_ += char(v & 0xFF);
        out_ += char((v >> 8) & 0xFF);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void text(const std::string& s) { out_ += s; }
    std::size_t size() const { return out_.size(); }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// The archive of the entries; the end record may claim another entry count.
std::string rawZip(const std::vector<RawEntry>& entries, int claimedCount = -1) {
    Bytes z;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(z.size()));
        z.u32(0x04034b50);
        z.u16(20);
        z.u16(0);
        z.u16(e.method);
        z.u16(0);
        z.u16(0x21); // 1980-01-01
        z.u32(e.crc);
        z.u32(static_cast<std::uint32_t>(e.data.size()));
        z.u32(e.size);
        z.u16(static_cast<std::uint32_t>(e.name.size()));
        z.u16(0);
        z.text(e.name);
        z.text(e.data);
    }
    const auto directory = static_cast<std::uint32_t>(z.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        z.u32(0x02014b50);
        z.u16(e.madeBy);
        z.u16(20);
        z.u16(0);
        z.u16(e.method);
        z.u16(0);
        z.u16(0x21);
        z.u32(e.crc);
        z.u32(static_cast<std::uint32_t>(e.data.size()));
        z.u32(e.size);
        z.u16(static_cast<std::uint32_t>(e.name.size()));
        z.u16(0);
        z.u16(0);
        z.u16(0);
        z.u16(0);
        z.u32(e.externalAttributes);
        z.u32(offsets[i]);
        z.text(e.name);
    }
    const auto directorySize = static_cast<std::uint32_t>(z.size()) - directory;
    const auto count =
        static_cast<std::uint32_t>(claimedCount >= 0 ? claimedCount : int(entries.size()));
    z.u32(0x06054b50);
    z.u16(0);
    z.u16(0);
    z.u16(count);
    z.u16(count);
    z.u32(directorySize);
    z.u32(directory);
    z.u16(0);
    return z.take();
}

// Deflate with the fixed codes: the prefix and one pattern as literals, then
// back-references of 258 bytes to the pattern until `total` bytes.
class FixedDeflate {
public:
    std::string repeat(const std::string& prefix, const std::string& pattern, std::uint64_t total) {
        bits(1, 1); // the last block
        bits(1, 2); // fixed codes
        for (unsigned char c : prefix + pattern)
            literal(c);
        std::uint64_t made = prefix.size() + pattern.size();
        while (made + 258 <= total) {
            code(0xC5, 8); // length code 285: 258 bytes
            distance(pattern.size());
            made += 258;
        }
        for (std::size_t i = 0; made < total; ++made, ++i)
            literal(static_cast<unsigned char>(pattern[(made - prefix.size()) % pattern.size()]));
        code(0, 7); // the end of the block
        if (fill_)
            out_ += char(acc_);
        return std::move(out_);
    }

private:
    void bits(std::uint32_t value, int n) { // least significant bit first
        for (int i = 0; i < n; ++i) {
            acc_ |= ((value >> i) & 1) << fill_;
            if (++fill_ == 8) {
                out_ += char(acc_);
                acc_ = 0;
                fill_ = 0;
            }
        }
    }
    void code(std::uint32_t value, int n) { // a Huffman code: most significant bit first
        for (int i = n - 1; i >= 0; --i)
            bits((value >> i) & 1, 1);
    }
    void literal(unsigned char c) {
        if (c < 144)
            code(0x30 + c, 8);
        else
            code(0x190 + (c - 144), 9);
    }
    void distance(std::size_t d) { // 1..24: codes 0..9 with their extra bits
        static const int base[] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25};
        static const int extra[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3};
        int c = 9;
        while (base[c] > int(d))
            --c;
        code(std::uint32_t(c), 5);
        bits(std::uint32_t(int(d) - base[c]), extra[c]);
    }

    std::string out_;
    std::uint32_t acc_ = 0;
    int fill_ = 0;
};

// An entry of `total` bytes of the pattern after the prefix, whose directory
// declares `declared` bytes (the checksum is of nothing: a bomb is refused
// before its end).
RawEntry bomb(std::string name, const std::string& prefix, const std::string& pattern,
              std::uint64_t total, std::uint32_t declared) {
    RawEntry e{std::move(name), FixedDeflate().repeat(prefix, pattern, total), 8};
    e.size = declared;
    return e;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
}

std::string fileBytes(const fs::path& file) {
    return fileText(file);
}

// An archive libzip writes: one entry, with a password or without.
void libzipArchive(const fs::path& zip, const std::string& name, const std::string& content,
                   const char* password) {
    int error = 0;
    zip_t* za = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    zip_source_t* source = zip_source_buffer(za, content.data(), content.size(), 0);
    const zip_int64_t i = zip_file_add(za, name.c_str(), source, 0);
    ASSERT_GE(i, 0) << zip_strerror(za);
    if (password) {
        ASSERT_EQ(zip_file_set_encryption(za, zip_uint64_t(i), ZIP_EM_TRAD_PKWARE, password), 0);
    }
    ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

void expectRefusedWithOneLine(const ChildRun& run, const std::string& message) {
    expectPeakWithinBound(run);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("lun7cli: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
}

const std::string kDocument = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>"
                              "<Institutions><Institution><ID>9999</ID></Institution>"
                              "</Institutions></Report>\n";

// The many small entries of a bomb by count.
std::vector<RawEntry> manyEntries(int count) {
    std::vector<RawEntry> entries;
    entries.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        entries.push_back(stored("e" + std::to_string(i) + ".xml", ""));
    return entries;
}

struct ArchiveRow {
    std::string what;
    std::function<void(const fs::path&)> make; // writes the archive
    std::string message;                       // a fragment of the one line
};

// ---- Branch packages ------------------------------------------------------------

const std::string kArchive = "«izfmw2i.zip»";

std::vector<ArchiveRow> hostilePackageArchives() {
    const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Report>";
    auto raw = [](std::vector<RawEntry> entries, int claimed = -1) {
        return [entries = std::move(entries), claimed](const fs::path& zip) {
            writeFile(zip, rawZip(entries, claimed));
        };
    };
    auto withName = [&raw](const std::string& name) { return raw({stored(name, kDocument)}); };
    const std::string folder = "содержит папку или \"..\"";
    return {
        {"a bomb whose directory tells its 300 MB",
         raw({bomb("izfmw2i.xml", head, "<Service/>", 300u << 20, 300u << 20)}),
         "Файл «izfmw2i.xml» в архиве «izfmw2i.zip» слишком велик (300 МБ; допускается не "
         "более 256 МБ)."},
        // The reader counts what it inflates: the whole 256 MB goes through
        // the parser before the limit, in a few seconds and little memory.
        {"a bomb whose directory says 1 KB, inflating to 300 MB",
         raw({bomb("izfmw2i.xml", head, "<Service/>", 300u << 20, 1024)}),
         "Файл «izfmw2i.xml» в архиве «izfmw2i.zip» слишком велик (допускается не более 256 "
         "МБ)."},
        {"a bomb by count: 65,535 entries", raw(manyEntries(65'535)),
         "В архиве «izfmw2i.zip» несколько файлов (65535), а пакет филиала содержит ровно один."},
        {"an end record claiming 65,535 entries of one",
         raw({stored("izfmw2i.xml", kDocument)}, 65'535), kArchive},
        {"a path with \"..\"", withName("../izfmw2i.xml"), folder},
        {"an absolute path", withName("/tmp/izfmw2i.xml"), folder},
        {"a drive", withName("C:izfmw2i.xml"), folder},
        {"a backslash path", withName("..\\izfmw2i.xml"), folder},
        {"an entry named \"..\"", withName(".."), folder},
        {"an empty entry name", withName(""), folder},
        {"a symlink entry to /etc/passwd", raw({symlinkEntry("izfmw2i.xml", "/etc/passwd")}),
         "Пакет «izfmw2i.zip» содержит неправильный XML-документ"},
        {"another password",
         [](const fs::path& zip) { libzipArchive(zip, "izfmw2i.xml", kDocument, "secret"); },
         "парол"},
        {"no password",
         [](const fs::path& zip) { libzipArchive(zip, "izfmw2i.xml", kDocument, nullptr); },
         ""}, // read: an unencrypted entry is taken (see the base row)
        {"a method libzip lacks (LZMA)",
         [](const fs::path& zip) {
             RawEntry e = stored("izfmw2i.xml", kDocument);
             e.method = 14;
             writeFile(zip, rawZip({e}));
         },
         "сжат неподдерживаемым способом"},
        {"a deflate stream that is no deflate",
         [](const fs::path& zip) {
             RawEntry e = stored("izfmw2i.xml", std::string(64, '\xFF'));
             e.method = 8;
             e.size = 1000;
             writeFile(zip, rawZip({e}));
         },
         "сжатые данные файла «izfmw2i.xml» испорчены"},
        {"a checksum that does not match",
         [](const fs::path& zip) {
             RawEntry e = stored("izfmw2i.xml", kDocument);
             e.crc ^= 1;
             writeFile(zip, rawZip({e}));
         },
         "контрольная сумма файла «izfmw2i.xml» не совпадает"},
        {"cut in half",
         [](const fs::path& zip) {
             libzipArchive(zip, "izfmw2i.xml", kDocument, lun7::exchange::kPackagePassword);
             const std::string bytes = fileBytes(zip);
             writeFile(zip, bytes.substr(0, bytes.size() / 2));
         },
         "Файл «izfmw2i.zip» не является zip-архивом."},
        {"the last byte missing",
         [](const fs::path& zip) {
             libzipArchive(zip, "izfmw2i.xml", kDocument, lun7::exchange::kPackagePassword);
             const std::string bytes = fileBytes(zip);
             writeFile(zip, bytes.substr(0, bytes.size() - 1));
         },
         kArchive},
        // Found by fuzz_package_zip: the name used to be quoted as it stood.
        {"an entry name with a line break",
         [](const fs::path& zip) {
             RawEntry e = stored("izfmw2i.xm\nl", kDocument);
             e.crc ^= 1;
             writeFile(zip, rawZip({e}));
         },
         "контрольная сумма файла «izfmw2i.xm?l» не совпадает"},
        {"two entries", raw({stored("izfmw2i.xml", kDocument), stored("readme.txt", "x")}),
         "В архиве «izfmw2i.zip» несколько файлов (2), а пакет филиала содержит ровно один."},
        {"no entries", raw({}), "В архиве «izfmw2i.zip» нет ни одного файла"},
        {"an empty file", [](const fs::path& zip) { writeFile(zip, ""); },
         "Файл «izfmw2i.zip» пуст и не является zip-архивом."},
        {"a folder of that name", [](const fs::path& zip) { fs::create_directory(zip); },
         "не является файлом."},
    };
}

TEST(HostileArchive, PackagesAreRefusedWithOneLineInLittleMemory) {
    for (const ArchiveRow& c : hostilePackageArchives()) {
        if (!rowSelected(c.what))
            continue;
        LUN7_HOSTILE_ROW_SCOPE(c.what);
        TempFolder folder(TempFolder::Db::None);
        const fs::path zip = folder.file("izfmw2i.zip");
        c.make(zip);
        const auto before = listing(folder.dir());
        const ChildRun run = runProgram({LUN7_CLI_PATH, "read-package", zip.string()});
        if (c.message.empty()) {
            expectPeakWithinBound(run);
            EXPECT_EQ(run.code, 0) << run.err;
        } else {
            expectRefusedWithOneLine(run, c.message);
        }
        EXPECT_EQ(listing(folder.dir()), before);
    }
}

// ---- Backups ----------------------------------------------------------------------

std::vector<ArchiveRow> hostileBackups() {
    auto raw = [](std::vector<RawEntry> entries, int claimed = -1) {
        return [entries = std::move(entries), claimed](const fs::path& zip) {
            writeFile(zip, rawZip(entries, claimed));
        };
    };
    const std::string noCopy = "не содержит копию БД (DBLUN7.db).";
    const std::string delivered = fileBytes(lun7::test::deliveredDatabase(TempFolder::Db::Head));
    return {
        {"a bomb whose directory tells its 2 GB",
         raw({bomb("DBLUN7.db", "SQLite format 3", std::string(1, '\0'), 16u << 20, 2047u << 20)}),
         "больше 1024 МБ: это не резервная копия БД ЛУН-7."},
        // What the directory says is not trusted: the bytes are counted as
        // they come (beyond 1 GB they are refused; a test of the restore
        // itself shows it with a smaller limit).
        {"a bomb whose directory says 1 KB, inflating to 64 MB",
         raw({bomb("DBLUN7.db", "", std::string(1, '\0'), 64u << 20, 1024)}), "повреждена"},
        {"a bomb by count: 65,535 entries without the database", raw(manyEntries(65'535)), noCopy},
        {"an end record claiming 65,535 entries of one", raw({stored("DBLUN7.db", "x")}, 65'535),
         "dblun7.zip"},
        {"the database under \"..\"", raw({stored("../DBLUN7.db", delivered)}), noCopy},
        {"the database under an absolute path", raw({stored("/tmp/DBLUN7.db", delivered)}), noCopy},
        {"the database as a symlink to /etc/passwd",
         raw({symlinkEntry("DBLUN7.db", "/etc/passwd")}), "не открывается"},
        {"the database as a symlink to itself", raw({symlinkEntry("DBLUN7.db", "DBLUN7.db")}),
         "не открывается"},
        {"a password",
         [delivered](const fs::path& zip) { libzipArchive(zip, "DBLUN7.db", delivered, "secret"); },
         "защищена паролем"},
        {"cut in half",
         [delivered](const fs::path& zip) {
             libzipArchive(zip, "DBLUN7.db", delivered, nullptr);
             const std::string bytes = fileBytes(zip);
             writeFile(zip, bytes.substr(0, bytes.size() / 2));
         },
         "не является zip-архивом"},
        {"a checksum that does not match",
         [delivered](const fs::path& zip) {
             RawEntry e = stored("DBLUN7.db", delivered);
             e.crc ^= 1;
             writeFile(zip, rawZip({e}));
         },
         "повреждена"},
        {"several entries, the database one of junk",
         raw({stored("notes.txt", "x"), stored("DBLUN7.db", std::string(9000, 'z')),
              stored("other/DBLUN7.db", delivered)}),
         "не открывается"},
        {"an empty file", [](const fs::path& zip) { writeFile(zip, ""); }, "dblun7.zip"},
        {"a package instead of a backup",
         [](const fs::path& zip) {
             libzipArchive(zip, "izfmw2i.xml", kDocument, lun7::exchange::kPackagePassword);
         },
         noCopy},
    };
}

TEST(HostileArchive, BackupsAreRefusedWithTheDatabaseAsItWas) {
    for (const ArchiveRow& c : hostileBackups()) {
        if (!rowSelected(c.what))
            continue;
        LUN7_HOSTILE_ROW_SCOPE(c.what);
        TempFolder folder; // a head installation
        TempFolder elsewhere(TempFolder::Db::None);
        const fs::path zip = elsewhere.file("dblun7.zip");
        c.make(zip);
        const std::string database = fileBytes(folder.database());
        const auto before = listing(folder.dir());
        const ChildRun run =
            runProgram({LUN7_CLI_PATH, "--dir", folder.dir().string(), "restore", zip.string()});
        expectRefusedWithOneLine(run, c.message);
        EXPECT_TRUE(fileBytes(folder.database()) == database);
        EXPECT_EQ(listing(folder.dir()), before);
        EXPECT_FALSE(fs::exists(folder.dir().parent_path() / "DBLUN7.db"));
        EXPECT_FALSE(fs::exists("/tmp/DBLUN7.db"));
    }
}

} // namespace
