/*
 * Works out what a dog's offspring, or its children's offspring, achieved: numbers by sex,
 * litters, trials, degrees and shows, for one dog or for all sires or dams of a breed at once.
 * Both ways reduce a dog's record to a DogInfo and feed an Accumulator, which hands out a slot for
 * each offspring, takes trials and shows against that slot, and is finished once when the reading
 * is over. For one dog, progenyOf follows keys from parent to children to results; for a breed,
 * rankBreed reads each file once and routes the records through tables indexed by dog number. When
 * reading a file goes wrong, files.failed points at it and the store's code is returned. The
 * finished figures can then be picked by a text key and used to sort a ranking, where a figure
 * without a value is kept apart from 0.
 */
#include "analysis/progeny.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "records/codec.h"
#include "records/records.h"
#include "records/store.h"

namespace tarvel::analysis {

namespace {

constexpr int32_t kMaxId = 99'999; // DOG:ID holds five digits, with a sign

// "КОБЕЛЬ" and "СУКА" in Windows-1251.
constexpr std::string_view kMale = "\xCA\xCE\xC1\xC5\xCB\xDC";
constexpr std::string_view kFemale = "\xD1\xD3\xCA\xC0";

// The fields are looked up at compile time, so the loops that read whole files only use ready
// offsets and widths.
constexpr FieldDef kDogId = fieldOf("DOG:ID").def();
constexpr FieldDef kDogBreed = fieldOf("DOG:PORODA_").def();
constexpr FieldDef kDogPol = fieldOf("DOG:POL").def();
constexpr FieldDef kDogName = fieldOf("DOG:NAME").def();
constexpr FieldDef kDogBorn = fieldOf("DOG:DATA_ROD").def();
constexpr FieldDef kDogFather = fieldOf("DOG:FATHER_").def();
constexpr FieldDef kDogMother = fieldOf("DOG:MOTHER_").def();
constexpr FieldDef kDogReg = fieldOf("DOG:REG").def();
constexpr FieldDef kIspNsob = fieldOf("ISP:NSOB").def();
constexpr FieldDef kIspDate = fieldOf("ISP:DATE").def();
constexpr FieldDef kIspR1 = fieldOf("ISP:R1").def();
constexpr FieldDef kIspSumma = fieldOf("ISP:SUMMA").def();
constexpr FieldDef kIspStepen = fieldOf("ISP:STEPEN").def();
constexpr FieldDef kVysNsob = fieldOf("VYS:NSOB").def();
constexpr FieldDef kVysOcenka = fieldOf("VYS:OCENKA_").def();
constexpr FieldDef kVysKocen = fieldOf("VYS:KOCEN").def();
constexpr FieldDef kVysKlass = fieldOf("VYS:KLASS_").def();

// A number field; nullopt when a digit is damaged.
std::optional<int64_t> number(const FieldDef& f, const uint8_t* rec) {
    bool valid = true;
    const int64_t v = field::getNumber(f, rec, &valid);
    if (!valid) return std::nullopt;
    return v;
}

// The year of a day number, 0 when it is no valid date.
int yearOf(int32_t day) {
    return codec::isValidDay(day) ? codec::dayToDate(day).year : 0;
}

// What the figures take from one DOGS record.
struct DogInfo {
    int64_t id = 0;
    // Tells a damaged number from a stored 0, since id is 0 in both cases.
    bool idValid = true;
    // The day number as stored, perhaps no valid date: whoever counts years or litters checks it
    // first.
    int32_t born = 0;
    bool registered = false;
    Sex sex = Sex::Unknown;
    Role role = Role::Dam;
    // A parent number that names nobody (0, a damaged digit) is 0.
    int64_t father = 0, mother = 0;
    std::string_view name; // raw, without trailing blanks; points into the record
};

// The name is a view into rec, so a caller that keeps the DogInfo beyond the next read must copy
// the name and clear the view, as progenyOf and rankBreed do.
DogInfo dogInfo(const uint8_t* rec) {
    DogInfo d;
    const auto id = number(kDogId, rec);
    d.id = id.value_or(0);
    d.idValid = id.has_value();
    d.born = codec::getLong(rec + kDogBorn.offset);
    d.registered = codec::getLong(rec + kDogReg.offset) > 0;
    const std::string_view pol = field::getBytes(kDogPol, rec);
    d.sex = sexOf(pol);
    d.role = roleOf(pol);
    d.father = number(kDogFather, rec).value_or(0);
    d.mother = number(kDogMother, rec).value_or(0);
    d.name = codec::rtrim(field::getBytes(kDogName, rec));
    return d;
}

// Whether the numbered dog can have trials and shows of its own.
bool hasResults(const DogInfo& d) {
    return d.idValid && d.id != 0;
}

// The texts of grade and class numbers, each number fetched once (by OCE:KEY_NOCE and
// KLA:KEY_NKLA, as the lists' joins read them).
class LookupNames {
public:
    LookupNames(StoreFile* grades, StoreFile* classes) : grades_(grades), classes_(classes) {}
    const std::string* grade(int64_t n) { return find(true, n); }
    const std::string* klass(int64_t n) { return find(false, n); }

private:
    // A number without a text is cached as nullopt, so it is not fetched again either. A file that
    // is missing or closed, a number the field cannot take and a failed fetch all end the same
    // way: no name, and the figures go on without it. The pointer returned stays valid while this
    // object lives, because a map does not move its entries when others are added.
    const std::string* find(bool grade, int64_t n) {
        auto& cache = grade ? gradeNames_ : classNames_;
        auto it = cache.find(n);
        if (it == cache.end()) {
            StoreFile* file = grade ? grades_ : classes_;
            std::optional<std::string> name;
            if (file && file->isOpen()) {
                if (grade) {
                    OcenkaRec r;
                    if (r.setNoce(n) && file->fetch(keyOf("OCE:KEY_NOCE").index, r.bytes()) == kOk)
                        name = r.ocenka();
                } else {
                    KlassRec r;
                    if (r.setNkla(n) && file->fetch(keyOf("KLA:KEY_NKLA").index, r.bytes()) == kOk)
                        name = r.klass();
                }
            }
            it = cache.emplace(n, std::move(name)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    StoreFile* grades_;
    StoreFile* classes_;
    std::map<int64_t, std::optional<std::string>> gradeNames_, classNames_;
};

// What an offspring did, while its records are read.
struct OffspringState {
    uint32_t trials = 0;
    Degree best = Degree::None;
    // -1 stands for no total read yet; any total from 0 up replaces it. The best points below work
    // the same way.
    int64_t bestTotal = -1;
    uint32_t shows = 0;
    int64_t bestPoints = -1;
    int64_t group = 0;
};

// Grade and class numbers are DECIMAL(1): -9..9, and one more place for a damaged digit.
constexpr int kSmallNumbers = 20;
// The value must lie in -9..9: -9 goes to place 0, 0 to place 9, 9 to place 18, and a damaged
// digit to place 19. tallies() turns the place back into the number.
size_t smallIndex(const std::optional<int64_t>& n) {
    return n ? size_t(*n + 9) : size_t(kSmallNumbers - 1);
}

// Gathers the figures of one dog's offspring record by record.
class Accumulator {
public:
    explicit Accumulator(ProgenyFigures& f) : f_(f) {}

    // One offspring; returns its slot for its trials and shows. `group`: its mate, or the
    // offspring it descends through.
    size_t addOffspring(const DogInfo& d, int64_t group) {
        ++f_.offspring;
        if (d.sex == Sex::Male)
            ++f_.males;
        else if (d.sex == Sex::Female)
            ++f_.females;
        else
            ++f_.sexUnknown;
        if (d.registered) ++f_.registered;
        countYear(birthYears_, yearOf(d.born));
        // An invalid birth date is stored as 0, so all undated offspring of the same two parents
        // count as one litter.
        litters_.push_back({d.father, d.mother, codec::isValidDay(d.born) ? d.born : 0, group});
        OffspringState s;
        s.group = group;
        state_.push_back(s);
        return state_.size() - 1;
    }

    void addTrial(size_t slot, const uint8_t* rec) {
        OffspringState& s = state_[slot];
        ++f_.trials;
        ++s.trials;
        const Degree d = degreeOf(field::getBytes(kIspStepen, rec));
        ++f_.awarded[size_t(d)];
        if (d < s.best) s.best = d;
        const auto total = number(kIspSumma, rec);
        if (total) {
            f_.total.add(*total);
            f_.bestTotal = std::max(f_.bestTotal, *total);
            s.bestTotal = std::max(s.bestTotal, *total);
        } else {
            // The trial itself still counts, for the offspring and for its year; only the means
            // and the best total leave it out.
            ++f_.totalsUnknown;
        }
        // The element marks lie one after another from ISP:R1, all of the same width, so mark e
        // starts e widths further on. A damaged mark is left out of its own mean and does not
        // touch the others.
        for (int e = 0; e < kElements; ++e) {
            bool valid = true;
            const int64_t v = codec::getDecimal(rec + kIspR1.offset + size_t(e) * kIspR1.width,
                                                kIspR1.width, &valid);
            if (valid) f_.elements[size_t(e)].add(v);
        }
        // Trials without a valid date are gathered under year 0 instead of being dropped, so the
        // years' trials add up to the total number of trials.
        const int year = yearOf(codec::getLong(rec + kIspDate.offset));
        auto it = std::find_if(f_.trialYears.begin(), f_.trialYears.end(),
                               [year](const YearTrials& y) { return y.year == year; });
        if (it == f_.trialYears.end()) {
            f_.trialYears.push_back({year, 0, {}});
            // Adding an entry may move the vector's storage, so the iterator is taken afresh.
            it = f_.trialYears.end() - 1;
        }
        ++it->trials;
        if (total) it->total.add(*total);
    }

    void addShow(size_t slot, const uint8_t* rec) {
        OffspringState& s = state_[slot];
        ++f_.shows;
        ++s.shows;
        // A damaged number is counted too, in the last place, so the grades add up to the number
        // of shows, and so do the classes.
        ++grades_[smallIndex(number(kVysOcenka, rec))];
        ++classes_[smallIndex(number(kVysKlass, rec))];
        if (const auto p = number(kVysKocen, rec)) {
            f_.points.add(*p);
            s.bestPoints = std::max(s.bestPoints, *p);
        }
    }

    // The figures complete: the offspring tried and shown, the litters, the years, the
    // grades' and classes' names.
    void finish(LookupNames& names) {
        for (const OffspringState& s : state_) {
            if (s.trials) {
                ++f_.tried;
                ++f_.bestDegree[size_t(s.best)];
            }
            if (s.shows) ++f_.shown;
        }
        // Sorting brings littermates side by side, which unique needs to drop the repeats. Three
        // pups of father 5 and mother 8 born on one day and two born on a later day leave two
        // entries, so two litters.
        std::sort(litters_.begin(), litters_.end());
        litters_.erase(std::unique(litters_.begin(), litters_.end(), sameLitter), litters_.end());
        f_.litters = litters_.size();
        std::sort(birthYears_.begin(), birthYears_.end());
        f_.birthYears = birthYears_;
        std::sort(f_.trialYears.begin(), f_.trialYears.end(),
                  [](const YearTrials& a, const YearTrials& b) { return a.year < b.year; });
        f_.grades = tallies(grades_, [&](int64_t n) { return names.grade(n); });
        f_.classes = tallies(classes_, [&](int64_t n) { return names.klass(n); });
    }

    const std::vector<OffspringState>& state() const { return state_; }

    // The groups (mates, or offspring through whom), in the order of their numbers, with
    // litters counted within each.
    std::vector<GroupFigures> groups() const {
        // Keyed by group number, which gives the order of the result. Litters and totals come only
        // from offspring already in state_, so the two loops further down find their group present
        // and add no new one.
        std::map<int64_t, GroupFigures> by;
        for (const OffspringState& s : state_) {
            GroupFigures& g = by[s.group];
            g.id = s.group;
            ++g.offspring;
            if (s.trials) {
                ++g.tried;
                ++g.bestDegree[size_t(s.best)];
            }
        }
        // Each litter (distinct after finish()) carries its group; the totals are those of
        // the group's trials.
        for (const Litter& l : litters_)
            ++by[l.group].litters;
        for (const auto& [group, total] : groupTotals_)
            by[group].total = total;
        std::vector<GroupFigures> out;
        for (auto& [id, g] : by)
            out.push_back(std::move(g));
        return out;
    }

    // Keeps the totals of each group's trials (for groups()).
    void noteGroupTotal(size_t slot, const uint8_t* rec) {
        if (const auto total = number(kIspSumma, rec)) groupTotals_[state_[slot].group].add(*total);
    }

private:
    // The group comes last in the order, so entries that differ only by group still end up next to
    // each other for sameLitter, which ignores it.
    struct Litter {
        int64_t father, mother;
        int32_t born;
        int64_t group;
        bool operator<(const Litter& o) const {
            return std::tie(father, mother, born, group) <
                   std::tie(o.father, o.mother, o.born, o.group);
        }
    };
    static bool sameLitter(const Litter& a, const Litter& b) {
        return a.father == b.father && a.mother == b.mother && a.born == b.born;
    }

    static void countYear(std::vector<std::pair<int, uint64_t>>& years, int year) {
        for (auto& y : years)
            if (y.first == year) {
                ++y.second;
                return;
            }
        years.push_back({year, 1});
    }

    // Turns the counts by place into a list: the numbers that have a text, from -9 up, then one
    // entry for none and one for unknown, each only when it counted something. Number 0 without a
    // text means no grade was given; any other number without a text joins the damaged ones. With
    // 4 at place 9, 2 at place 14 and 1 at place 19, and a text for 5 only, the list is 5 with 2,
    // none with 4, unknown with 1.
    template <class Name>
    static std::vector<Tally> tallies(const std::array<uint64_t, kSmallNumbers>& counts,
                                      Name name) {
        std::vector<Tally> named;
        Tally none{Tally::None, 0, {}, 0}, unknown{Tally::Unknown, 0, {}, 0};
        for (size_t i = 0; i < counts.size(); ++i) {
            if (!counts[i]) continue;
            if (i == size_t(kSmallNumbers - 1)) {
                unknown.count += counts[i];
                continue;
            }
            const int64_t n = int64_t(i) - 9;
            if (const std::string* text = name(n))
                named.push_back({Tally::Named, n, *text, counts[i]});
            else if (n == 0)
                none.count += counts[i];
            else
                unknown.count += counts[i];
        }
        if (none.count) named.push_back(none);
        if (unknown.count) named.push_back(unknown);
        return named;
    }

    // The figures belong to the caller: they must outlive the accumulator and must not move in
    // memory while it is still fed or finished.
    ProgenyFigures& f_;
    std::vector<OffspringState> state_;
    std::vector<Litter> litters_;
    std::vector<std::pair<int, uint64_t>> birthYears_;
    std::array<uint64_t, kSmallNumbers> grades_{}, classes_{};
    std::map<int64_t, Mean> groupTotals_;
};

// Reads every record of `cursor` (set up by the caller) and hands the matching ones to
// `take`. kOk at the end, or the error that stopped the reading.
template <class Rec, class Take> int readAllOf(KeyCursor& cursor, Take take) {
    // One buffer serves all records, so take must copy whatever it wants to keep.
    Rec rec;
    int rc;
    while ((rc = cursor.next(rec.bytes())) == kOk)
        take(rec);
    // Running out of records is how a complete reading ends; any other code is a real error.
    return rc == kRecordNotAvailable ? kOk : rc;
}

// The trials and shows of the dog numbered `id` into slot `slot`.
int readResults(const ProgenyFiles& files, Accumulator& acc, size_t slot, int64_t id,
                std::unique_ptr<KeyCursor>& trials, std::unique_ptr<KeyCursor>& shows,
                bool detail) {
    // A file that is not given is skipped without an error and adds nothing. The cursors belong to
    // the caller, are made at the first use and then serve all further offspring, each time with a
    // new range.
    if (files.trials) {
        if (!trials)
            trials = std::make_unique<KeyCursor>(*files.trials, keyOf("ISP:KEY_NSOB").index);
        IspytRec key;
        key.setNsob(id);
        // Limits the cursor to this dog's number. As with the other cursors here, the range is set
        // first, then the start, then records are read.
        trials->setRange(key.bytes(), 1);
        trials->setStart();
        const int rc = readAllOf<IspytRec>(*trials, [&](const IspytRec& r) {
            // The record's own number decides: one with a damaged digit gives nullopt, which
            // equals no id, and is passed over.
            if (number(kIspNsob, r.data()) != id) return;
            acc.addTrial(slot, r.data());
            // The totals by group are needed only for groups(), which runs only when detail is
            // asked for.
            if (detail) acc.noteGroupTotal(slot, r.data());
        });
        if (rc != kOk) {
            files.failed = files.trials;
            return rc;
        }
    }
    if (files.shows) {
        if (!shows) shows = std::make_unique<KeyCursor>(*files.shows, keyOf("VYS:KEY_NSOB").index);
        VystavRec key;
        key.setNsob(id);
        shows->setRange(key.bytes(), 1);
        shows->setStart();
        const int rc = readAllOf<VystavRec>(*shows, [&](const VystavRec& r) {
            if (number(kVysNsob, r.data()) == id) acc.addShow(slot, r.data());
        });
        if (rc != kOk) {
            files.failed = files.shows;
            return rc;
        }
    }
    return kOk;
}

// The dogs of `breed` whose `parentField` is `parent`, in the order of DOG:KEY_DATAR, through
// the store's index on that parent; each handed to `take` with its record's position.
template <class Take>
int childrenOf(StoreFile& dogs, int64_t breed, const FieldDef& parentField, int parentFieldIndex,
               int64_t parent, Take take) {
    KeyCursor c(dogs, keyOf("DOG:KEY_DATAR").index);
    DogRec range;
    range.setPoroda(breed);
    c.setRange(range.bytes(), 1);
    // The hint names the parent's value to look for. The two checks in the loop still test each
    // record, so what reaches take is right whatever records the cursor returns.
    c.setEqualHint(parentFieldIndex, parent);
    c.setStart();
    DogRec rec;
    int rc;
    while ((rc = c.next(rec.bytes())) == kOk) {
        if (number(parentField, rec.data()) != parent) continue;
        if (field::getNumber(kDogBreed, rec.data()) != breed) continue;
        take(rec, c.position());
    }
    return rc == kRecordNotAvailable ? kOk : rc;
}

// The DOG:NAME of the dog numbered `id`, nullopt when none is on file.
std::optional<std::string> dogName(StoreFile& dogs, int64_t id) {
    if (id == 0) return std::nullopt;
    DogRec r;
    r.setId(id);
    // A number too large for the field does not read back as itself; without this test the fetch
    // could find a different dog.
    if (r.id() != id || dogs.fetch(keyOf("DOG:KEY_ID").index, r.bytes()) != kOk)
        return std::nullopt;
    return r.name();
}

} // namespace

// Anything but the male word, even a blank or damaged text, makes a dam. sexOf keeps such texts
// apart as Unknown, so a dog can have the role of a dam while its sex is unknown.
Role roleOf(std::string_view pol) {
    return codec::rtrim(pol) == kMale ? Role::Sire : Role::Dam;
}

Sex sexOf(std::string_view pol) {
    const std::string_view p = codec::rtrim(pol);
    return p == kMale ? Sex::Male : p == kFemale ? Sex::Female : Sex::Unknown;
}

// Reads the degree at the start of the text and lets words follow it. It may be one digit from 1
// to 3 or a run of up to three letters I, Latin or Cyrillic. A blank text means no degree; a text
// that does not begin with a readable degree is Unknown.
Degree degreeOf(std::string_view stepen) {
    size_t b = 0, e = stepen.size();
    while (b < e && stepen[b] == ' ')
        ++b;
    while (e > b && stepen[e - 1] == ' ')
        --e;
    if (b == e) return Degree::None;
    const std::string t = codec::foldText(stepen.substr(b, e - b));
    // Latin I, or the Cyrillic І (0xB2, its small letter folds onto it).
    auto isI = [](char c) { return c == 'I' || uint8_t(c) == 0xB2; };
    auto isNumeral = [&](char c) {
        return isI(c) || c == 'V' || c == 'X' || (c >= '0' && c <= '9');
    };
    size_t n = 0;
    int degree = 0;
    if (t[0] >= '1' && t[0] <= '3') {
        degree = t[0] - '0';
        n = 1;
    } else {
        while (n < t.size() && isI(t[n]))
            ++n;
        degree = int(n);
    }
    if (degree < 1 || degree > 3 || (n < t.size() && isNumeral(t[n]))) return Degree::Unknown;
    return Degree(degree - 1);
}

std::string_view degreeKey(Degree d) {
    switch (d) {
    case Degree::I:
        return "I";
    case Degree::II:
        return "II";
    case Degree::III:
        return "III";
    case Degree::Unknown:
        return "unknown";
    case Degree::None:
        break;
    }
    return "none";
}

// Finds the dog, collects its children of the same breed, replaces them by the grandchildren if
// asked, then reads the results of each. After an error out may be partly filled and should not be
// used.
int progenyOf(const ProgenyFiles& files, int64_t id, ProgenyFigures& out,
              const ProgenyOptions& options) {
    out = ProgenyFigures();
    files.failed = nullptr;
    StoreFile& dogs = *files.dogs;
    DogRec self;
    self.setId(id);
    // 0 numbers nobody, and an id that does not read back from the field is too large for it;
    // neither can be on file.
    if (id == 0 || self.id() != id) return kRecordNotFound;
    if (const int rc = dogs.fetch(keyOf("DOG:KEY_ID").index, self.bytes()); rc != kOk) {
        // A dog that is not there is an answer, not a failure of the file, so failed stays null
        // for it.
        if (rc != kRecordNotFound) files.failed = &dogs;
        return rc;
    }
    out.id = id;
    out.name = self.name();
    out.breed = self.poroda();
    // The role given in the options wins over the dog's own sex text; it decides whether children
    // are looked for by father or by mother.
    out.role = options.role.value_or(roleOf(self.polBytes()));
    // For grandchildren the group is the child they descend through, not a mate, so a choice of
    // mate does not apply.
    out.mate = options.grandchildren ? std::nullopt : options.mate;
    out.grandchildren = options.grandchildren;

    const bool sire = out.role == Role::Sire;
    const FieldRef parentField = sire ? fieldOf("DOG:FATHER_") : fieldOf("DOG:MOTHER_");

    // The dogs whose figures these are, with the group each belongs to, in the order found.
    struct Subject {
        DogInfo info;
        std::string name;
        int64_t group;
    };
    std::vector<Subject> subjects;
    // The name is copied out of the record and the view in info cleared, because the cursor's next
    // read overwrites the buffer it points into.
    auto keep = [&](const DogRec& r, int64_t group) {
        Subject s{dogInfo(r.data()), std::string(codec::rtrim(r.nameBytes())), group};
        s.info.name = {};
        subjects.push_back(std::move(s));
    };
    int rc = childrenOf(dogs, out.breed, parentField.def(), parentField.index, id,
                        [&](const DogRec& r, const Position&) {
                            const DogInfo d = dogInfo(r.data());
                            const int64_t mate = sire ? d.mother : d.father;
                            // An offspring whose other parent is unknown or damaged has mate 0, so
                            // choosing mate 0 selects exactly those.
                            if (out.mate && mate != *out.mate) return;
                            keep(r, mate);
                        });
    if (rc != kOk) {
        files.failed = &dogs;
        return rc;
    }

    if (options.grandchildren) {
        std::vector<Subject> children = std::move(subjects);
        subjects.clear();
        std::unordered_set<std::string> seen; // positions: a dog found through both parents
        for (const Subject& c : children) {
            if (!hasResults(c.info)) continue; // a dog numbered 0 is nobody's parent
            // Both parent fields are searched, so a child counts as a parent whatever its own sex
            // text says.
            for (const FieldRef f : {fieldOf("DOG:FATHER_"), fieldOf("DOG:MOTHER_")}) {
                rc = childrenOf(dogs, out.breed, f.def(), f.index, c.info.id,
                                [&](const DogRec& r, const Position& pos) {
                                    // A dog whose father and mother are both children of the
                                    // subject turns up twice. It is kept once, under the child
                                    // whose search found it first.
                                    if (seen.insert(pos.bytes.substr(0, 8)).second)
                                        keep(r, c.info.id);
                                });
                if (rc != kOk) {
                    files.failed = &dogs;
                    return rc;
                }
            }
        }
    }

    Accumulator acc(out);
    std::unique_ptr<KeyCursor> trials, shows;
    for (const Subject& s : subjects) {
        // Each subject gets a slot, also one without a usable number, before the test that skips
        // its results. That keeps slot i equal to subject i, on which the detail lines below
        // depend.
        const size_t slot = acc.addOffspring(s.info, s.group);
        if (!hasResults(s.info)) continue;
        rc = readResults(files, acc, slot, s.info.id, trials, shows, options.detail);
        if (rc != kOk) return rc;
    }
    LookupNames names(files.grades, files.classes);
    acc.finish(names);

    if (options.detail) {
        // Must follow finish(), which has made the litters distinct.
        out.groups = acc.groups();
        for (GroupFigures& g : out.groups) {
            const auto name = dogName(dogs, g.id);
            // A group number may be 0 or name a dog that is not on file; the group stays in the
            // list, marked as not known and with an empty name.
            g.known = name.has_value();
            g.name = name.value_or(std::string());
        }
        for (size_t i = 0; i < subjects.size(); ++i) {
            const Subject& s = subjects[i];
            const OffspringState& st = acc.state()[i];
            OffspringLine l;
            l.id = s.info.id;
            l.name = codec::cp1251ToUtf8(s.name);
            l.sex = s.info.sex;
            l.born = s.info.born;
            l.registered = s.info.registered;
            l.groupId = s.group;
            l.trials = st.trials;
            l.best = st.best;
            l.bestTotal = st.bestTotal;
            l.shows = st.shows;
            l.bestPoints = st.bestPoints;
            out.lines.push_back(std::move(l));
        }
    }
    return kOk;
}

// Makes three passes over the breed's dogs held in memory: find the possible parents, count their
// offspring, and give slots to the offspring of those with enough. Trials and shows are then
// handed out by dog number in one reading of each file. On an error out is left empty, as it is
// filled only at the end.
int rankBreed(const ProgenyFiles& files, int64_t breed, Role role, uint64_t minOffspring,
              std::vector<ProgenyFigures>& out) {
    out.clear();
    files.failed = nullptr;
    // A minimum of 0 acts as 1, so a dog without offspring is not listed.
    minOffspring = std::max<uint64_t>(minOffspring, 1);
    StoreFile& dogs = *files.dogs;

    // The breed's dogs, read once in the store's order.
    std::vector<DogInfo> breedDogs;
    std::string names; // the numbered dogs' names, raw, one after another
    // Start and length of each dog's name within names; entry i belongs to breedDogs[i], so both
    // must grow together.
    std::vector<std::pair<uint32_t, uint8_t>> nameAt;
    {
        KeyCursor c(dogs, keyOf("DOG:KEY_PORODA").index);
        DogRec range;
        range.setPoroda(breed);
        c.setRange(range.bytes(), 1);
        c.setStart();
        DogRec rec;
        int rc;
        while ((rc = c.next(rec.bytes())) == kOk) {
            if (field::getNumber(kDogBreed, rec.data()) != breed) continue;
            DogInfo d = dogInfo(rec.data());
            nameAt.push_back({uint32_t(names.size()), uint8_t(d.name.size())});
            names.append(d.name);
            d.name = {};
            breedDogs.push_back(d);
        }
        if (rc != kRecordNotAvailable) {
            files.failed = &dogs;
            return rc;
        }
    }

    // The parents on offer: numbered dogs of the breed of the role asked for.
    std::vector<int32_t> candidateOf(size_t(2 * kMaxId + 1), -1);
    // Shifts a number so that negative ones can index the tables too: -99999 goes to 0, 0 to 99999
    // and 99999 to 199998, the last place. Test with inRange first, which also refuses 0, the
    // number of nobody.
    auto at = [](int64_t n) { return size_t(n + kMaxId); };
    auto inRange = [](int64_t n) { return n != 0 && n >= -kMaxId && n <= kMaxId; };
    std::vector<size_t> candidates; // indexes into breedDogs
    for (size_t i = 0; i < breedDogs.size(); ++i) {
        const DogInfo& d = breedDogs[i];
        // When several dogs carry the same number, the first one read stands for it, so a parent
        // appears in the ranking once.
        if (!hasResults(d) || !inRange(d.id) || d.role != role || candidateOf[at(d.id)] >= 0)
            continue;
        candidateOf[at(d.id)] = int32_t(candidates.size());
        candidates.push_back(i);
    }
    auto parentOf = [&](const DogInfo& d) { return role == Role::Sire ? d.father : d.mother; };
    auto candidateFor = [&](const DogInfo& d) -> int32_t {
        const int64_t p = parentOf(d);
        return inRange(p) ? candidateOf[at(p)] : -1;
    };
    // Counting comes before any accumulator is made, so parents below the minimum cost no more
    // than a counter.
    std::vector<uint64_t> count(candidates.size(), 0);
    for (const DogInfo& d : breedDogs)
        if (const int32_t c = candidateFor(d); c >= 0) ++count[size_t(c)];

    // One accumulator for each parent with offspring enough, fed in the store's order.
    std::vector<int32_t> accOf(candidates.size(), -1);
    // Filled completely before the accumulators are made: each of them holds a reference to its
    // element, and later growth would leave those references dangling.
    std::vector<ProgenyFigures> figures;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (count[c] >= minOffspring) {
            accOf[c] = int32_t(figures.size());
            figures.emplace_back();
        }
    std::vector<Accumulator> accs;
    accs.reserve(figures.size());
    for (ProgenyFigures& f : figures)
        accs.emplace_back(f);
    // Where the trials and shows of each numbered offspring go.
    struct Slot {
        int32_t acc = -1;
        uint32_t slot = 0;
    };
    // One place for each number is enough, because an offspring has just one parent of the role
    // asked for. This table is apart from candidateOf, as a dog can be an offspring and a parent
    // at once.
    std::vector<Slot> slotOf(size_t(2 * kMaxId + 1));
    for (const DogInfo& d : breedDogs) {
        const int32_t c = candidateFor(d);
        if (c < 0 || accOf[size_t(c)] < 0) continue;
        const int32_t a = accOf[size_t(c)];
        // The group is the other parent, as in progenyOf without grandchildren.
        const size_t slot =
            accs[size_t(a)].addOffspring(d, role == Role::Sire ? d.mother : d.father);
        // Each offspring is counted, but only the first one with a given number receives the
        // trials and shows, so that no record is counted twice.
        if (hasResults(d) && inRange(d.id) && slotOf[at(d.id)].acc < 0)
            slotOf[at(d.id)] = {a, uint32_t(slot)};
    }

    // Trials and shows, each file read once.
    auto resultsOf = [&](StoreFile* file, const FieldDef& nsob, bool trials) -> int {
        if (!file) return kOk;
        files.failed = file; // cleared below when the reading ends well
        return file->readAll([&](std::span<const uint8_t> rec) {
            const auto n = number(nsob, rec.data());
            if (!n || !inRange(*n)) return true;
            const Slot s = slotOf[at(*n)];
            // The record's dog is not an offspring of any ranked parent, or is not of this breed;
            // the reading goes on.
            if (s.acc < 0) return true;
            if (trials)
                accs[size_t(s.acc)].addTrial(s.slot, rec.data());
            else
                accs[size_t(s.acc)].addShow(s.slot, rec.data());
            return true;
        });
    };
    if (const int rc = resultsOf(files.trials, kIspNsob, true); rc != kOk) return rc;
    if (const int rc = resultsOf(files.shows, kVysNsob, false); rc != kOk) return rc;
    files.failed = nullptr;

    // Shared by all parents, so a grade or class number is looked up once for the whole ranking.
    LookupNames lookup(files.grades, files.classes);
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (accOf[c] < 0) continue;
        const size_t i = candidates[c];
        ProgenyFigures& f = figures[size_t(accOf[c])];
        // Accumulator and figures are matched by position, so every finish() has to be done before
        // the sort below moves the figures to other places.
        accs[size_t(accOf[c])].finish(lookup);
        f.id = breedDogs[i].id;
        f.name =
            codec::cp1251ToUtf8(std::string_view(names).substr(nameAt[i].first, nameAt[i].second));
        f.role = role;
        f.breed = breed;
    }
    std::sort(figures.begin(), figures.end(),
              [](const ProgenyFigures& a, const ProgenyFigures& b) { return a.id < b.id; });
    out = std::move(figures);
    return kOk;
}

// ---- figures by name -------------------------------------------------------------------

namespace {

using Value = std::optional<double>;

// Without any value there is no mean; nullopt keeps that apart from a mean of 0.
Value meanOf(const Mean& m) {
    if (m.empty()) return std::nullopt;
    return m.value();
}

// Of the two flags in a field, the first marks a share and the second a mean, as the entries in
// makeFields set them; a plain count has neither.
FigureField count(std::string_view key, std::string_view title, uint64_t ProgenyFigures::*m) {
    return {key, title, false, false,
            [m](const ProgenyFigures& f) -> Value { return double(f.*m); }};
}

// The number of offspring whose best degree is d, or their share. Without offspring tried the
// number is 0 but the share has no value, so such a parent sorts last instead of among the real
// zeros.
FigureField degree(std::string_view key, std::string_view title, Degree d, bool share) {
    return {key, title, share, false, [d, share](const ProgenyFigures& f) -> Value {
                if (!share) return double(f.bestDegree[size_t(d)]);
                if (!f.tried) return std::nullopt;
                return f.degreeShare(d);
            }};
}

// Built when the program starts, so figureFields() must not be called while another source file's
// static objects are being initialised: these strings may not exist yet.
const std::string kElementKeys[kElements] = {
    "mean_r1", "mean_r2", "mean_r3",  "mean_r4",  "mean_r5",  "mean_r6", "mean_r7",
    "mean_r8", "mean_r9", "mean_r10", "mean_r11", "mean_r12", "mean_r13"};
const std::string kElementTitles[kElements] = {"Ср. 1",  "Ср. 2",  "Ср. 3", "Ср. 4", "Ср. 5",
                                               "Ср. 6",  "Ср. 7",  "Ср. 8", "Ср. 9", "Ср. 10",
                                               "Ср. 11", "Ср. 12", "Ср. 13"};

std::vector<FigureField> makeFields() {
    std::vector<FigureField> v = {
        count("offspring", "Потомков", &ProgenyFigures::offspring),
        count("litters", "Помётов", &ProgenyFigures::litters),
        count("males", "Кобелей", &ProgenyFigures::males),
        count("females", "Сук", &ProgenyFigures::females),
        count("registered", "Зарегистр.", &ProgenyFigures::registered),
        count("tried", "Испытано", &ProgenyFigures::tried),
        {"tried_share", "Испытано, %", true, false,
         [](const ProgenyFigures& f) -> Value {
             if (!f.offspring) return std::nullopt;
             return f.triedShare();
         }},
        count("trials", "Испытаний", &ProgenyFigures::trials),
        degree("dip1", "Дипл. I", Degree::I, false),
        degree("dip2", "Дипл. II", Degree::II, false),
        degree("dip3", "Дипл. III", Degree::III, false),
        degree("nodip", "Без дипл.", Degree::None, false),
        degree("dip_unknown", "Дипл. ?", Degree::Unknown, false),
        {"diploma_share", "С дипломом, %", true, false,
         [](const ProgenyFigures& f) -> Value {
             // The share is a fraction, not a percentage, although the title has a percent sign: 3
             // of 12 tried gives 0.25.
             if (!f.tried) return std::nullopt;
             return double(f.diplomaed()) / double(f.tried);
         }},
        degree("dip1_share", "Дипл. I, %", Degree::I, true),
        degree("dip2_share", "Дипл. II, %", Degree::II, true),
        degree("dip3_share", "Дипл. III, %", Degree::III, true),
        degree("nodip_share", "Без дипл., %", Degree::None, true),
        {"mean_total", "Ср. сумма", false, true,
         [](const ProgenyFigures& f) { return meanOf(f.total); }},
        {"best_total", "Лучшая сумма", false, false,
         [](const ProgenyFigures& f) -> Value {
             // A negative best total means that no valid total was read.
             if (f.bestTotal < 0) return std::nullopt;
             return double(f.bestTotal);
         }},
    };
    // The lambda captures e by value, so each field keeps its own element after the loop has
    // ended.
    for (int e = 0; e < kElements; ++e)
        v.push_back({kElementKeys[e], kElementTitles[e], false, true,
                     [e](const ProgenyFigures& f) { return meanOf(f.elements[size_t(e)]); }});
    v.push_back(count("shown", "На выставках", &ProgenyFigures::shown));
    v.push_back(
        {"shown_share", "На выставках, %", true, false, [](const ProgenyFigures& f) -> Value {
             if (!f.offspring) return std::nullopt;
             return f.shownShare();
         }});
    v.push_back(count("shows", "Выставок", &ProgenyFigures::shows));
    v.push_back({"mean_points", "Ср. балл", false, true,
                 [](const ProgenyFigures& f) { return meanOf(f.points); }});
    return v;
}

// Number 0 finds the entry for no grade, or a named 0 if the lookup has a text for it. The unknown
// entry carries number 0 as well and has to be passed over, or damaged numbers would be taken for
// 0.
uint64_t tallyCount(const std::vector<Tally>& tallies, int64_t number) {
    for (const Tally& t : tallies)
        if (t.kind != Tally::Unknown && t.number == number) return t.count;
    return 0;
}

} // namespace

const std::vector<FigureField>& figureFields() {
    // Made at the first call and kept until the program ends, so the reference may be held.
    static const std::vector<FigureField> fields = makeFields();
    return fields;
}

uint64_t gradeCount(const ProgenyFigures& f, int64_t number) {
    return tallyCount(f.grades, number);
}
uint64_t classCount(const ProgenyFigures& f, int64_t number) {
    return tallyCount(f.classes, number);
}

// Takes the fixed keys first, then "grade:" or "class:" followed by a number, for which the field
// is made on the spot. That is why a copy is returned and not a reference.
std::optional<FigureField> figureField(std::string_view key) {
    for (const FigureField& f : figureFields())
        if (f.key == key) return f;
    for (const bool grade : {true, false}) {
        const std::string_view prefix = grade ? "grade:" : "class:";
        if (!key.starts_with(prefix)) continue;
        const std::string_view digits = key.substr(prefix.size());
        int64_t n = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // The whole rest of the key must be a number from -9 to 9, the range a grade or class can
        // have. "grade:5" and "class:-2" pass; "grade:", "grade:5x" and "grade:12" give nullopt.
        if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
            n < -9 || n > 9)
            return std::nullopt;
        FigureField f;
        f.key = key;
        f.title = grade ? "Оценка" : "Класс";
        f.value = [grade, n](const ProgenyFigures& p) -> Value {
            return double(grade ? gradeCount(p, n) : classCount(p, n));
        };
        return f;
    }
    return std::nullopt;
}

// Entries without a value come last in both directions, and equal values go by rising id whatever
// the direction. Values 70, none and 80 become 80, 70, none when descending and 70, 80, none when
// ascending.
void sortRanking(std::vector<ProgenyFigures>& ranking, const FigureField& field, bool ascending) {
    // Each value is worked out once and sorted together with its index, so the large figures are
    // moved only once at the end.
    std::vector<std::pair<Value, size_t>> keys;
    keys.reserve(ranking.size());
    for (size_t i = 0; i < ranking.size(); ++i)
        keys.push_back({field.value(ranking[i]), i});
    using Key = std::pair<Value, size_t>;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        const Value& x = a.first;
        const Value& y = b.first;
        if (x.has_value() != y.has_value()) return x.has_value();
        if (x && *x != *y) return ascending ? *x < *y : *x > *y;
        // The ids are read from ranking during the sort, so the figures may be moved out only
        // after it.
        return ranking[a.second].id < ranking[b.second].id;
    });
    std::vector<ProgenyFigures> sorted;
    sorted.reserve(ranking.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(ranking[k.second]));
    ranking = std::move(sorted);
}

} // namespace tarvel::analysis
