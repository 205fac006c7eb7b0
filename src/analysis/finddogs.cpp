#include "analysis/finddogs.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "records/codec.h"
#include "records/findtext.h"

namespace tarvel::analysis {
namespace {

// The pieces of index text that one question asks for: a record answers it when its text
// holds any of them.
struct Needles {
    std::vector<std::string> any;

    void add(std::string n) {
        if (n.size() >= 3 && std::find(any.begin(), any.end(), n) == any.end())
            any.push_back(std::move(n));
    }
    void add(const Needles& other) {
        for (const auto& n : other.any)
            add(n);
    }
    bool foundIn(const std::string& text) const {
        for (const auto& n : any)
            if (text.find(n) != std::string::npos) return true;
        return false;
    }
    // The full-text expression: the records holding, for some piece, the trigrams that cover
    // it: the first, every third after it and the last. Fewer terms than all the piece's
    // trigrams are much less for the index to read, and the rare record that holds them apart
    // is sorted out against its text.
    std::string match() const {
        std::string m;
        for (const auto& n : any) {
            // A name's second trigram (its first two letters) implies the first.
            const bool anchored = n.starts_with(findtext::kNameStart) && n.size() > 3;
            std::vector<size_t> at{anchored ? 1u : 0u};
            for (size_t i = at.back() + 3; i + 3 < n.size(); i += 3)
                at.push_back(i);
            if (n.size() - 3 > at.back()) at.push_back(n.size() - 3);
            m += m.empty() ? "(" : " OR (";
            for (size_t k = 0; k < at.size(); ++k) {
                m += k ? " AND \"" : "\"";
                for (char c : n.substr(at[k], 3))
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

struct Found {
    int64_t row;
    FindRank rank;
    DogRec dog;
};

// The three questions of a query, widest last: the whole name, the beginning of the name, any
// part (which asks the first two as well, so that its answer holds theirs).
class Search {
public:
    Search(StoreFile& dogs, const std::vector<std::string>& readings) : dogs_(dogs) {
        for (const auto& r : readings) {
            const std::string start = std::string(findtext::kNameStart) + findtext::nameCase(r);
            ask_[0].add(start + findtext::kNameEnd);
            ask_[1].add(start);
            addAnyPart(ask_[2], r, true);
            addAnyPart(ask_[2], compact(r), false); // the numbers, written without blanks
        }
        ask_[1].add(ask_[0]);
        ask_[2].add(ask_[1]);
    }

    // The records answering question `q` after row `after`, in row order, until `want` of them
    // are found or none is left (then `done`). The rank of each is the narrowest question its
    // text answers; records the index names wrongly (an index behind its records) are left out.
    int collect(int q, int64_t& after, size_t want, std::vector<Found>& out, bool& done) {
        const std::string match = ask_[q].match();
        const int batch = int(std::clamp<size_t>(want, 32, 256));
        done = false;
        while (out.size() < want) {
            if (dogs_.findRows(match, after, batch, rows_) != kOk) return dogs_.error().code;
            if (const int rc = read(q, rows_, after, want, out); rc != kOk) return rc;
            if (rows_.size() < size_t(batch)) {
                done = true;
                return kOk;
            }
        }
        return kOk;
    }

    // When fewer than `want` records answer the widest question (asked of the index alone),
    // reads them all into `out` and sets `all`.
    int readAllIfFewer(size_t want, std::vector<Found>& out, bool& all) {
        if (dogs_.findRows(ask_[2].match(), 0, int(want), rows_) != kOk) return dogs_.error().code;
        all = rows_.size() < want;
        int64_t after = 0;
        return all ? read(2, rows_, after, want, out) : kOk;
    }
    bool asks(int q) const { return !ask_[q].any.empty(); }

private:
    int read(int q, const std::vector<int64_t>& rows, int64_t& after, size_t want,
             std::vector<Found>& out) {
        for (int64_t row : rows) {
            after = row;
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
    if (!search.asks(2) || limit == 0) {
        err.clear();
        return kOk;
    }
    const size_t want = limit + 1; // one more tells that there are more
    std::unordered_set<int64_t> seen;
    auto take = [&](const std::vector<Found>& v) {
        for (const auto& f : v)
            if (out.dogs.size() < want && seen.insert(f.row).second)
                out.dogs.push_back({f.dog, f.row, f.rank});
    };

    // When few records answer the widest question, they are the whole answer: read once and
    // ranked here. Otherwise each question is asked in turn, narrowest first, until enough.
    std::vector<Found> all;
    bool few = false;
    if (const int rc = search.readAllIfFewer(want, all, few); rc != kOk) return rc;
    if (few) {
        std::stable_sort(all.begin(), all.end(),
                         [](const Found& a, const Found& b) { return a.rank < b.rank; });
        take(all);
    } else {
        for (int q = 0; q < 3 && out.dogs.size() < want; ++q) {
            if (!search.asks(q)) continue;
            int64_t after = 0;
            bool done = false;
            while (!done && out.dogs.size() < want) {
                std::vector<Found> next;
                if (const int rc = search.collect(q, after, want - out.dogs.size(), next, done);
                    rc != kOk)
                    return rc;
                take(next);
            }
        }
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
