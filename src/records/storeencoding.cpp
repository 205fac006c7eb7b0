#include "records/storeencoding.h"

#include <xxhash.h>

#include "records/codec.h"
#include "records/records.h"
#include "records/store.h"

namespace tarvel::store {

// The checksum a record carries: XXH3 (64 bits) of its image, seeded with its row number so
// that an image moved to another row with its checksum does not pass either.
int64_t recordChecksum(int64_t id, const void* img, size_t n) {
    return int64_t(XXH3_64bits_withSeed(img, n, uint64_t(id)));
}

std::string be64(int64_t v) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[size_t(i)] = char(uint64_t(v) >> (56 - 8 * i));
    return s;
}

void appendBe64(std::string& out, int64_t v) {
    char b[8];
    writeBe64(b, v);
    out.append(b, 8);
}

int64_t fromBe64(std::string_view s) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | uint8_t(s[size_t(i)]);
    return int64_t(v);
}

// A numeric component as 4 bytes that compare like the number: big-endian, sign bit flipped.
void appendNumber(std::string& out, int64_t v) {
    const uint32_t u = uint32_t(int32_t(v)) ^ 0x80000000u;
    const char bytes[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    out.append(bytes, 4);
}

std::string encodeNumber(int64_t v) {
    std::string s;
    appendNumber(s, v);
    return s;
}

// Compares `prefix` followed by `rest` with `s`, as the joined string would compare.
int compareJoined(std::string_view prefix, std::string_view rest, std::string_view s) {
    const size_t p = std::min(prefix.size(), s.size());
    if (const int c = prefix.substr(0, p).compare(s.substr(0, p)); c != 0) return c;
    if (s.size() < prefix.size()) return 1;
    return rest.compare(s.substr(prefix.size()));
}

std::string sentinelHigh(std::string prefix) {
    prefix.append(64, '\xFF');
    return prefix;
}

// The value stored in a key's column: the key value, made unique by the row number for keys
// that allow duplicates (so equal values keep the order of insertion).
std::string columnValue(const KeyDef& k, const std::string& kv, int64_t rowid) {
    return k.unique ? kv : kv + be64(rowid);
}

} // namespace tarvel::store

namespace tarvel {

using namespace store;

void StoreFile::appendKeyValue(int key, const uint8_t* rec, std::string& out, bool* isNull) const {
    // Runs for every record a reading meets (its entry is checked against it): bytes are
    // written in place, and a component is looked at once.
    const KeyDef& k = def_.keys[size_t(key)];
    const uint8_t* fold = codec::foldTable();
    bool allBlank = true;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        switch (f.type) {
        case FieldType::String: {
            const size_t at = out.size();
            out.resize(at + size_t(f.width));
            char* to = out.data() + at;
            const uint8_t* from = rec + f.offset;
            for (size_t b = 0; b < size_t(f.width); ++b)
                to[b] = char(fold[from[b]]);
            // Blanks count only in an optional key (the others are never left out).
            if (k.optional && allBlank)
                for (size_t b = 0; b < size_t(f.width) && allBlank; ++b)
                    allBlank = from[b] == ' ';
            break;
        }
        case FieldType::Byte:
            if (rec[f.offset] != 0) allBlank = false;
            out += char(rec[f.offset]);
            break;
        case FieldType::Decimal:
        case FieldType::Long: {
            const int64_t v = field::getNumber(f, rec);
            if (v != 0) allBlank = false;
            appendNumber(out, v);
            break;
        }
        }
    }
    if (isNull) *isNull = k.optional && allBlank;
}

std::string StoreFile::keyValue(int key, const uint8_t* rec, bool* isNull) const {
    std::string out;
    appendKeyValue(key, rec, out, isNull);
    return out;
}

std::string StoreFile::keyText(int key, std::string_view column) const {
    const KeyDef& k = def_.keys[size_t(key)];
    size_t width = 0;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        width += f.type == FieldType::String ? size_t(f.width) : f.type == FieldType::Byte ? 1 : 4;
    }
    const size_t suffix = k.unique ? 0 : 8;
    if (column.size() != width + suffix) {
        static const char* digits = "0123456789abcdef";
        std::string hex = "x'";
        for (size_t i = 0; i < column.size() && i < 48; ++i) {
            hex += digits[uint8_t(column[i]) >> 4];
            hex += digits[uint8_t(column[i]) & 15];
        }
        return hex + (column.size() > 48 ? "...'" : "'");
    }
    std::string out;
    size_t at = 0;
    for (int i = 0; i < k.componentCount; ++i) {
        const FieldDef& f = def_.fields[k.components[i]];
        if (i) out += ", ";
        if (f.type == FieldType::String) {
            out +=
                "\"" + codec::cp1251ToUtf8(codec::rtrim(column.substr(at, size_t(f.width)))) + "\"";
            at += size_t(f.width);
        } else if (f.type == FieldType::Byte) {
            out += std::to_string(uint8_t(column[at]));
            at += 1;
        } else {
            uint32_t u = 0;
            for (int b = 0; b < 4; ++b)
                u = u << 8 | uint8_t(column[at + size_t(b)]);
            out += std::to_string(int32_t(u ^ 0x80000000u));
            at += 4;
        }
    }
    if (suffix) out += " (record " + std::to_string(fromBe64(column.substr(at))) + ")";
    return out;
}

} // namespace tarvel
