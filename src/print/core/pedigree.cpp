#include "print/core/pedigree.h"

#include <algorithm>

#include "records/fileset.h"

namespace tarvel {

namespace {

// The keys the assembly reads by.
struct Keys {
    int dogId, oceNoce, okrNokr, klaNkla;
};
constexpr Keys kKeys{keyOf("DOG:KEY_ID").index, keyOf("OCE:KEY_NOCE").index,
                     keyOf("OKR:KEY_NOKR").index, keyOf("KLA:KEY_NKLA").index};
constexpr const Keys& keys() {
    return kKeys;
}

// A number field of a record, or 0 when one of its digits is damaged: such a number names no
// record (read as it stands, the damaged digit would count as 9 and name another one).
int64_t soundNumber(const DogRec& d, FieldRef f) {
    bool valid = true;
    const int64_t v = field::getNumber(f.def(), d.data(), &valid);
    return valid ? v : 0;
}

// One run of the assembly over a session's files.
class Assembly {
public:
    Assembly(FileSet& fs, Pedigree& out, AssemblyStats& stats)
        : fs_(fs), out_(out), stats_(stats) {}

    // Ancestor number `n` into slot `s`, with its grade, colour and class.
    void fetchAncestor(int64_t n, int s) {
        fs_.dog.clear();
        fs_.dog.setId(n);
        ++stats_.dogReads;
        if (!found(fs_.file(FileId::DOGS).fetch(keys().dogId, fs_.dog.bytes()))) return;
        ++stats_.dogsFound;
        DogRec& db = out_.db(s);
        db = fs_.dog;

        if (const int64_t grade = soundNumber(db, fieldOf("DOG:OCENKA_")); grade != 0) {
            fs_.ocenka.clear();
            fs_.ocenka.setNoce(grade);
            ++stats_.lookups;
            if (found(fs_.file(FileId::OCENKA).fetch(keys().oceNoce, fs_.ocenka.bytes())))
                out_.ek(s) = fs_.ocenka;
        }
        const int64_t colour = soundNumber(db, fieldOf("DOG:OKRAS_"));
        const int64_t breed = soundNumber(db, fieldOf("DOG:PORODA_"));
        if (colour != 0 && breed == db.poroda()) {
            // under the ancestor's own breed, not the dog's
            fs_.okras.clear();
            fs_.okras.setPoroda(breed);
            fs_.okras.setNokr(colour);
            ++stats_.lookups;
            if (found(fs_.file(FileId::OKRAS).fetch(keys().okrNokr, fs_.okras.bytes())))
                out_.ok(s) = fs_.okras;
        }
        if (const int64_t cls = soundNumber(db, fieldOf("DOG:KLASS_")); cls != 0) {
            fs_.klass.clear();
            fs_.klass.setNkla(cls);
            ++stats_.lookups;
            if (found(fs_.file(FileId::KLASS).fetch(keys().klaNkla, fs_.klass.bytes())))
                out_.kl(s) = fs_.klass;
        }
        db.setFamBytes(ownerInitials(db.famBytes(), db.imBytes(), db.otBytes(), 30));
    }

    // The parents of the ancestor (or dog) `child` into slots `j` and `j + 1`.
    void fetchParents(const DogRec& child, int j) {
        const int64_t father = soundNumber(child, fieldOf("DOG:FATHER_"));
        const int64_t mother = soundNumber(child, fieldOf("DOG:MOTHER_"));
        if (father != 0) fetchAncestor(father, j);
        if (mother != 0) fetchAncestor(mother, j + 1);
    }

    // The first error of a damaged file met on the way, or kOk.
    const ErrorState& damage() const { return damage_; }

private:
    // Whether a fetch found its record; an error other than a missing record is kept.
    bool found(int rc) {
        if (rc != kOk && rc != kRecordNotFound && damage_.ok()) damage_ = fs_.error();
        return rc == kOk;
    }

