// Record buffers: exactly the byte image of one record, with typed accessors named after the
// fields (`DOG:NAME` -> name(), setName()) and derived from the layout tables. Text accessors
// come in two forms: name() returns UTF-8 without trailing blanks (for display), nameBytes()
// the raw Windows-1251 field.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/codec.h"
#include "records/layout.h"

namespace tarvel {

// ---- generic access through a field declaration ----------------------------------------
namespace field {
int64_t getNumber(const FieldDef& f, const uint8_t* rec, bool* valid = nullptr);
// Returns false when the value does not fit the field (decimal digits, BYTE range, LONG).
bool setNumber(const FieldDef& f, uint8_t* rec, int64_t v);
std::string_view getBytes(const FieldDef& f, const uint8_t* rec);
// Copies raw bytes, cut or blank-padded to the field's width.
void setBytes(const FieldDef& f, uint8_t* rec, std::string_view raw);
// Blanks for STRING, zero for the rest.
void clearField(const FieldDef& f, uint8_t* rec);
bool isBlankOrZero(const FieldDef& f, const uint8_t* rec);
} // namespace field

// Every STRING to blanks, every number to zero.
void clearRecord(const FileDef& f, std::span<uint8_t> rec);

// A record buffer of file F: its bytes, and typed access to its fields through the layout
// table (each accessor names its field by label; the label, the field's file and its type
// are checked while compiling).
template <FileId F> class RecordImage {
public:
    static constexpr FileId kFile = F;
    static constexpr size_t kSize = fileDef(F).length;

    RecordImage() { clear(); }
    void clear() { clearRecord(fileDef(F), bytes()); }

    std::span<uint8_t> bytes() { return {b_.data(), kSize}; }
    std::span<const uint8_t> bytes() const { return {b_.data(), kSize}; }
    uint8_t* data() { return b_.data(); }
    const uint8_t* data() const { return b_.data(); }
    static const FileDef& def() { return fileDef(F); }

    friend bool operator==(const RecordImage&, const RecordImage&) = default;

protected:
    // The field `R` of this file, of type `type`.
    template <FieldRef R, FieldType type> static constexpr const FieldDef& own() {
        static_assert(R.file == F, "the field belongs to another file");
        static_assert(R.def().type == type, "the field has another type");
        return R.def();
    }
    template <FieldRef R> int64_t dec() const {
        constexpr const FieldDef& f = own<R, FieldType::Decimal>();
        return codec::getDecimal(b_.data() + f.offset, f.width);
    }
    template <FieldRef R> bool setDec(int64_t v) {
        constexpr const FieldDef& f = own<R, FieldType::Decimal>();
        return codec::putDecimal(b_.data() + f.offset, f.width, v);
    }
    template <FieldRef R> int32_t lng() const {
        return codec::getLong(b_.data() + own<R, FieldType::Long>().offset);
    }
    template <FieldRef R> void setLng(int32_t v) {
        codec::putLong(b_.data() + own<R, FieldType::Long>().offset, v);
    }
    template <FieldRef R> uint8_t byte() const { return b_[own<R, FieldType::Byte>().offset]; }
    template <FieldRef R> void setByte(uint8_t v) { b_[own<R, FieldType::Byte>().offset] = v; }
    template <FieldRef R> std::string_view raw() const {
        constexpr const FieldDef& f = own<R, FieldType::String>();
        return {reinterpret_cast<const char*>(b_.data() + f.offset), f.width};
    }
    template <FieldRef R> std::string text() const {
        return codec::cp1251ToUtf8(codec::rtrim(raw<R>()));
    }
    template <FieldRef R> void setRaw(std::string_view r) {
        field::setBytes(own<R, FieldType::String>(), b_.data(), r);
    }
    // Cuts to the field's width; refuses (returns false, field unchanged) text that
    // Windows-1251 cannot hold.
    template <FieldRef R> bool setText(std::string_view utf8) {
        auto enc = codec::utf8ToCp1251(utf8);
        if (!enc) return false;
        setRaw<R>(*enc);
        return true;
    }
    // Packed decimal at a byte offset (the score fields ISP:R1 .. ISP:R13 by number).
    int64_t decAt(size_t off, int w) const { return codec::getDecimal(b_.data() + off, w); }
    bool setDecAt(size_t off, int w, int64_t v) { return codec::putDecimal(b_.data() + off, w, v); }

private:
    std::array<uint8_t, kSize> b_{};
};

// Accessors of one field, named after it: `DOG:NAME` -> name(), setName(); a STRING also
// has nameBytes() and setNameBytes() for its raw Windows-1251 bytes.
#define TARVEL_DECIMAL(get, set, label)                                                            \
    int64_t get() const {                                                                          \
        return dec<fieldOf(label)>();                                                              \
    }                                                                                              \
    bool set(int64_t v) {                                                                          \
        return setDec<fieldOf(label)>(v);                                                          \
    }
#define TARVEL_LONG(get, set, label)                                                               \
    int32_t get() const {                                                                          \
        return lng<fieldOf(label)>();                                                              \
    }                                                                                              \
    void set(int32_t v) {                                                                          \
        setLng<fieldOf(label)>(v);                                                                 \
    }
#define TARVEL_BYTE(get, set, label)                                                               \
    uint8_t get() const {                                                                          \
        return byte<fieldOf(label)>();                                                             \
    }                                                                                              \
    void set(uint8_t v) {                                                                          \
        setByte<fieldOf(label)>(v);                                                                \
    }
#define TARVEL_STRING(get, set, label)                                                             \
    std::string get() const {                                                                      \
        return text<fieldOf(label)>();                                                             \
    }                                                                                              \
    std::string_view get##Bytes() const {                                                          \
        return raw<fieldOf(label)>();                                                              \
    }                                                                                              \
    bool set(std::string_view utf8) {                                                              \
        return setText<fieldOf(label)>(utf8);                                                      \
    }                                                                                              \
    void set##Bytes(std::string_view r) {                                                          \
        setRaw<fieldOf(label)>(r);                                                                 \
    }

