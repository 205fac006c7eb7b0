// Record buffers: exactly the byte image of one record, with typed accessors named after the
// fields (`DOG:NAME` -> name(), setName()). Text accessors come in two forms: name() returns
// UTF-8 without trailing blanks (for display), nameBytes() the raw Windows-1251 field.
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

template <FileId F, size_t N> class RecordImage {
public:
    static constexpr FileId kFile = F;
    static constexpr size_t kSize = N;

    RecordImage() { clear(); }
    void clear() { clearRecord(fileDef(F), bytes()); }

    std::span<uint8_t> bytes() { return {b_.data(), N}; }
    std::span<const uint8_t> bytes() const { return {b_.data(), N}; }
    uint8_t* data() { return b_.data(); }
    const uint8_t* data() const { return b_.data(); }
    static const FileDef& def() { return fileDef(F); }

    friend bool operator==(const RecordImage&, const RecordImage&) = default;

protected:
    int64_t dec(int off, int w) const { return codec::getDecimal(b_.data() + off, w); }
    bool setDec(int off, int w, int64_t v) { return codec::putDecimal(b_.data() + off, w, v); }
    int32_t lng(int off) const { return codec::getLong(b_.data() + off); }
    void setLng(int off, int32_t v) { codec::putLong(b_.data() + off, v); }
    uint8_t byte(int off) const { return b_[size_t(off)]; }
    void setByte(int off, uint8_t v) { b_[size_t(off)] = v; }
    std::string_view raw(int off, int w) const {
        return {reinterpret_cast<const char*>(b_.data() + off), size_t(w)};
    }
    std::string text(int off, int w) const {
        return codec::cp1251ToUtf8(codec::rtrim(raw(off, w)));
    }
    void setRaw(int off, int w, std::string_view r) {
        const size_t n = r.size() < size_t(w) ? r.size() : size_t(w);
        for (size_t i = 0; i < size_t(w); ++i)
            b_[size_t(off) + i] = i < n ? uint8_t(r[i]) : ' ';
    }
    // Cuts to the field's width; refuses (returns false, field unchanged) text that
    // Windows-1251 cannot hold.
    bool setText(int off, int w, std::string_view utf8) {
        auto enc = codec::utf8ToCp1251(utf8);
        if (!enc) return false;
        setRaw(off, w, *enc);
        return true;
    }

private:
    std::array<uint8_t, N> b_{};
};

#define TARVEL_DECIMAL(get, set, off, w)                                                           \
    int64_t get() const {                                                                          \
        return dec(off, w);                                                                        \
    }                                                                                              \
    bool set(int64_t v) {                                                                          \
        return setDec(off, w, v);                                                                  \
    }
#define TARVEL_LONG(get, set, off)                                                                 \
    int32_t get() const {                                                                          \
        return lng(off);                                                                           \
    }                                                                                              \
    void set(int32_t v) {                                                                          \
        setLng(off, v);                                                                            \
    }
#define TARVEL_BYTE(get, set, off)                                                                 \
    uint8_t get() const {                                                                          \
        return byte(off);                                                                          \
    }                                                                                              \
    void set(uint8_t v) {                                                                          \
        setByte(off, v);                                                                           \
    }
#define TARVEL_STRING(get, set, off, w)                                                            \
    std::string get() const {                                                                      \
        return text(off, w);                                                                       \
    }                                                                                              \
    std::string_view get##Bytes() const {                                                          \
        return raw(off, w);                                                                        \
    }                                                                                              \
    bool set(std::string_view utf8) {                                                              \
        return setText(off, w, utf8);                                                              \
    }                                                                                              \
    void set##Bytes(std::string_view r) {                                                          \
        setRaw(off, w, r);                                                                         \
    }

// PORODA: breeds.
class PorodaRec : public RecordImage<FileId::PORODA, 33> {
public:
    TARVEL_DECIMAL(npor, setNpor, 0, 2)
    TARVEL_STRING(poroda, setPoroda, 2, 30)
    TARVEL_BYTE(tip, setTip, 32)
};