    FileSet& fs_;
    Pedigree& out_;
    AssemblyStats& stats_;
    ErrorState damage_;
};

} // namespace

void Pedigree::clearTables() {
    for (auto& r : DB)
        r.clear();
    for (auto& r : OK)
        r.clear();
    for (auto& r : EK)
        r.clear();
    for (auto& r : KL)
        r.clear();
}

std::string_view sexWord(std::string_view polBytes, uint8_t porodaTip) {
    // "КОБЕЛЬ" in Windows-1251; compared byte for byte, so the small letters do not count.
    static constexpr std::string_view kMale = "\xCA\xCE\xC1\xC5\xCB\xDC";
    const bool male = codec::rtrim(polBytes) == kMale;
    if (porodaTip == 1) return male ? "выжлец" : "выжловка";
    return male ? "кобель" : "сука";
}

int assemblePedigree(FileSet& fs, std::string_view porodaName, uint8_t porodaTip, Pedigree& out,
                     AssemblyStats* stats) {
    AssemblyStats local;
    AssemblyStats& st = stats ? *stats : local;
    st = {};
    out.clearTables();
    out.porodaName.assign(porodaName.substr(0, std::min<size_t>(porodaName.size(), 30)));
    out.porodaName.resize(30, ' ');
    out.sexWord = std::string(sexWord(fs.dog.polBytes(), porodaTip));

    StoreFile& dogs = fs.file(FileId::DOGS);
    const Position saved = dogs.position(keys().dogId);
    const DogRec entry = fs.dog;

    Assembly a(fs, out, st);
    a.fetchParents(entry, 1);
    // Generations 2 to 4: the father slots j of a generation from its first slot on, each
    // reading the parents of its child slot (j - 1) / 2; a clear child slot has no parents.
    for (int first = 3, last = 6; first <= kSlots; first = last + 1, last = 2 * (last + 1)) {
        for (int j = first; j <= last; j += 2)
            a.fetchParents(out.db((j - 1) / 2), j);
    }

    ++st.restoreReads;
    const int rc = dogs.fetchPosition(saved, fs.dog.bytes());
    // The dog is the record the buffer held on entry, and that is what the buffer gets back.
    // The position kept is the file's last read, which puts the file back where it stood but
    // need not be the dog: a list's filter may have refused that record (an empty dog list
    // hands on its cleared buffer, number 0, after reading dogs it does not show), or the
    // buffer was filled by hand. Taking the re-read record as the dog would print a dog the
    // list never showed.
    fs.dog = entry;
    if (!a.damage().ok()) {
        fs.error() = a.damage();
        return fs.error().code;
    }
    return rc;
}

void lookupDogDetails(FileSet& fs, Pedigree& out) {
    const DogRec& dog = fs.dog;
    // A number with a damaged digit finds nothing: the item prints blank.
    bool valid = true;
    auto number = [&](FieldRef f) {
        bool ok = true;
        const int64_t v = field::getNumber(f.def(), dog.data(), &ok);
        valid = ok;
        return v;
    };
    fs.klass.clear();
    fs.klass.setNkla(number(fieldOf("DOG:KLASS_")));
    if (!valid || fs.file(FileId::KLASS).fetch(keys().klaNkla, fs.klass.bytes()) != kOk)
        fs.klass.clear();
    fs.ocenka.clear();
    fs.ocenka.setNoce(number(fieldOf("DOG:OCENKA_")));
    if (!valid || fs.file(FileId::OCENKA).fetch(keys().oceNoce, fs.ocenka.bytes()) != kOk)
        fs.ocenka.clear();
    fs.okras.clear();
    fs.okras.setPoroda(number(fieldOf("DOG:PORODA_")));
    const bool breedValid = valid;
    fs.okras.setNokr(number(fieldOf("DOG:OKRAS_")));
    if (!valid || !breedValid ||
        fs.file(FileId::OKRAS).fetch(keys().okrNokr, fs.okras.bytes()) != kOk)
        fs.okras.clear();
    out.dog = dog;
    out.okras = fs.okras;
    out.ocenka = fs.ocenka;
}

} // namespace tarvel
