#include "analysis/findings.h"

#include <algorithm>
#include <map>

#include "records/codec.h"

namespace tarvel::analysis {

bool bornTooLate(int32_t parent, int32_t dog) {
    if (!codec::isValidDay(parent) || !codec::isValidDay(dog)) return false;
    codec::Date d = codec::dayToDate(parent);
    d.month += 6;
    if (d.month > 12) {
        d.month -= 12;
        ++d.year;
    }
    // The same day six months on, or the last day of that month when it is shorter.
    std::optional<int32_t> later;
    for (int day = d.day; !later && day >= 1; --day)
        later = codec::dateToDay(d.year, d.month, day);
    // Past the last valid date: every valid birth date is less than six months after it.
    if (!later) return true;
    return dog < *later;
}

std::vector<Finding> pedigreeFindings(const Registry& reg, size_t firstCases) {
    std::vector<Finding> out;
    for (FindingKind k :
         {FindingKind::Loop, FindingKind::BelowLoop, FindingKind::SireNotMale, FindingKind::DamMale,
          FindingKind::BornTooLate, FindingKind::OwnParent, FindingKind::OtherBreed})
        out.push_back({k, 0, {}});
    auto note = [&](FindingKind k, FindingCase c) {
        Finding& f = out[size_t(k)];
        ++f.count;
        if (f.first.size() < firstCases) f.first.push_back(std::move(c));
    };
    const PedigreeGraph& g = reg.graph();
    for (const Loop& l : g.loops())
        note(FindingKind::Loop, {l.chain.front(), kNone, true, l});

    // Dogs in the store's order, so that the first cases are the first records.
    for (int32_t input = 0; input < reg.size(); ++input) {
        const int32_t v = g.nodeOf(input);
        const RegistryDog& d = reg.dog(v);
        if (g.inOrBelowLoop(v)) {
            // The chain only for the cases listed: it is as long as the way up to the loop.
            note(FindingKind::BelowLoop, {v, kNone, true, {}});
            Finding& below = out[size_t(FindingKind::BelowLoop)];
            if (below.count <= below.first.size()) below.first.back().loop = g.loopOf(v);
        }
        bool ownParent = false, otherBreed = false, tooLate = false;
        FindingCase own, other, late;
        for (bool isSire : {true, false}) {
            const int32_t p = isSire ? g.sire(v) : g.dam(v);
            if (p == kNone) continue;
            const FindingCase c{v, p, isSire, {}};
            if (isSire && !reg.isMaleWord(p)) note(FindingKind::SireNotMale, c);
            if (!isSire && reg.isMale(p)) note(FindingKind::DamMale, c);
            if (p == v) {
                if (!ownParent) own = c;
                ownParent = true;
                continue;
            }
            if (!tooLate && bornTooLate(reg.dog(p).born, d.born)) {
                late = c;
                tooLate = true;
            }
            if (!otherBreed && reg.dog(p).breed != d.breed) {
                other = c;
                otherBreed = true;
            }
        }
        if (tooLate) note(FindingKind::BornTooLate, late);
        if (ownParent) note(FindingKind::OwnParent, own);
        if (otherBreed) note(FindingKind::OtherBreed, other);
    }
    return out;
}

std::vector<YearAverage> averagesByYear(const Registry& reg, const std::vector<double>& f,
                                        int32_t breed) {
    const PedigreeGraph& g = reg.graph();
    std::map<std::pair<int32_t, int>, YearAverage> groups;
    for (int32_t v = 0; v < g.ordered(); ++v) {
        const RegistryDog& d = reg.dog(v);
        if (breed >= 0 && d.breed != breed) continue;
        const int year = codec::isValidDay(d.born) ? codec::dayToDate(d.born).year : 0;
        YearAverage& a = groups[{d.breed, year}];
        a.breed = d.breed;
        a.year = year;
        ++a.dogs;
        const double x = f[size_t(v)];
        a.meanF += x; // the sum until the end
        a.maxF = std::max(a.maxF, x);
        a.inbred += x > 0;
    }
    std::vector<YearAverage> out;
    for (auto& [key, a] : groups) {
        a.meanF /= double(a.dogs);
        out.push_back(a);
    }
    return out;
}

} // namespace tarvel::analysis
