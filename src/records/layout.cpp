#include "records/layout.h"

#include <array>

namespace tarvel {
namespace {

using T = FieldType;

constexpr FieldDef kPorodaFields[] = {
    {"POR:NPOR", T::Decimal, 0, 2},
    {"POR:PORODA", T::String, 2, 30},
    {"POR:TIP", T::Byte, 32, 1},
};
constexpr KeyDef kPorodaKeys[] = {
    {"POR:KEY_NPOR", {0, 0}, 1, true, false},
};

constexpr FieldDef kIspytFields[] = {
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
constexpr KeyDef kIspytKeys[] = {
    {"ISP:KEY_NSOB", {0, 0}, 1, false, false},
    {"ISP:KEY_DATE", {1, 2}, 2, false, false},
};

constexpr FieldDef kVystavFields[] = {
    {"VYS:NSOB", T::Decimal, 0, 4},     {"VYS:DATE", T::Long, 4, 4, true},
    {"VYS:NAIM", T::String, 8, 30},     {"VYS:EKSP", T::String, 38, 30},
    {"VYS:OCENKA_", T::Decimal, 68, 1}, {"VYS:KOCEN", T::Decimal, 69, 2},
    {"VYS:KLASS_", T::Decimal, 71, 1},
};
constexpr KeyDef kVystavKeys[] = {
    {"VYS:KEY_NSOB", {0, 0}, 1, false, false},
    {"VYS:KEY_DATE", {1, 2}, 2, false, false},
    {"VYS:KEY_OCENKA", {4, 0}, 1, false, false},
    {"VYS:KEY_KLASS", {6, 0}, 1, false, false},
};

constexpr FieldDef kKlassFields[] = {
    {"KLA:NKLA", T::Decimal, 0, 1},
    {"KLA:KLASS", T::String, 1, 10},
};
constexpr KeyDef kKlassKeys[] = {
    {"KLA:KEY_NKLA", {0, 0}, 1, true, false},
    {"KLA:KEY_KLASS", {1, 0}, 1, false, false},
};

constexpr FieldDef kOcenkaFields[] = {
    {"OCE:NOCE", T::Decimal, 0, 1},
    {"OCE:OCENKA", T::String, 1, 15},
};
constexpr KeyDef kOcenkaKeys[] = {
    {"OCE:KEY_NOCE", {0, 0}, 1, true, true},
    {"OCE:KEY_OCENKA", {1, 0}, 1, false, false},
};

constexpr FieldDef kOkrasFields[] = {
    {"OKR:NOKR", T::Decimal, 0, 2},
    {"OKR:PORODA_", T::Decimal, 2, 2},
    {"OKR:OKRAS", T::String, 4, 20},
    {"OKR:S_OKRAS", T::String, 24, 10},
};
constexpr KeyDef kOkrasKeys[] = {
    {"OKR:KEY_NOKR", {1, 0}, 2, true, true},
    {"OKR:KEY_OKRAS", {1, 2}, 2, false, false},
};

constexpr FieldDef kDogFields[] = {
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
constexpr KeyDef kDogKeys[] = {
    {"DOG:KEY_ID", {0, 0}, 1, true, true},        {"DOG:KEY_NAME", {1, 8}, 2, false, false},
    {"DOG:KEY_FAM", {1, 14}, 2, false, false},    {"DOG:KEY_PORODA", {1, 0}, 1, false, false},
    {"DOG:KEY_OCENKA", {11, 0}, 1, false, false}, {"DOG:KEY_OKRAS", {1, 10}, 2, false, false},
    {"DOG:KEY_KLASS", {13, 0}, 1, false, false},  {"DOG:KEY_DATAR", {1, 9}, 2, false, false},
};

const std::array<FileDef, kFileCount> kFiles = {{
    {FileId::PORODA, "PORODA", "POR", 33, kPorodaFields, kPorodaKeys, false},
    {FileId::ISPYT, "ISPYT", "ISP", 93, kIspytFields, kIspytKeys, false},
    {FileId::VYSTAV, "VYSTAV", "VYS", 72, kVystavFields, kVystavKeys, false},
    {FileId::KLASS, "KLASS", "KLA", 11, kKlassFields, kKlassKeys, false},
    {FileId::OCENKA, "OCENKA", "OCE", 16, kOcenkaFields, kOcenkaKeys, false},
    {FileId::OKRAS, "OKRAS", "OKR", 34, kOkrasFields, kOkrasKeys, false},
    {FileId::DOGS, "DOGS", "DOG", 673, kDogFields, kDogKeys, true},
}};

} // namespace

const FileDef& fileDef(FileId id) {
    return kFiles[size_t(id)];
}

const FileDef* findFile(std::string_view label) {
    for (const auto& f : kFiles)
        if (f.label == label) return &f;
    return nullptr;
}

int fieldIndex(const FileDef& f, std::string_view label) {
    for (size_t i = 0; i < f.fields.size(); ++i)
        if (f.fields[i].label == label) return int(i);
    return -1;
}

int keyIndex(const FileDef& f, std::string_view label) {
    for (size_t i = 0; i < f.keys.size(); ++i)
        if (f.keys[i].label == label) return int(i);
    return -1;
}

} // namespace tarvel
