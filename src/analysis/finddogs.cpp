#include "analysis/finddogs.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "records/codec.h"
#include "records/findindex.h"
#include "records/findtext.h"

namespace tarvel::analysis {
namespace {

// The pieces of index text that one question asks for: a record answers it when its text
// holds any of them.
// Pieces written without their blanks are looked for in the numbers alone (the end of the
// text, after its last " |"): "ива нов" is no part of the surname "Иванов".
struct Needles {
    std::vector<std::string> any;     // found anywhere in the text
    std::vector<std::string> numbers; // found in the numbers only
    std::vector<std::string> all;     // both, what the index is asked for

    void add(std::string n, bool inNumbers = false) {
        if (n.size() < 3) return;
        auto& list = inNumbers ? numbers : any;
        if (std::find(list.begin(), list.end(), n) != list.end()) return;
        if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(n);
        list.push_back(std::move(n));
    }
    void add(const Needles& other) {
        for (const auto& n : other.any)
            add(n);
        for (const auto& n : other.numbers)
            add(n, true);
    }
    // A piece of several words is no part of the numbers either: only a blank stands between
    // two of them there, and "555 RKF" is not what "Г-555" and "RKF 777" say.
    bool foundIn(const std::string& text) const {
        const size_t bar = text.rfind(" |");
        const size_t at = bar == std::string::npos ? text.size() : bar + 2;
        const std::string_view words = std::string_view(text).substr(0, at);
        const std::string_view nums = std::string_view(text).substr(at);
        for (const auto& n : any)
            if ((n.find(' ', 1) == std::string::npos ? std::string_view(text) : words).find(n) !=
                std::string_view::npos)
                return true;
        for (const auto& n : numbers)
            if (nums.find(n) != std::string_view::npos) return true;
        return false;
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
    n.add(p, !inName);
}

struct Found {
    int64_t row;
    FindRank rank;
    DogRec dog;
};

// The three questions of a query, narrowest first: the whole name and the beginning of the
// name, asked of the names' B-tree; any part, asked of the full-text table.
class Search {
public:
    Search(StoreFile& dogs, const std::vector<std::string>& readings) : dogs_(dogs) {
        for (const auto& r : readings) {
            const std::string name = findtext::nameCase(r);
            if (std::find(names_.begin(), names_.end(), name) == names_.end())
                names_.push_back(name);
            const std::string start = std::string(findtext::kNameStart) + name;
            ask_[0].add(start + findtext::kNameEnd);
            ask_[1].add(start);
            addAnyPart(ask_[2], r, true);
            // The numbers, written without blanks ("Г 100123" is G100123): asked for only when
            // the piece holds a digit, as every number does. A piece of words alone ("Шихов а")
            // would otherwise have the index name every dog whose surname holds its letters
            // run together, only for each to be read and refused.
            if (const std::string c = compact(r);
                c != r &&
                std::any_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                addAnyPart(ask_[2], c, false);
        }
        ask_[1].add(ask_[0]);
    }

    bool asksAnything() const { return !names_.empty(); }

    // The records whose name is (q = 0) or begins with (q = 1) a reading, up to `want` of them
    // not in `seen`: by reading, then by name, then by row.
    int names(int q, size_t want, const std::unordered_set<int64_t>& seen,
              std::vector<Found>& out) {
        for (const auto& n : names_) {
            const std::string lo = n + (q == 0 ? "" : std::string(1, '\0'));
            const std::string hi = n + (q == 0 ? std::string(1, '\0') : std::string(1, '\xFF'));
            if (dogs_.findNames(lo, hi, int(std::min<size_t>(want + seen.size(), 1 << 20)),
                                rows_) != kOk)
                return dogs_.error().code;
            int64_t after = 0;
            if (q == 0) {
                // Whole names come in the store's order whatever reading they answer: each
                // reading gives its first ones, and the first of all of them are kept.
                std::sort(rows_.begin(), rows_.end());
                std::vector<Found> one;
                if (const int rc = read(q, rows_, after, want, seen, one); rc != kOk) return rc;
                out.insert(out.end(), one.begin(), one.end());
                continue;
            }
            if (const int rc = read(q, rows_, after, want, seen, out); rc != kOk) return rc;
            if (out.size() >= want) break;
        }
        if (q == 0) {
            std::stable_sort(out.begin(), out.end(),
                             [](const Found& a, const Found& b) { return a.row < b.row; });
            if (out.size() > want) out.resize(want);
        }
        return kOk;
    }

    // The records holding one of the any-part pieces, in row order, up to `want` not in `seen`.
    int anyPart(size_t want, const std::unordered_set<int64_t>& seen, std::vector<Found>& out) {
        findindex::Question question;
        if (dogs_.askFor(ask_[2].all, question) != kOk) return dogs_.error().code;
        const int batch = int(std::clamp<size_t>(want, 32, 256));
        int64_t after = 0;
        while (out.size() < want && !question.empty()) {
            if (dogs_.findRows(question, after, batch, rows_) != kOk) return dogs_.error().code;
            if (const int rc = read(2, rows_, after, want, seen, out); rc != kOk) return rc;
            if (rows_.size() < size_t(batch)) break;
        }
        return kOk;
    }

private:
    // Reads `rows` (from `after` on) into `out`, leaving out those in `seen`, those gone and
    // those whose text does not answer question `q` (an index behind its records). The rank of
    // each is the narrowest question its text answers.
    int read(int q, const std::vector<int64_t>& rows, int64_t& after, size_t want,
             const std::unordered_set<int64_t>& seen, std::vector<Found>& out) {
        for (int64_t row : rows) {
            after = row;
            if (seen.count(row) ||
                std::any_of(out.begin(), out.end(), [&](const Found& f) { return f.row == row; }))
                continue;
            const int rc = dogs_.fetchRow(row, rec_.bytes());
            if (rc == kRecordNotFound) continue; // an entry of a record now gone
            if (rc != kOk) return rc;
            const std::string text = findtext::dogText(rec_.data());
            if (!ask_[q].foundIn(text)) continue;
            const FindRank rank = ask_[0].foundIn(text)   ? FindRank::ExactName
                                  : ask_[1].foundIn(text) ? FindRank::NameBegins
                                                          : FindRank::AnyPart;
            out.push_back({row, rank, rec_});
            if (out.size() == want) break;
        }
        return kOk;
    }

    StoreFile& dogs_;
    std::vector<std::string> names_; // the readings as names are spelt
    Needles ask_[3];
    std::vector<int64_t> rows_;
    DogRec rec_;
};

} // namespace

int findDogs(StoreFile& dogs, std::string_view query, size_t limit, FindOutcome& out) {
    out = {};
    ErrorState& err = dogs.error();
    std::vector<std::string> readings = findtext::queryReadings(query);
    // A reading longer than any field spells finds nothing; it is not asked for.
    std::erase_if(readings,
                  [](const std::string& r) { return r.size() > findtext::kLongestField; });
    const StoreFile::ReadScope scope(dogs);
    Search search(dogs, readings);
    if (!search.asksAnything() || limit == 0) {
        err.clear();
        return kOk;
    }
    const size_t want = limit + 1; // one more tells that there are more
    std::unordered_set<int64_t> seen;
    for (int q = 0; q < 3 && out.dogs.size() < want; ++q) {
        std::vector<Found> next;
        const size_t room = want - out.dogs.size();
        const int rc = q < 2 ? search.names(q, room, seen, next) : search.anyPart(room, seen, next);
        if (rc != kOk) return rc;
        for (const auto& f : next)
            if (out.dogs.size() < want && seen.insert(f.row).second)
                out.dogs.push_back({f.dog, f.row, f.rank});
    }
    out.more = out.dogs.size() > limit;
    if (out.more) out.dogs.resize(limit);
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
            constexpr int kKeyNpor = keyOf("POR:KEY_NPOR").index;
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
