// The property both import targets check: every record image that a table gives is written
// out again as CSV and as JSON, and each of those reads back to the same images byte for byte.
#pragma once

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "records/layout.h"
#include "records/textio.h"

namespace tarvel::fuzz {

inline void check(bool ok) {
    if (!ok) std::abort();
}

// The first kMaxImages record images of a table; `ok` tells whether the table was read
// without a refusal up to there.
constexpr size_t kMaxImages = 64;
inline std::vector<std::vector<uint8_t>> readImages(const FileDef& def, textio::Format format,
                                                    std::string_view text, bool* ok) {
    std::vector<std::vector<uint8_t>> out;
    // Rows are numbered as they stand in the text: a row of empty cells holds no record but
    // keeps its number, so the numbers rise without being consecutive.
    size_t lastRow = 0;
    const bool whole =
        textio::readTable(def, format, text, [&](std::span<const uint8_t> rec, size_t row) {
            check(rec.size() == def.length && row > lastRow);
            lastRow = row;
            out.emplace_back(rec.begin(), rec.end());
            return out.size() < kMaxImages;
        });
    *ok = whole || out.size() == kMaxImages;
    return out;
}

inline void checkTableRoundTrip(const FileDef& def, textio::Format format, std::string_view text) {
    bool ok = false;
    const auto images = readImages(def, format, text, &ok);
    if (images.empty()) return;
    std::string csv, json = "[";
    textio::appendCsvHeader(def, csv);
    for (size_t i = 0; i < images.size(); ++i) {
        textio::appendCsvRecord(def, images[i].data(), csv);
        if (i) json += ",";
        textio::appendJsonRecord(def, images[i].data(), json);
    }
    json += "]";
    bool csvOk = false, jsonOk = false;
    check(readImages(def, textio::Format::Csv, csv, &csvOk) == images && csvOk);
    check(readImages(def, textio::Format::Json, json, &jsonOk) == images && jsonOk);
}

} // namespace tarvel::fuzz
