// Writes seeds of the fuzz targets; each seed is a label's number as one byte, then the bytes.
//   fuzz_make_seeds store FOLDER   for every label a small store file holding a few records,
//                                  an empty one, and damaged or forged variants (a missing index,
//                                  another record declaration, a wrong owner password hash, a
//                                  trigger, a view, a row number past those the store hands out,
//                                  a record whose checksum is wrong, two swapped key entries, a
//                                  key entry of another type, a file written before records
//                                  carried checksums). Pages are 512 bytes long and the owner
//                                  password hash takes the least work libsodium allows, so that
//                                  seeds stay small and quick to open.
//   fuzz_make_seeds csv FOLDER     for every label a table of a few records, as the data tool
//   fuzz_make_seeds json FOLDER    writes it.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "records/codec.h"
#include "records/password.h"
#include "records/records.h"
#include "records/store.h"
#include "records/textio.h"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "\xD1\xC2\xCE\xD0";
// The least work libsodium's Argon2id takes: one pass over 8 KiB.
const password::Cost kCheapHash{1, 8192};

void sql(sqlite3* db, const std::string& text) {
    char* msg = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", text.c_str(), msg ? msg : "?");
        std::exit(1);
    }
}

void setMeta(sqlite3* db, const char* name, const std::string& value) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "UPDATE meta SET value = ?2 WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_blob(s, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
}

std::string metaValue(sqlite3* db, const char* name) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    std::string v;
    if (sqlite3_step(s) == SQLITE_ROW)
        v.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                 size_t(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    return v;
}

// A record of `def` whose numbers and texts vary with `i`; some bytes are left invalid on
// purpose (a digit nibble above 9, a control byte, a date out of range).
std::vector<uint8_t> record(const FileDef& def, int i) {
    std::vector<uint8_t> rec(def.length);
    clearRecord(def, rec);
    for (const FieldDef& f : def.fields) {
        switch (f.type) {
        case FieldType::Decimal:
            field::setNumber(f, rec.data(), (i * 7 + f.offset) % 9);
            break;
        case FieldType::Long:
            field::setNumber(f, rec.data(), i == 2 ? 3000000 : 70000 + i);
            break;
        case FieldType::Byte:
            rec[f.offset] = uint8_t(i);
            break;
        case FieldType::String: {
            std::string t = i == 1 ? "\xC8\xEC\xFF \x01\x1F" : "Name" + std::to_string(i);
            field::setBytes(f, rec.data(), t);
            break;
        }
        }
    }
    if (i == 3) rec[0] = 0xAF; // sign nibble and a digit nibble out of range
    return rec;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void emit(const fs::path& out, FileId id, const std::string& variant, const fs::path& file) {
    std::string bytes(1, char(int(id)));
    bytes += readFile(file);
    std::ofstream o(out / (std::string(fileDef(id).label) + "-" + variant), std::ios::binary);
    o << bytes;
}

} // namespace

int writeTables(const fs::path& out, textio::Format format) {
    for (int n = 0; n < kFileCount; ++n) {
        const FileDef& def = fileDef(FileId(n));
        std::string text(1, char(n));
        if (format == textio::Format::Csv)
            textio::appendCsvHeader(def, text);
        else
            text += "[";
        for (int i = 0; i < 3; ++i) {
            const auto rec = record(def, i);
            if (format == textio::Format::Csv) {
                textio::appendCsvRecord(def, rec.data(), text);
            } else {
                if (i) text += ",\n";
                textio::appendJsonRecord(def, rec.data(), text);
            }
        }
        if (format == textio::Format::Json) text += "]";
        std::ofstream o(
            out / (std::string(def.label) + (format == textio::Format::Csv ? ".csv" : ".json")),
            std::ios::binary);
        o << text;
    }
    return 0;
}

int main(int argc, char** argv) {
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "store" && what != "csv" && what != "json") {
        std::fprintf(stderr, "usage: fuzz_make_seeds store|csv|json FOLDER\n");
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out);
    if (what == "csv") return writeTables(out, textio::Format::Csv);
    if (what == "json") return writeTables(out, textio::Format::Json);
    const fs::path work = fs::temp_directory_path() / "tarvel-seeds";
    fs::remove_all(work);
    fs::create_directories(work);
    for (int n = 0; n < kFileCount; ++n) {
        const FileId id = FileId(n);
        const FileDef& def = fileDef(id);
        for (const std::string variant :
             {"empty", "records", "nokey", "baddecl", "badpw", "trigger", "view", "bigrow", "badck",
              "swapkey", "textkey", "unchecked", "rectable"}) {
            if (variant == "badpw" && !def.ownerPassword) continue;
            ErrorState err;
            StoreFile f(id, err, work.string());
            fs::remove(f.path());
            if (f.create(kPassword) != kOk || f.open(kModeExclusive, kPassword) != kOk) {
                std::fprintf(stderr, "%s: %s\n", f.path().c_str(), err.text.c_str());
                return 1;
            }
            if (variant != "empty")
                for (int i = 0; i < 4; ++i)
                    f.insert(record(def, i));
            f.close();
            sqlite3* db = nullptr;
            sqlite3_open(f.path().c_str(), &db);
            if (def.ownerPassword)
                setMeta(db, "pwhash",
                        password::hash(variant == "badpw" ? "XXXX" : kPassword, kCheapHash));
            if (variant == "nokey") sql(db, "DROP INDEX rec_k0");
            if (variant == "baddecl") setMeta(db, "record", "another declaration");
            if (variant == "trigger")
                sql(db, "CREATE TRIGGER t AFTER INSERT ON rec BEGIN DELETE FROM rec; END");
            if (variant == "view") sql(db, "CREATE VIEW v AS SELECT img FROM rec");
            if (variant == "bigrow")
                sql(db, "UPDATE rec SET id = 9223372036854775807 WHERE id = 4");
            if (variant == "badck") sql(db, "UPDATE rec SET ck = ck + 1 WHERE id = 2");
            if (variant == "swapkey")
                sql(db, "CREATE TEMP TABLE s AS SELECT id, k0 FROM rec WHERE id IN (1, 2); "
                        "UPDATE rec SET k0 = x'FF' WHERE id = 1; "
                        "UPDATE rec SET k0 = (SELECT k0 FROM s WHERE id = 1) WHERE id = 2; "
                        "UPDATE rec SET k0 = (SELECT k0 FROM s WHERE id = 2) WHERE id = 1");
            if (variant == "textkey") sql(db, "UPDATE rec SET k0 = CAST(k0 AS TEXT) WHERE id = 3");
            // The record table made again without row numbers, one record in it twice.
            if (variant == "rectable")
                sql(db, "CREATE TABLE r2 AS SELECT * FROM rec; "
                        "INSERT INTO r2 SELECT * FROM rec WHERE id = 2; DROP TABLE rec; "
                        "ALTER TABLE r2 RENAME TO rec");
            if (variant == "unchecked") {
                sql(db, "ALTER TABLE rec DROP COLUMN ck");
                setMeta(db, "format", "tarvel-store 1");
            }
            sql(db, "PRAGMA page_size = 512");
            sql(db, "VACUUM");
            sqlite3_close(db);
            emit(out, id, variant, f.path());
        }
    }
    fs::remove_all(work);
    return 0;
}
