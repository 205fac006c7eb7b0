// The small registry of the progeny tests (tests/data/progeny/*.csv, also imported by the data
// tool's script test): sire 1 "Буран" with litters by dams 2 and 3 and one by an unknown dam,
// offspring tried and not, every diploma degree, a trial whose total disagrees with its
// scores, unknown grades and classes, a second sire 4, grandchildren. Written into a folder
// through the store's own insert, in the order of the files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/store.h"
#include "records/textio.h"
#include "support/fixture.h"

namespace tarvel::test {

inline std::string progenyFixtureDir() {
    const char* src = std::getenv("TARVEL_SOURCE_DIR");
    if (!src) throw std::runtime_error("TARVEL_SOURCE_DIR names the source folder");
    return std::string(src) + "/tests/data/progeny";
}

// The records of one CSV file of the fixture, as record images of `id`.
inline std::vector<std::vector<uint8_t>> progenyRecords(FileId id) {
    const FileDef& def = fileDef(id);
    const std::string path = progenyFixtureDir() + "/" + std::string(def.label) + ".csv";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::vector<uint8_t>> records;
    textio::TableError err;
    if (!textio::readTable(
            def, textio::Format::Csv, text.str(),
            [&](std::span<const uint8_t> rec, size_t) {
                records.emplace_back(rec.begin(), rec.end());
                return true;
            },
            &err))
        throw std::runtime_error(path + ": " + err.describe());
    return records;
}

// Writes file `id` of the fixture into `dir`, with `extra` records after the fixture's own.
inline void writeProgenyFile(const std::string& dir, FileId id,
                             const std::vector<std::vector<uint8_t>>& extra = {}) {
    ErrorState err;
    StoreFile f(id, err, dir);
    const std::string password = fileDef(id).ownerPassword ? kTestPassword : "";
    if (f.create(password) != kOk || f.open(kModeExclusive, password) != kOk)
        throw std::runtime_error("create " + f.path() + ": " + err.text);
    auto records = progenyRecords(id);
    records.insert(records.end(), extra.begin(), extra.end());
    for (const auto& r : records)
        if (f.insert(r) != kOk) throw std::runtime_error("insert: " + err.text + " " + err.lowText);
    f.close();
}

// The six files of the fixture (no OKRAS) in `dir`.
inline void writeProgenyRegistry(const std::string& dir) {
    for (FileId id : {FileId::PORODA, FileId::OCENKA, FileId::KLASS, FileId::DOGS, FileId::ISPYT,
                      FileId::VYSTAV})
        writeProgenyFile(dir, id);
}

} // namespace tarvel::test
