// The declarations of the seven data files, written once: fields byte for byte, keys with
// their components and rules. The store, the data tool, the typed record buffers and the
// lists all read these tables. Everything here is constexpr: a field or key named in the
// code is looked up while compiling (fieldOf("DOG:NAME"), keyOf("DOG:KEY_NAME")), so a
// misspelt label does not build, and the tables are checked against the record lengths
// below (offsets without gaps, widths that fit their types).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarvel {

// Order of the use counters, and of the files everywhere a list of all seven is kept.
enum class FileId : uint8_t { PORODA, ISPYT, VYSTAV, KLASS, OCENKA, OKRAS, DOGS };
constexpr int kFileCount = 7;

// The numbers are part of the store's record signature: never reorder.
enum class FieldType : uint8_t { Decimal, String, Long, Byte };

struct FieldDef {
    std::string_view label; // "DOG:NAME"
    FieldType type;
    uint16_t offset;
    uint16_t width;      // bytes
    bool isDate = false; // a LONG holding a day number
};

struct KeyDef {
    std::string_view label; // "DOG:KEY_NAME"
    uint8_t components[2];  // field indexes within the file
    uint8_t componentCount;
    bool unique;
    bool optional;
};

struct FileDef {
    FileId id;
    std::string_view label;  // "DOGS"
    std::string_view prefix; // "DOG"
    uint16_t length;
    std::span<const FieldDef> fields;
    std::span<const KeyDef> keys;
    bool ownerPassword; // DOGS only
};

namespace layout {

using T = FieldType;

// Index of the field `label` among `fields`; a label that is not there stops the build.
consteval uint8_t fieldAt(std::span<const FieldDef> fields, std::string_view label) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].label == label) return uint8_t(i);
    throw "a key names a field its file does not have";
}

// A key of one or two components, named by their labels.
consteval KeyDef key(std::string_view label, std::span<const FieldDef> fields,
                     std::string_view first, std::string_view second, bool unique, bool optional) {
    const bool two = !second.empty();
    return KeyDef{label,
                  {fieldAt(fields, first), two ? fieldAt(fields, second) : uint8_t(0)},
                  uint8_t(two ? 2 : 1),
                  unique,
                  optional};
}
constexpr bool kUnique = true, kDuplicates = false, kOptional = true, kRequired = false;

inline constexpr FieldDef kPorodaFields[] = {
    {"POR:NPOR", T::Decimal, 0, 2},
    {"POR:PORODA", T::String, 2, 30},
    {"POR:TIP", T::Byte, 32, 1},
};
inline constexpr KeyDef kPorodaKeys[] = {
    key("POR:KEY_NPOR", kPorodaFields, "POR:NPOR", {}, kUnique, kRequired),
};

inline constexpr FieldDef kIspytFields[] = {
    {"ISP:NSOB", T::Decimal, 0, 4},   {"ISP:DATE", T::Long, 4, 4, true},
    {"ISP:NAIM", T::String, 8, 30},   {"ISP:EKSP", T::String, 38, 20},
    {"ISP:R1", T::Decimal, 58, 2},    {"ISP:R2", T::Decimal, 60, 2},
    {"ISP:R3", T::Decimal, 62, 2},    {"ISP:R4", T::Decimal, 64, 2},
    {"ISP:R5", T::Decimal, 66, 2},    {"ISP:R6", T::Decimal, 68, 2},
    {"ISP:R7", T::Decimal, 70, 2},    {"ISP:R8", T::Decimal, 72, 2},
    {"ISP:R9", T::Decimal, 74, 2},    {"ISP:R10", T::Decimal, 76, 2},
    {"ISP:R11", T::Decimal, 78, 2},   {"ISP:R12", T::Decimal, 80, 2},
    {"ISP:R13", T::Decimal, 82, 2},   {"ISP:SUMMA", T::Decimal, 84, 2},
    {"ISP:STEPEN", T::String, 86, 7},
};
inline constexpr KeyDef kIspytKeys[] = {
    key("ISP:KEY_NSOB", kIspytFields, "ISP:NSOB", {}, kDuplicates, kRequired),
    key("ISP:KEY_DATE", kIspytFields, "ISP:DATE", "ISP:NAIM", kDuplicates, kRequired),
};