// ISPYT: field-trial results.
class IspytRec : public RecordImage<FileId::ISPYT, 93> {
public:
    TARVEL_DECIMAL(nsob, setNsob, 0, 4)
    TARVEL_LONG(date, setDate, 4)
    TARVEL_STRING(naim, setNaim, 8, 30)
    TARVEL_STRING(eksp, setEksp, 38, 20)
    // Work element scores ISP:R1 .. ISP:R13, i = 1..13.
    int64_t r(int i) const { return dec(58 + 2 * (i - 1), 2); }
    bool setR(int i, int64_t v) { return setDec(58 + 2 * (i - 1), 2, v); }
    TARVEL_DECIMAL(summa, setSumma, 84, 2)
    TARVEL_STRING(stepen, setStepen, 86, 7)
};

// VYSTAV: show results.
class VystavRec : public RecordImage<FileId::VYSTAV, 72> {
public:
    TARVEL_DECIMAL(nsob, setNsob, 0, 4)
    TARVEL_LONG(date, setDate, 4)
    TARVEL_STRING(naim, setNaim, 8, 30)
    TARVEL_STRING(eksp, setEksp, 38, 30)
    TARVEL_DECIMAL(ocenka, setOcenka, 68, 1) // VYS:OCENKA_
    TARVEL_DECIMAL(kocen, setKocen, 69, 2)
    TARVEL_DECIMAL(klass, setKlass, 71, 1) // VYS:KLASS_
};

// KLASS: breeding classes.
class KlassRec : public RecordImage<FileId::KLASS, 11> {
public:
    TARVEL_DECIMAL(nkla, setNkla, 0, 1)
    TARVEL_STRING(klass, setKlass, 1, 10)
};

// OCENKA: conformation grades.
class OcenkaRec : public RecordImage<FileId::OCENKA, 16> {
public:
    TARVEL_DECIMAL(noce, setNoce, 0, 1)
    TARVEL_STRING(ocenka, setOcenka, 1, 15)
};

// OKRAS: coat colours within a breed.
class OkrasRec : public RecordImage<FileId::OKRAS, 34> {
public:
    TARVEL_DECIMAL(nokr, setNokr, 0, 2)
    TARVEL_DECIMAL(poroda, setPoroda, 2, 2) // OKR:PORODA_
    TARVEL_STRING(okras, setOkras, 4, 20)
    TARVEL_STRING(sOkras, setSOkras, 24, 10)
};

// DOGS: the dogs of all breeds.
class DogRec : public RecordImage<FileId::DOGS, 673> {
public:
    TARVEL_DECIMAL(id, setId, 0, 3)
    TARVEL_DECIMAL(poroda, setPoroda, 3, 2) // DOG:PORODA_
    TARVEL_STRING(pol, setPol, 5, 6)
    TARVEL_STRING(svid, setSvid, 11, 15)
    TARVEL_STRING(svidet, setSvidet, 26, 15)
    TARVEL_STRING(spravka, setSpravka, 41, 20)
    TARVEL_STRING(rkf, setRkf, 61, 20)
    TARVEL_STRING(vrkos, setVrkos, 81, 12)
    TARVEL_STRING(name, setName, 93, 30)
    TARVEL_LONG(dataRod, setDataRod, 123)
    TARVEL_DECIMAL(okras, setOkras, 127, 2)   // DOG:OKRAS_
    TARVEL_DECIMAL(ocenka, setOcenka, 129, 1) // DOG:OCENKA_
    TARVEL_STRING(diplom, setDiplom, 130, 50)
    TARVEL_DECIMAL(klass, setKlass, 180, 1) // DOG:KLASS_
    TARVEL_STRING(fam, setFam, 181, 30)
    TARVEL_STRING(im, setIm, 211, 20)
    TARVEL_STRING(ot, setOt, 231, 20)
    TARVEL_STRING(adres, setAdres, 251, 80)
    TARVEL_STRING(obl, setObl, 331, 15)
    TARVEL_STRING(town, setTown, 346, 20)
    TARVEL_DECIMAL(father, setFather, 366, 3) // DOG:FATHER_
    TARVEL_DECIMAL(mother, setMother, 369, 3) // DOG:MOTHER_
    TARVEL_LONG(reg, setReg, 372)
    TARVEL_STRING(tel, setTel, 376, 25)
    TARVEL_STRING(foto, setFoto, 401, 255)
    TARVEL_STRING(kleymo, setKleymo, 656, 10)
    TARVEL_STRING(nomv, setNomv, 666, 7)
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

} // namespace tarvel
