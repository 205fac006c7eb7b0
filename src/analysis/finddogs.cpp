#include "analysis/finddogs.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "records/codec.h"
#include "records/findtext.h"

namespace tarvel::analysis {
namespace {

// The pieces of index text that one rank asks for: a record is of that rank when its text
// holds any of them.
struct Needles {
    std::vector<std::string> any;

    void add(std::string n) {
        if (n.size() >= 3 && std::find(any.begin(), any.end(), n) == any.end())
            any.push_back(std::move(n));
    }
    bool foundIn(const std::string& text) const {
        for (const auto& n : any)
            if (text.find(n) != std::string::npos) return true;
        return false;
    }
    // The full-text expression: the records that hold every trigram of some piece. (The
    // index keeps no places, so this is wider than the piece; foundIn decides.)
    std::string match() const {
        std::string m;
        for (const auto& n : any) {
            std::vector<std::string> terms;
            for (size_t i = 0; i + 3 <= n.size(); ++i)
                terms.push_back(n.substr(i, 3));
            std::sort(terms.begin(), terms.end());
            terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
            m += m.empty() ? "(" : " OR (";
            for (size_t t = 0; t < terms.size(); ++t) {
                m += t ? " AND \"" : "\"";
                for (char c : terms[t])
                    m += c == '"' ? std::string("\"\"") : std::string(1, c);
                m += '"';
            }
            m += ')';
        }
        return m;
    }
};

std::string compact(std::string_view reading) {
    std::string s;
    for (char c : reading)
        if (c != ' ') s += c;
    return s;
}

// A piece of two characters is asked for at the beginning of a word (a blank before it), so
// that the trigram index can answer; one character alone finds only the beginning of a name.
// Each in the name (small letters) and in the rest (capitals).
void addAnyPart(Needles& n, const std::string& piece, bool inName) {
    const std::string p = piece.size() == 2 ? " " + piece : piece;
    if (inName) n.add(findtext::nameCase(p));
    n.add(p);
}

} // namespace

int findDogs(StoreFile& dogs, std::string_view query, size_t limit, FindOutcome& out) {
    out = {};
    ErrorState& err = dogs.error();
    std::vector<std::string> readings = findtext::queryReadings(query);
    // A reading longer than any field spells finds nothing; it is not asked for.
    std::erase_if(readings,
                  [](const std::string& r) { return r.size() > findtext::kLongestField; });
    if (readings.empty() || limit == 0) {
        err.clear();
        return kOk;
    }
    Needles ranks[3];
    for (const auto& r : readings) {
        const std::string start =
            std::string(1, findtext::kNameStart) + " " + findtext::nameCase(r);
        ranks[0].add(start + " " + findtext::kNameEnd);
        ranks[1].add(start);
        addAnyPart(ranks[2], r, true);
        addAnyPart(ranks[2], compact(r), false); // the numbers, written without blanks
    }

    std::unordered_set<int64_t> seen;
    std::vector<int64_t> rows;
    DogRec rec;
    const int batch = int(std::min<size_t>(limit + 1, 256));
    for (int rank = 0; rank < 3; ++rank) {
        const Needles& n = ranks[rank];
        if (n.any.empty()) continue;
        const std::string match = n.match();
        int64_t after = 0;
        for (;;) {
            if (dogs.findRows(match, after, batch, rows) != kOk) return err.code;
            for (int64_t row : rows) {
                after = row;
                if (seen.count(row)) continue;
                const int rc = dogs.fetchRow(row, rec.bytes());
                if (rc == kRecordNotFound) continue; // an index entry of a record now gone
                if (rc != kOk) return rc;
                // The record decides: an index that lags behind its records finds nothing
                // the records do not hold.
                if (!n.foundIn(findtext::dogText(rec.data()))) continue;
                seen.insert(row);
                if (out.dogs.size() == limit) {
                    out.more = true;
                    err.clear();
                    return kOk;
                }
                out.dogs.push_back({rec, row, FindRank(rank)});
            }
            if (rows.size() < size_t(batch)) break;
        }
    }
    err.clear();
    return kOk;
}

FoundText FoundTexts::of(const DogRec& dog) {
    FoundText t;
    const int64_t breed = dog.poroda();
    auto it = std::find_if(breeds_.begin(), breeds_.end(),
                           [&](const auto& b) { return b.first == breed; });
    if (it == breeds_.end()) {
        std::string name;
        if (poroda_ && poroda_->isOpen()) {
            PorodaRec p;
            p.setNpor(breed);
            static const int kKeyNpor = keyIndex(PorodaRec::def(), "POR:KEY_NPOR");
            if (poroda_->fetch(kKeyNpor, p.bytes()) == kOk) name = p.poroda();
        }
        breeds_.emplace_back(breed, name);
        it = breeds_.end() - 1;
    }
    t.breed = it->second;
    t.name = dog.name();
    t.number = dog.id() != 0 ? std::to_string(dog.id()) : std::string();
    t.sex = dog.pol();
    if (codec::isValidDay(dog.dataRod())) {
        const codec::Date d = codec::dayToDate(dog.dataRod());
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
        t.born = buf;
    }
    if (!codec::rtrim(dog.famBytes()).empty() || !codec::rtrim(dog.imBytes()).empty() ||
        !codec::rtrim(dog.otBytes()).empty())
        t.owner = codec::cp1251ToUtf8(
            codec::rtrim(ownerInitials(dog.famBytes(), dog.imBytes(), dog.otBytes(), 30)));
    return t;
}

} // namespace tarvel::analysis