// PORODA: breeds.
class PorodaRec : public RecordImage<FileId::PORODA> {
public:
    TARVEL_DECIMAL(npor, setNpor, "POR:NPOR")
    TARVEL_STRING(poroda, setPoroda, "POR:PORODA")
    TARVEL_BYTE(tip, setTip, "POR:TIP")
};

// ISPYT: field-trial results.
class IspytRec : public RecordImage<FileId::ISPYT> {
    static constexpr FieldDef kR1 = fieldOf("ISP:R1").def();
    static_assert(fieldOf("ISP:R13").index == fieldOf("ISP:R1").index + 12 &&
                      fieldOf("ISP:R13").def().offset == kR1.offset + 12 * kR1.width,
                  "ISP:R1 .. ISP:R13 follow one another");

public:
    TARVEL_DECIMAL(nsob, setNsob, "ISP:NSOB")
    TARVEL_LONG(date, setDate, "ISP:DATE")
    TARVEL_STRING(naim, setNaim, "ISP:NAIM")
    TARVEL_STRING(eksp, setEksp, "ISP:EKSP")
    // Work element scores ISP:R1 .. ISP:R13, i = 1..13.
    int64_t r(int i) const { return decAt(kR1.offset + size_t(i - 1) * kR1.width, kR1.width); }
    bool setR(int i, int64_t v) {
        return setDecAt(kR1.offset + size_t(i - 1) * kR1.width, kR1.width, v);
    }
    TARVEL_DECIMAL(summa, setSumma, "ISP:SUMMA")
    TARVEL_STRING(stepen, setStepen, "ISP:STEPEN")
};

// VYSTAV: show results.
class VystavRec : public RecordImage<FileId::VYSTAV> {
public:
    TARVEL_DECIMAL(nsob, setNsob, "VYS:NSOB")
    TARVEL_LONG(date, setDate, "VYS:DATE")
    TARVEL_STRING(naim, setNaim, "VYS:NAIM")
    TARVEL_STRING(eksp, setEksp, "VYS:EKSP")
    TARVEL_DECIMAL(ocenka, setOcenka, "VYS:OCENKA_")
    TARVEL_DECIMAL(kocen, setKocen, "VYS:KOCEN")
    TARVEL_DECIMAL(klass, setKlass, "VYS:KLASS_")
};

