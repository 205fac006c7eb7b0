// Progeny evaluation: what the offspring of a sire or a dam did in field trials and at shows.
//
// The offspring of a dog are counted as the list "Потомки" finds them: the dogs of the dog's own
// breed whose DOG:FATHER_ (the dog is a sire: its DOG:POL is "КОБЕЛЬ") or DOG:MOTHER_ (any
// other sex text: a dam) is its number. A parent number with a damaged digit names nobody, and
// a dog numbered 0 is nobody's parent and has no trials or shows of its own. Trials are the
// ISPYT records of an offspring (by ISP:NSOB), shows its VYSTAV records (by VYS:NSOB). The
// stored total ISP:SUMMA is the total, as the trial list shows it: it is never recomputed
// from the thirteen elements. Values that lead nowhere (a grade or class number without its
// record, a damaged digit, a date that is no valid day number) are counted as unknown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel {
class StoreFile;
}

namespace tarvel::analysis {

// Sire or dam: how a dog's offspring are found.
enum class Role : uint8_t { Sire, Dam };
// The role the list "Потомки" gives a dog by its DOG:POL (raw Windows-1251): a sire for
// "КОБЕЛЬ" exactly (trailing blanks ignored), else a dam.
Role roleOf(std::string_view polBytes);

// The sex words of the dog list: "КОБЕЛЬ" and "СУКА" exactly (trailing blanks ignored); any
// other text is an unknown sex.
enum class Sex : uint8_t { Male, Female, Unknown };
Sex sexOf(std::string_view polBytes);

// The degree of a field diploma (ISP:STEPEN), best first. "I", "II", "III" (Latin or the
// Cyrillic І) or "1", "2", "3", alone or followed by anything but one more numeral ("I ст.",
// "II степени", "3-й"); a blank field is no diploma; any other text is an unknown degree.
enum class Degree : uint8_t { I, II, III, Unknown, None };
constexpr int kDegrees = 5;
Degree degreeOf(std::string_view stepenBytes);

constexpr int kElements = 13; // ISP:R1 .. ISP:R13

// A mean of whole numbers; empty when nothing was added.
struct Mean {
    int64_t sum = 0;
    uint64_t count = 0;
    void add(int64_t v) {
        sum += v;
        ++count;
    }
    bool empty() const { return count == 0; }
    // REQUIRES: !empty().
    double value() const { return double(sum) / double(count); }
    friend bool operator==(const Mean&, const Mean&) = default;
};

// How often one grade (OCENKA) or class (KLASS) was given at shows. `number` is the grade's or
// class's number as stored; `name` its record's text (UTF-8, without trailing blanks).
struct Tally {
    enum Kind : uint8_t {
        Named,   // a number with its record
        None,    // 0 without a record: nothing given
        Unknown, // a number without a record, or a damaged digit
    };
    Kind kind = Named;
    int64_t number = 0; // Named and None
    std::string name;   // Named
    uint64_t count = 0;
    friend bool operator==(const Tally&, const Tally&) = default;
};

// The trials of one calendar year (0: the trial's date is no valid day number).
struct YearTrials {
    int year = 0;
    uint64_t trials = 0;
    Mean total;
    friend bool operator==(const YearTrials&, const YearTrials&) = default;
};

// The dogs of one group of the offspring: those of one mate (or, for grandchildren, those of
// one of the dog's offspring, through whom they descend).
struct GroupFigures {
    int64_t id = 0;    // the mate's (or the offspring's) number; 0 for an unknown mate
    bool known = true; // the number names a dog on file
    std::string name;  // that dog's DOG:NAME (UTF-8), blank when it is not on file
    uint64_t offspring = 0, litters = 0, tried = 0;
    std::array<uint64_t, kDegrees> bestDegree{};
    Mean total;
    friend bool operator==(const GroupFigures&, const GroupFigures&) = default;
};

// One offspring and its own results.
struct OffspringLine {
    int64_t id = 0;
    std::string name; // UTF-8
    Sex sex = Sex::Unknown;
    int32_t born = 0; // DOG:DATA_ROD as stored
    bool registered = false;
    int64_t groupId = 0; // the mate (grandchildren: the offspring through whom)
    uint32_t trials = 0;
    Degree best = Degree::None; // the best degree of its trials (None without trials)
    int64_t bestTotal = -1;     // the best stored total, -1 when none is known
    uint32_t shows = 0;
    int64_t bestPoints = -1; // the best VYS:KOCEN, -1 when none is known
    friend bool operator==(const OffspringLine&, const OffspringLine&) = default;
};

// The figures of a sire's or a dam's offspring.
struct ProgenyFigures {
    // Whose offspring.
    int64_t id = 0;
    std::string name; // UTF-8
    Role role = Role::Sire;
    int64_t breed = 0;
    std::optional<int64_t> mate; // only the offspring of this mate (a mating)
    bool grandchildren = false;  // the figures are those of the grandchildren