inline constexpr FieldDef kVystavFields[] = {
    {"VYS:NSOB", T::Decimal, 0, 4},     {"VYS:DATE", T::Long, 4, 4, true},
    {"VYS:NAIM", T::String, 8, 30},     {"VYS:EKSP", T::String, 38, 30},
    {"VYS:OCENKA_", T::Decimal, 68, 1}, {"VYS:KOCEN", T::Decimal, 69, 2},
    {"VYS:KLASS_", T::Decimal, 71, 1},
};
inline constexpr KeyDef kVystavKeys[] = {
    key("VYS:KEY_NSOB", kVystavFields, "VYS:NSOB", {}, kDuplicates, kRequired),
    key("VYS:KEY_DATE", kVystavFields, "VYS:DATE", "VYS:NAIM", kDuplicates, kRequired),
    key("VYS:KEY_OCENKA", kVystavFields, "VYS:OCENKA_", {}, kDuplicates, kRequired),
    key("VYS:KEY_KLASS", kVystavFields, "VYS:KLASS_", {}, kDuplicates, kRequired),
};

inline constexpr FieldDef kKlassFields[] = {
    {"KLA:NKLA", T::Decimal, 0, 1},
    {"KLA:KLASS", T::String, 1, 10},
};
inline constexpr KeyDef kKlassKeys[] = {
    key("KLA:KEY_NKLA", kKlassFields, "KLA:NKLA", {}, kUnique, kRequired),
    key("KLA:KEY_KLASS", kKlassFields, "KLA:KLASS", {}, kDuplicates, kRequired),
};

inline constexpr FieldDef kOcenkaFields[] = {
    {"OCE:NOCE", T::Decimal, 0, 1},
    {"OCE:OCENKA", T::String, 1, 15},
};
inline constexpr KeyDef kOcenkaKeys[] = {
    key("OCE:KEY_NOCE", kOcenkaFields, "OCE:NOCE", {}, kUnique, kOptional),
    key("OCE:KEY_OCENKA", kOcenkaFields, "OCE:OCENKA", {}, kDuplicates, kRequired),
};

inline constexpr FieldDef kOkrasFields[] = {
    {"OKR:NOKR", T::Decimal, 0, 2},
    {"OKR:PORODA_", T::Decimal, 2, 2},
    {"OKR:OKRAS", T::String, 4, 20},
    {"OKR:S_OKRAS", T::String, 24, 10},
};
inline constexpr KeyDef kOkrasKeys[] = {
    key("OKR:KEY_NOKR", kOkrasFields, "OKR:PORODA_", "OKR:NOKR", kUnique, kOptional),
    key("OKR:KEY_OKRAS", kOkrasFields, "OKR:PORODA_", "OKR:OKRAS", kDuplicates, kRequired),
};

