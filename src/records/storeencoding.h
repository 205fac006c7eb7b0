// The byte encodings of a store file's columns: key values (numbers that compare as bytes,
// folded text, the row number that makes an entry of a key with duplicates unique), row numbers
// and record checksums. Internal to the store.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "records/layout.h"

namespace tarvel::store {

// The checksum a record carries: XXH3 (64 bits) of its image, seeded with its row number.
int64_t recordChecksum(int64_t id, const void* img, size_t n);

// A row number as 8 bytes, big-endian.
std::string be64(int64_t v);
void appendBe64(std::string& out, int64_t v);
// The same into the 8 bytes at `to` (one store where the machine allows it: this runs for every
// record a list reads).
inline void writeBe64(char* to, int64_t v) {
    uint64_t u = uint64_t(v);
    if constexpr (std::endian::native == std::endian::little) {
        u = __builtin_bswap64(u);
        std::memcpy(to, &u, 8);
    } else if constexpr (std::endian::native == std::endian::big) {
        std::memcpy(to, &u, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            to[i] = char(u >> (56 - 8 * i));
    }
}
int64_t fromBe64(std::string_view s);

// A numeric key component as 4 bytes that compare like the number.
void appendNumber(std::string& out, int64_t v);
std::string encodeNumber(int64_t v);

// The value stored in a key's column: the key value, with the row number for a key that
// allows duplicates.
std::string columnValue(const KeyDef& k, const std::string& kv, int64_t rowid);

// Compares `prefix` followed by `rest` with `s`, as the joined string would compare.
int compareJoined(std::string_view prefix, std::string_view rest, std::string_view s);
// `prefix` followed by 64 bytes 0xFF: above every column value that starts with it.
std::string sentinelHigh(std::string prefix);

} // namespace tarvel::store