    // Offspring.
    uint64_t offspring = 0, males = 0, females = 0, sexUnknown = 0, registered = 0;
    // Distinct litters: sire, dam and birth date together; an unknown parent or date is a
    // value of its own.
    uint64_t litters = 0;
    // Offspring by year of birth, ascending; year 0: the date is no valid day number.
    std::vector<std::pair<int, uint64_t>> birthYears;

    // Field trials.
    uint64_t tried = 0;                          // offspring with at least one trial
    uint64_t trials = 0;                         // their trials
    std::array<uint64_t, kDegrees> bestDegree{}; // offspring by their best degree (sum: tried)
    std::array<uint64_t, kDegrees> awarded{};    // trials by degree (sum: trials)
    Mean total;                                  // of the stored totals that are readable
    int64_t bestTotal = -1;                      // -1 when no total is readable
    uint64_t totalsUnknown = 0;                  // trials whose total has a damaged digit
    std::array<Mean, kElements> elements;        // each element's readable scores
    std::vector<YearTrials> trialYears;          // by year of the trial, ascending

    // Shows.
    uint64_t shown = 0; // offspring with at least one show
    uint64_t shows = 0;
    std::vector<Tally> grades, classes; // Named by number, then None, then Unknown
    Mean points;                        // VYS:KOCEN that are readable

    // Detail (the figures of one dog; not kept in a ranking).
    std::vector<GroupFigures> groups; // by mate, or by offspring for grandchildren
    std::vector<OffspringLine> lines; // in the order of DOG:KEY_DATAR

    double triedShare() const { return offspring ? double(tried) / double(offspring) : 0; }
    double shownShare() const { return offspring ? double(shown) / double(offspring) : 0; }
    // The share of the tried offspring whose best degree is `d`.
    double degreeShare(Degree d) const {
        return tried ? double(bestDegree[size_t(d)]) / double(tried) : 0;
    }
    // Offspring with a diploma of degree I, II or III.
    uint64_t diplomaed() const { return bestDegree[0] + bestDegree[1] + bestDegree[2]; }
    friend bool operator==(const ProgenyFigures&, const ProgenyFigures&) = default;
};

// The open files the figures are read from. DOGS is needed; without ISPYT (VYSTAV) no trial
// (show) is counted; without OCENKA or KLASS every grade or class number is unknown.
struct ProgenyFiles {
    StoreFile* dogs = nullptr;
    StoreFile* trials = nullptr;  // ISPYT
    StoreFile* shows = nullptr;   // VYSTAV
    StoreFile* grades = nullptr;  // OCENKA
    StoreFile* classes = nullptr; // KLASS
    // Set by progenyOf and rankBreed when a read fails: the file it was reading (the shared
    // error state says why, not where).
    mutable const StoreFile* failed = nullptr;
};

struct ProgenyOptions {
    std::optional<Role> role;    // as the dog's sex says, unless given
    std::optional<int64_t> mate; // only the offspring of this mate
    bool grandchildren = false;  // the offspring of the offspring (of either sex)
    bool detail = true;          // groups and lines
};

// The figures of the dog numbered `id`. kOk; kRecordNotFound when no dog has that number (0
// included); another store error when a read failed (the file's error state has it).
int progenyOf(const ProgenyFiles& files, int64_t id, ProgenyFigures& out,
              const ProgenyOptions& options = {});

// The sires (or dams) of breed `breed` that have at least `minOffspring` offspring (at least
// 1), each with its figures (no detail), in the order of their numbers. Reads the breed's dogs
// once, and ISPYT and VYSTAV once each. kOk, or the store error that stopped a read.
int rankBreed(const ProgenyFiles& files, int64_t breed, Role role, uint64_t minOffspring,
              std::vector<ProgenyFigures>& out);

// ---- the figures by name: the ranking's columns and sort keys ----

struct FigureField {
    std::string_view key;   // for the data tool's --sort and its CSV header ("tried_share")
    std::string_view title; // Russian column heading
    bool share = false;     // a share (0..1), shown as a percentage
    bool mean = false;      // a mean, with decimals
    // The value; nullopt when the dog has none (a mean of nothing).
    std::function<std::optional<double>(const ProgenyFigures&)> value;
};
// Every figure a ranking can be sorted by, in the order of the ranking's columns.
const std::vector<FigureField>& figureFields();
// The figure named `key`, or the count of grade or class number N ("grade:N", "class:N");
// nullopt for any other key.
std::optional<FigureField> figureField(std::string_view key);
// The count of grade (or class) number `number` among the shows.
uint64_t gradeCount(const ProgenyFigures& f, int64_t number);
uint64_t classCount(const ProgenyFigures& f, int64_t number);

// Sorts a ranking by `field`, highest first (lowest first when `ascending`); dogs without a
// value come last either way, ties in the order of the dogs' numbers.
void sortRanking(std::vector<ProgenyFigures>& ranking, const FigureField& field,
                 bool ascending = false);

// "I", "II", "III", "unknown", "none": the names the data tool uses.
std::string_view degreeKey(Degree d);

} // namespace tarvel::analysis