inline constexpr FieldDef kDogFields[] = {
    {"DOG:ID", T::Decimal, 0, 3},        {"DOG:PORODA_", T::Decimal, 3, 2},
    {"DOG:POL", T::String, 5, 6},        {"DOG:SVID", T::String, 11, 15},
    {"DOG:SVIDET", T::String, 26, 15},   {"DOG:SPRAVKA", T::String, 41, 20},
    {"DOG:RKF", T::String, 61, 20},      {"DOG:VRKOS", T::String, 81, 12},
    {"DOG:NAME", T::String, 93, 30},     {"DOG:DATA_ROD", T::Long, 123, 4, true},
    {"DOG:OKRAS_", T::Decimal, 127, 2},  {"DOG:OCENKA_", T::Decimal, 129, 1},
    {"DOG:DIPLOM", T::String, 130, 50},  {"DOG:KLASS_", T::Decimal, 180, 1},
    {"DOG:FAM", T::String, 181, 30},     {"DOG:IM", T::String, 211, 20},
    {"DOG:OT", T::String, 231, 20},      {"DOG:ADRES", T::String, 251, 80},
    {"DOG:OBL", T::String, 331, 15},     {"DOG:TOWN", T::String, 346, 20},
    {"DOG:FATHER_", T::Decimal, 366, 3}, {"DOG:MOTHER_", T::Decimal, 369, 3},
    {"DOG:REG", T::Long, 372, 4},        {"DOG:TEL", T::String, 376, 25},
    {"DOG:FOTO", T::String, 401, 255},   {"DOG:KLEYMO", T::String, 656, 10},
    {"DOG:NOMV", T::String, 666, 7},
};
inline constexpr KeyDef kDogKeys[] = {
    key("DOG:KEY_ID", kDogFields, "DOG:ID", {}, kUnique, kOptional),
    key("DOG:KEY_NAME", kDogFields, "DOG:PORODA_", "DOG:NAME", kDuplicates, kRequired),
    key("DOG:KEY_FAM", kDogFields, "DOG:PORODA_", "DOG:FAM", kDuplicates, kRequired),
    key("DOG:KEY_PORODA", kDogFields, "DOG:PORODA_", {}, kDuplicates, kRequired),
    key("DOG:KEY_OCENKA", kDogFields, "DOG:OCENKA_", {}, kDuplicates, kRequired),
    key("DOG:KEY_OKRAS", kDogFields, "DOG:PORODA_", "DOG:OKRAS_", kDuplicates, kRequired),
    key("DOG:KEY_KLASS", kDogFields, "DOG:KLASS_", {}, kDuplicates, kRequired),
    key("DOG:KEY_DATAR", kDogFields, "DOG:PORODA_", "DOG:DATA_ROD", kDuplicates, kRequired),
};

inline constexpr std::array<FileDef, kFileCount> kFiles = {{
    {FileId::PORODA, "PORODA", "POR", 33, kPorodaFields, kPorodaKeys, false},
    {FileId::ISPYT, "ISPYT", "ISP", 93, kIspytFields, kIspytKeys, false},
    {FileId::VYSTAV, "VYSTAV", "VYS", 72, kVystavFields, kVystavKeys, false},
    {FileId::KLASS, "KLASS", "KLA", 11, kKlassFields, kKlassKeys, false},
    {FileId::OCENKA, "OCENKA", "OCE", 16, kOcenkaFields, kOcenkaKeys, false},
    {FileId::OKRAS, "OKRAS", "OKR", 34, kOkrasFields, kOkrasKeys, false},
    {FileId::DOGS, "DOGS", "DOG", 673, kDogFields, kDogKeys, true},
}};

// The width a type gives its field, 0 when it may be any (DECIMAL: 1 to 4 bytes, STRING).
constexpr uint16_t fixedWidth(FieldType t) {
    return t == T::Long ? 4 : t == T::Byte ? 1 : 0;
}

// A label is "PREFIX:" followed by a name.
constexpr bool prefixed(std::string_view label, std::string_view prefix) {
    return label.size() > prefix.size() + 1 && label.substr(0, prefix.size()) == prefix &&
           label[prefix.size()] == ':';
}

// Fields follow one another without gaps from offset 0 to the record length, each as wide
// as its type allows, each labelled with the file's prefix; every key names one or two of
// them and carries the prefix too.
constexpr bool wellFormed(const FileDef& f) {
    uint16_t at = 0;
    for (const FieldDef& d : f.fields) {
        if (d.offset != at || d.width == 0 || !prefixed(d.label, f.prefix)) return false;
        if (fixedWidth(d.type) != 0 && d.width != fixedWidth(d.type)) return false;
        if (d.type == T::Decimal && d.width > 4) return false;
        if (d.isDate && d.type != T::Long) return false;
        at = uint16_t(at + d.width);
    }
    if (at != f.length) return false;
    for (const KeyDef& k : f.keys) {
        if (!prefixed(k.label, f.prefix) || k.componentCount < 1 || k.componentCount > 2)
            return false;
        for (int i = 0; i < k.componentCount; ++i)
            if (k.components[i] >= f.fields.size()) return false;
    }
    return true;
}

} // namespace layout

constexpr const FileDef& fileDef(FileId id) {
    return layout::kFiles[size_t(id)];
}

