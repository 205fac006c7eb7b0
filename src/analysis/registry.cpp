/*
 * Gathers the dogs of a store into memory and links them into a pedigree graph. Records are first
 * copied one by one into a flat list, with the names packed into one shared string; a closing step
 * then indexes the dogs by number, resolves each parent number to a list position and builds the
 * graph. Lookups by number or node give results only after that step, and they translate between
 * list positions and graph nodes.
 */
#include "analysis/registry.h"

#include <algorithm>
#include <cstring>

#include "records/codec.h"
#include "records/records.h"
#include "records/store.h"

namespace tarvel::analysis {

namespace {

constexpr int32_t kMaxId = 99'999; // DOG:ID holds five digits, with a sign

// "КОБЕЛЬ" in Windows-1251.
constexpr std::string_view kMale = "\xCA\xCE\xC1\xC5\xCB\xDC";

const FieldDef& dogField(std::string_view label) {
    const FileDef& def = fileDef(FileId::DOGS);
    return def.fields[size_t(fieldIndex(def, label))];
}

} // namespace

void Registry::add(std::span<const uint8_t> rec) {
    static const FieldDef& id = dogField("DOG:ID");
    static const FieldDef& breed = dogField("DOG:PORODA_");
    static const FieldDef& born = dogField("DOG:DATA_ROD");
    static const FieldDef& father = dogField("DOG:FATHER_");
    static const FieldDef& mother = dogField("DOG:MOTHER_");
    static const FieldDef& pol = dogField("DOG:POL");
    static const FieldDef& name = dogField("DOG:NAME");

    RegistryDog d;
    d.id = int32_t(field::getNumber(id, rec.data()));
    d.breed = int32_t(field::getNumber(breed, rec.data()));
    d.born = int32_t(field::getNumber(born, rec.data()));
    bool valid = true;
    d.father = int32_t(field::getNumber(father, rec.data(), &valid));
    d.fatherDamaged = !valid;
    d.mother = int32_t(field::getNumber(mother, rec.data(), &valid));
    d.motherDamaged = !valid;
    std::memcpy(d.pol.data(), rec.data() + pol.offset, d.pol.size());
    const std::string_view n = codec::rtrim(field::getBytes(name, rec.data()));
    // An offset, not a pointer or view, because a later append may move the string's storage.
    d.nameAt = uint32_t(names_.size());
    d.nameLength = uint8_t(n.size());
    names_.append(n);
    dogs_.push_back(d);
}

void Registry::finish() {
    // A number names the first dog in the store's order that carries it (the key is unique,
    // so there is only one); a dog numbered 0 is left out of the key and named by nobody.
    byId_.assign(size_t(2 * kMaxId + 1), -1);
    // Numbers may be negative, so each is shifted by kMaxId: -99999 takes slot 0, 5 takes slot
    // 100004.
    for (size_t i = 0; i < dogs_.size(); ++i) {
        const int32_t id = dogs_[i].id;
        if (id != 0 && byId_[size_t(id + kMaxId)] == -1) byId_[size_t(id + kMaxId)] = int32_t(i);
    }
    // A damaged number is refused before the lookup, since its digits as read could match another
    // dog's number.
    auto parent = [&](int32_t number, bool damaged) {
        if (damaged || number == 0) return kNone;
        return byId_[size_t(number + kMaxId)];
    };
    // Parents need a second pass: a dog's sire or dam may stand later in the store than the dog
    // itself.
    std::vector<int32_t> sire(dogs_.size()), dam(dogs_.size());
    for (size_t i = 0; i < dogs_.size(); ++i) {
        sire[i] = parent(dogs_[i].father, dogs_[i].fatherDamaged);
        dam[i] = parent(dogs_[i].mother, dogs_[i].motherDamaged);
    }
    graph_ = PedigreeGraph(sire, dam);
}

// The range is checked on the 64-bit value, before it is used as an index; an empty index means
// finish() has not run.
int32_t Registry::nodeOfId(int64_t id) const {
    if (id == 0 || id < -kMaxId || id > kMaxId || byId_.empty()) return kNone;
    const int32_t input = byId_[size_t(id + kMaxId)];
    return input < 0 ? kNone : graph_.nodeOf(input);
}

std::string_view Registry::nameBytes(int32_t node) const {
    const RegistryDog& d = dog(node);
    return std::string_view(names_).substr(d.nameAt, d.nameLength);
}

std::string Registry::name(int32_t node) const {
    return codec::cp1251ToUtf8(nameBytes(node));
}

std::string_view Registry::polBytes(int32_t node) const {
    const RegistryDog& d = dog(node);
    return codec::rtrim(std::string_view(d.pol.data(), d.pol.size()));
}

bool Registry::isMaleWord(int32_t node) const {
    return polBytes(node) == kMale;
}

bool Registry::isMale(int32_t node) const {
    return codec::foldText(polBytes(node)) == kMale;
}

int loadRegistry(StoreFile& dogs, Registry& out) {
    out = Registry();
    const int rc = dogs.readAll([&](std::span<const uint8_t> rec) {
        out.add(rec);
        return true;
    });
    // Runs after a failed read too, so the dogs read until then are still linked; the caller
    // learns of the failure from the code.
    out.finish();
    return rc;
}

} // namespace tarvel::analysis
