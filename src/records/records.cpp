/*
 * Reads and writes single fields inside a record's byte image, locating each by its declaration's
 * offset and width and choosing the encoding by its type. The buffer's length is not checked here,
 * so it must reach the end of each field used. The owner's initials are built apart from this, on
 * raw bytes.
 */
#include "records/records.h"

#include <cstring>
#include <limits>

namespace tarvel {
namespace field {

// A STRING field yields 0 with `*valid` still true; only the decimal decoder is handed the flag.
int64_t getNumber(const FieldDef& f, const uint8_t* rec, bool* valid) {
    if (valid) *valid = true;
    const uint8_t* p = rec + f.offset;
    switch (f.type) {
    case FieldType::Decimal:
        return codec::getDecimal(p, f.width, valid);
    case FieldType::Long:
        return codec::getLong(p);
    case FieldType::Byte:
        return *p;
    case FieldType::String:
        break;
    }
    return 0;
}

bool setNumber(const FieldDef& f, uint8_t* rec, int64_t v) {
    uint8_t* p = rec + f.offset;
    switch (f.type) {
    case FieldType::Decimal:
        return codec::putDecimal(p, f.width, v);
    case FieldType::Long:
        // Checked before the cast, which would otherwise silently narrow the value to 32 bits.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
            return false;
        codec::putLong(p, int32_t(v));
        return true;
    case FieldType::Byte:
        if (v < 0 || v > 255) return false;
        *p = uint8_t(v);
        return true;
    case FieldType::String:
        break;
    }
    return false;
}

// The view points into `rec`: it shows later writes and must not outlive the buffer.
std::string_view getBytes(const FieldDef& f, const uint8_t* rec) {
    return {reinterpret_cast<const char*>(rec + f.offset), f.width};
}

void setBytes(const FieldDef& f, uint8_t* rec, std::string_view raw) {
    const size_t n = raw.size() < f.width ? raw.size() : f.width;
    if (n) std::memcpy(rec + f.offset, raw.data(), n);
    // With width 5 and 3 raw bytes, the last 2 are filled, so no old content remains.
    std::memset(rec + f.offset + n, f.type == FieldType::String ? ' ' : 0, f.width - n);
}

void clearField(const FieldDef& f, uint8_t* rec) {
    std::memset(rec + f.offset, f.type == FieldType::String ? ' ' : 0, f.width);
}

bool isBlankOrZero(const FieldDef& f, const uint8_t* rec) {
    if (f.type == FieldType::String) {
        for (size_t i = 0; i < f.width; ++i)
            if (rec[f.offset + i] != ' ') return false;
        return true;
    }
    return getNumber(f, rec) == 0;
}

} // namespace field

// Bytes that no field covers keep their value.
void clearRecord(const FileDef& f, std::span<uint8_t> rec) {
    for (const auto& fd : f.fields)
        field::clearField(fd, rec.data());
}

std::string ownerInitials(std::string_view fam, std::string_view im, std::string_view ot,
                          size_t width) {
    std::string s;
    writeOwnerInitials(s, fam, im, ot, width);
    return s;
}

void writeOwnerInitials(std::string& out, std::string_view fam, std::string_view im,
                        std::string_view ot, size_t width) {
    // `im` and `ot` must not point into `out`, which is overwritten before they are read.
    out.assign(codec::rtrim(fam));
    out += ' ';
    out += im.empty() ? ' ' : im[0];
    out += '.';
    out += ot.empty() ? ' ' : ot[0];
    out += '.';
    // "Orlov", "Petr" and an empty `ot` give "Orlov P. .", 10 bytes; width 8 leaves "Orlov P.".
    if (out.size() > width) out.resize(width);
}

} // namespace tarvel