// The record lengths of the seven files, and the tables against them.
static_assert(fileDef(FileId::PORODA).length == 33);
static_assert(fileDef(FileId::ISPYT).length == 93);
static_assert(fileDef(FileId::VYSTAV).length == 72);
static_assert(fileDef(FileId::KLASS).length == 11);
static_assert(fileDef(FileId::OCENKA).length == 16);
static_assert(fileDef(FileId::OKRAS).length == 34);
static_assert(fileDef(FileId::DOGS).length == 673);
static_assert([] {
    for (size_t i = 0; i < layout::kFiles.size(); ++i)
        if (size_t(layout::kFiles[i].id) != i || !layout::wellFormed(layout::kFiles[i]))
            return false;
    return true;
}());

// Returns nullptr when `label` names none of the seven files (exact, upper case).
inline const FileDef* findFile(std::string_view label) {
    for (const auto& f : layout::kFiles)
        if (f.label == label) return &f;
    return nullptr;
}
// Whether a file name (no folder) is that of one of the seven data files, "DOGS.TPS" and
// the others, in any case of its letters (a registry on a file system that ignores case
// answers to "dogs.tps" too). Outputs are never written under such a name.
constexpr bool isDataFileName(std::string_view name) {
    if (name.size() < 5) return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (const auto& f : layout::kFiles) {
        if (name.size() != f.label.size() + 4) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = upper(name[i]) == (i < f.label.size() ? f.label[i] : ".TPS"[i - f.label.size()]);
        if (same) return true;
    }
    return false;
}
static_assert(isDataFileName("DOGS.TPS") && isDataFileName("okras.tps") &&
              !isDataFileName("DOGS.TPS.csv") && !isDataFileName("DOG.TPS"));

// Field / key index by label, -1 when absent (for labels that come from outside the code:
// the data tool's arguments, the text formats).
constexpr int fieldIndex(const FileDef& f, std::string_view label) {
    for (size_t i = 0; i < f.fields.size(); ++i)
        if (f.fields[i].label == label) return int(i);
    return -1;
}
constexpr int keyIndex(const FileDef& f, std::string_view label) {
    for (size_t i = 0; i < f.keys.size(); ++i)
        if (f.keys[i].label == label) return int(i);
    return -1;
}

// One field of one file.
struct FieldRef {
    FileId file;
    uint8_t index;
    constexpr const FieldDef& def() const { return fileDef(file).fields[index]; }
    friend constexpr bool operator==(const FieldRef&, const FieldRef&) = default;
};

// One key of one file.
struct KeyRef {
    FileId file;
    uint8_t index;
    constexpr const KeyDef& def() const { return fileDef(file).keys[index]; }
    // The key's components as fields.
    constexpr FieldRef component(int i) const { return {file, def().components[i]}; }
    friend constexpr bool operator==(const KeyRef&, const KeyRef&) = default;
};

// The file whose prefix a label carries ("DOG:NAME" -> DOGS); nothing for none.
constexpr std::optional<FileId> fileOfLabel(std::string_view label) {
    const size_t colon = label.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    for (const auto& f : layout::kFiles)
        if (f.prefix == label.substr(0, colon)) return f.id;
    return std::nullopt;
}

// The field or key a label names, at run time; nothing when it names none.
constexpr std::optional<FieldRef> findField(std::string_view label) {
    const std::optional<FileId> f = fileOfLabel(label);
    const int i = f ? fieldIndex(fileDef(*f), label) : -1;
    if (i < 0) return std::nullopt;
    return FieldRef{*f, uint8_t(i)};
}
constexpr std::optional<KeyRef> findKey(std::string_view label) {
    const std::optional<FileId> f = fileOfLabel(label);
    const int i = f ? keyIndex(fileDef(*f), label) : -1;
    if (i < 0) return std::nullopt;
    return KeyRef{*f, uint8_t(i)};
}

// The field or key a label names, while compiling: a label that names none does not build.
consteval FieldRef fieldOf(std::string_view label) {
    if (const auto r = findField(label)) return *r;
    throw "no field has this label";
}
consteval KeyRef keyOf(std::string_view label) {
    if (const auto r = findKey(label)) return *r;
    throw "no key has this label";
}

} // namespace tarvel