// KLASS: breeding classes.
class KlassRec : public RecordImage<FileId::KLASS> {
public:
    TARVEL_DECIMAL(nkla, setNkla, "KLA:NKLA")
    TARVEL_STRING(klass, setKlass, "KLA:KLASS")
};

// OCENKA: conformation grades.
class OcenkaRec : public RecordImage<FileId::OCENKA> {
public:
    TARVEL_DECIMAL(noce, setNoce, "OCE:NOCE")
    TARVEL_STRING(ocenka, setOcenka, "OCE:OCENKA")
};

// OKRAS: coat colours within a breed.
class OkrasRec : public RecordImage<FileId::OKRAS> {
public:
    TARVEL_DECIMAL(nokr, setNokr, "OKR:NOKR")
    TARVEL_DECIMAL(poroda, setPoroda, "OKR:PORODA_")
    TARVEL_STRING(okras, setOkras, "OKR:OKRAS")
    TARVEL_STRING(sOkras, setSOkras, "OKR:S_OKRAS")
};

// DOGS: the dogs of all breeds.
class DogRec : public RecordImage<FileId::DOGS> {
public:
    TARVEL_DECIMAL(id, setId, "DOG:ID")
    TARVEL_DECIMAL(poroda, setPoroda, "DOG:PORODA_")
    TARVEL_STRING(pol, setPol, "DOG:POL")
    TARVEL_STRING(svid, setSvid, "DOG:SVID")
    TARVEL_STRING(svidet, setSvidet, "DOG:SVIDET")
    TARVEL_STRING(spravka, setSpravka, "DOG:SPRAVKA")
    TARVEL_STRING(rkf, setRkf, "DOG:RKF")
    TARVEL_STRING(vrkos, setVrkos, "DOG:VRKOS")
    TARVEL_STRING(name, setName, "DOG:NAME")
    TARVEL_LONG(dataRod, setDataRod, "DOG:DATA_ROD")
    TARVEL_DECIMAL(okras, setOkras, "DOG:OKRAS_")
    TARVEL_DECIMAL(ocenka, setOcenka, "DOG:OCENKA_")
    TARVEL_STRING(diplom, setDiplom, "DOG:DIPLOM")
    TARVEL_DECIMAL(klass, setKlass, "DOG:KLASS_")
    TARVEL_STRING(fam, setFam, "DOG:FAM")
    TARVEL_STRING(im, setIm, "DOG:IM")
    TARVEL_STRING(ot, setOt, "DOG:OT")
    TARVEL_STRING(adres, setAdres, "DOG:ADRES")
    TARVEL_STRING(obl, setObl, "DOG:OBL")
    TARVEL_STRING(town, setTown, "DOG:TOWN")
    TARVEL_DECIMAL(father, setFather, "DOG:FATHER_")
    TARVEL_DECIMAL(mother, setMother, "DOG:MOTHER_")
    TARVEL_LONG(reg, setReg, "DOG:REG")
    TARVEL_STRING(tel, setTel, "DOG:TEL")
    TARVEL_STRING(foto, setFoto, "DOG:FOTO")
    TARVEL_STRING(kleymo, setKleymo, "DOG:KLEYMO")
    TARVEL_STRING(nomv, setNomv, "DOG:NOMV")
};

#undef TARVEL_DECIMAL
#undef TARVEL_LONG
#undef TARVEL_BYTE
#undef TARVEL_STRING

// The owner as surname and initials: surname without trailing blanks, a blank, the first
// character of the first name, ".", the first character of the patronymic, "."; cut to
// `width` bytes. Works on raw Windows-1251 bytes (a blank name contributes a blank).
std::string ownerInitials(std::string_view fam, std::string_view im, std::string_view ot,
                          size_t width);
// The same into `out`, which keeps its storage from one call to the next (a list computes it
// for every row it reads).
void writeOwnerInitials(std::string& out, std::string_view fam, std::string_view im,
                        std::string_view ot, size_t width);

} // namespace tarvel
