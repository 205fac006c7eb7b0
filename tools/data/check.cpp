// check: every file opens, its declaration matches, every record matches its checksum and every
// key agrees with the records; then a count of the references that lead nowhere. rebuild: the
// keys of one file anew.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_set>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "analysis/registry.h"
#include "records/backup.h"
#include "records/records.h"
#include "records/snapshot.h"
#include "tool.h"

namespace tarvel::datatool {
namespace {

// An order-independent digest of a set of records: the sum of a strong hash of each image,
// so that a key holding other records than the file (or some twice) shows.
uint64_t imageHash(std::span<const uint8_t> rec) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : rec)
        h = (h ^ b) * 0x100000001b3ull;
    h ^= h >> 31;
    h *= 0x7fb5d329728ea185ull;
    h ^= h >> 27;
    h *= 0x81dadef4bc2661e5ull;
    return h ^ (h >> 33);
}

std::string entries(uint64_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

std::string openAdvice(int code, const std::string& dir, std::string_view label) {
    switch (code) {
    case kFileNotFound:
        return " (the program would create it empty)";
    case kKeyRebuild:
        return " (tarvel-data rebuild " + dir + " " + std::string(label) + " mends it)";
    case kBadDeclaration:
        return " (its records are not laid out as " + std::string(label) + "'s)";
    default:
        return "";
    }
}

// The findings of one kind in one file, kept and listed up to a bound: a file damaged
// throughout would otherwise give a line (and keep a text) for every record, a million for a
// large registry, and bury the files after it. The rest are counted.
class Findings {
public:
    explicit Findings(size_t limit) : limit_(limit) {}
    void add(std::string line) {
        if (lines_.size() < limit_) lines_.push_back(std::move(line));
        ++count_;
    }
    bool empty() const { return count_ == 0; }
    uint64_t count() const { return count_; }
    uint64_t left() const { return count_ - lines_.size(); }
    void print() const {
        for (const auto& l : lines_)
            std::printf("  %s\n", l.c_str());
    }

private:
    size_t limit_;
    std::vector<std::string> lines_;
    uint64_t count_ = 0;
};

// Checks one file and prints what it finds. `collect` sees every record when the records
// could be read; returns whether the file is sound.
bool checkFile(Context& ctx, const FileDef& def, const std::string& dir, size_t limit,
               bool& recordsRead, const std::function<void(const uint8_t*)>& collect) {
    recordsRead = false;
    ErrorState err;
    StoreFile f(def.id, err, dir);
    const std::string label(def.label);
    if (f.open(0x20, ctx.password(def)) != kOk) {
        std::printf("%s: cannot be opened: %s%s\n", label.c_str(), describe(err).c_str(),
                    openAdvice(err.code, dir, def.label).c_str());
        return false;
    }
    const size_t nkeys = def.keys.size();
    // Every record against its checksum and every key entry against what its image gives.
    Findings damage(limit), problems(limit);
    std::vector<bool> keyFound(nkeys);
    auto list = [&] {
        damage.print();
        problems.print();
        if (const uint64_t more = damage.left() + problems.left(); more > 0)
            std::printf("  and %llu more of %llu findings (tarvel-data check %s --all lists "
                        "them all)\n",
                        static_cast<unsigned long long>(more),
                        static_cast<unsigned long long>(damage.count() + problems.count()),
                        dir.c_str());
    };
    if (f.checkRecords([&](const RecordFinding& r) {
            const std::string record = "record " + std::to_string(r.record);
            if (r.key == RecordFinding::kStructure) {
                damage.add("the file's pages: " + r.what);
            } else if (r.key == RecordFinding::kImage) {
                damage.add(record + ": " + r.what);
            } else {
                keyFound[size_t(r.key)] = true;
                problems.add(std::string(def.keys[size_t(r.key)].label) + ", " + record + ": " +
                             r.what);
            }
        }) != kOk) {
        std::printf("%s: the records cannot be read: %s\n", label.c_str(), describe(err).c_str());
        return false;
    }
    if (!damage.empty()) {
        // Reads would stop at a damaged record: what the keys hold besides is listed with it.
        std::printf("%s: %lld records, %zu keys: damaged (the contents are no longer what the "
                    "store wrote; restore the file from a copy)\n",
                    label.c_str(), static_cast<long long>(f.recordCount()), nkeys);
        list();
        return false;
    }

    std::vector<uint64_t> expectCount(nkeys), expectSum(nkeys);
    uint64_t records = 0;
    if (f.readAll([&](std::span<const uint8_t> rec) {
            ++records;
            const uint64_t h = imageHash(rec);
            for (size_t k = 0; k < nkeys; ++k) {
                bool isNull = false;
                f.keyValue(int(k), rec.data(), &isNull);
                if (isNull) continue;
                ++expectCount[k];
                expectSum[k] += h;
            }
            collect(rec.data());
            return true;
        }) != kOk) {
        std::printf("%s: the records cannot be read: %s\n", label.c_str(), describe(err).c_str());
        return false;
    }
    recordsRead = true;

    // Then each key read in its order: entries missing, repeated or out of order.
    std::vector<uint8_t> rec(def.length);
    for (size_t k = 0; k < nkeys; ++k) {
        if (keyFound[k]) continue; // its reading would stop at the first entry listed
        const KeyDef& kd = def.keys[k];
        KeyCursor cursor(f, int(k));
        std::string prev;
        uint64_t n = 0, sum = 0, misplaced = 0, blanks = 0;
        int rc;
        while ((rc = cursor.next(rec)) == kOk) {
            bool isNull = false;
            std::string kv = f.keyValue(int(k), rec.data(), &isNull);
            if (isNull) ++blanks;
            if (n > 0 && (kv < prev || (kd.unique && kv == prev))) ++misplaced;
            prev = std::move(kv);
            ++n;
            sum += imageHash(rec);
        }
        const std::string name(kd.label);
        if (rc != kRecordNotAvailable) {
            problems.add(name + " cannot be read to the end: " + describe(err));
            continue;
        }
        if (misplaced)
            problems.add(name + ": " + entries(misplaced) +
                         (kd.unique ? " out of order or repeated" : " out of order"));
        if (blanks)
            problems.add(name + ": " + entries(blanks) + " for records whose key fields are blank");
        if (n != expectCount[k])
            problems.add(name + ": " + entries(n) + " for " + std::to_string(expectCount[k]) +
                         " records");
        else if (sum != expectSum[k])
            problems.add(name + ": its entries are not the file's records");
    }
    std::vector<std::string> index;
    if (f.checkFindIndex(index) != kOk) {
        // The last finding names the table that could not be read; the error says why.
        if (index.empty() || index.back().find(" cannot be read") == std::string::npos)
            index.emplace_back("the search index cannot be read");
        index.back() += ": " + describe(err);
    }
    for (auto& p : index)
        problems.add(std::move(p));
    if (problems.empty()) {
        const std::string unchecked = f.hasChecksums()
                                          ? std::string()
                                          : " (written before records carried checksums: "
                                            "tarvel-data rebuild " +
                                                dir + " " + label + " adds them)";
        std::printf("%s: %llu records, %zu key%s: sound%s\n", label.c_str(),
                    static_cast<unsigned long long>(records), nkeys, nkeys == 1 ? "" : "s",
                    unchecked.c_str());
        return true;
    }
    std::printf("%s: %llu records, %zu keys: keys disagree with the records (tarvel-data rebuild "
                "%s %s mends them)\n",
                label.c_str(), static_cast<unsigned long long>(records), nkeys, dir.c_str(),
                label.c_str());
    list();
    return false;
}

int64_t number(const FileDef& def, std::string_view label, const uint8_t* rec) {
    return field::getNumber(def.fields[size_t(fieldIndex(def, label))], rec);
}

int64_t pairKey(int64_t a, int64_t b) {
    return a * 10'000'000 + b;
}

} // namespace

int runCheck(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {}, 1, 1, {"all"});
    const std::string& dir = args.positional[0];
    // Findings of one kind listed for each file; --all lists every one.
    const size_t limit = args.flag("all") ? SIZE_MAX : 50;

    // What each file offers to be referred to, and what its records refer to.
    std::unordered_set<int64_t> breeds, colours, grades, classes, dogs;
    struct DogRefs {
        int64_t poroda, okras, ocenka, klass, father, mother;
    };
    struct ShowRefs {
        int64_t nsob, ocenka, klass;
    };
    std::vector<DogRefs> dogRefs;
    std::vector<ShowRefs> showRefs;
    std::vector<int64_t> trialDogs, colourBreeds;
    analysis::Registry pedigrees;
    bool read[kFileCount] = {};
    int unsound = 0;

    for (int i = 0; i < kFileCount; ++i) {
        const FileDef& def = fileDef(FileId(i));
        std::function<void(const uint8_t*)> collect;
        switch (def.id) {
        case FileId::PORODA:
            collect = [&](const uint8_t* r) { breeds.insert(number(def, "POR:NPOR", r)); };
            break;
        case FileId::KLASS:
            collect = [&](const uint8_t* r) { classes.insert(number(def, "KLA:NKLA", r)); };
            break;
        case FileId::OCENKA:
            collect = [&](const uint8_t* r) { grades.insert(number(def, "OCE:NOCE", r)); };
            break;
        case FileId::OKRAS:
            collect = [&](const uint8_t* r) {
                const int64_t p = number(def, "OKR:PORODA_", r), n = number(def, "OKR:NOKR", r);
                colourBreeds.push_back(p);
                if (p != 0 || n != 0) colours.insert(pairKey(p, n));
            };
            break;
        case FileId::DOGS:
            collect = [&](const uint8_t* r) {
                const int64_t id = number(def, "DOG:ID", r);
                if (id != 0) dogs.insert(id);
                dogRefs.push_back({number(def, "DOG:PORODA_", r), number(def, "DOG:OKRAS_", r),
                                   number(def, "DOG:OCENKA_", r), number(def, "DOG:KLASS_", r),
                                   number(def, "DOG:FATHER_", r), number(def, "DOG:MOTHER_", r)});
                pedigrees.add({r, def.length});
            };
            break;
        case FileId::VYSTAV:
            collect = [&](const uint8_t* r) {
                showRefs.push_back({number(def, "VYS:NSOB", r), number(def, "VYS:OCENKA_", r),
                                    number(def, "VYS:KLASS_", r)});
            };
            break;
        case FileId::ISPYT:
            collect = [&](const uint8_t* r) { trialDogs.push_back(number(def, "ISP:NSOB", r)); };
            break;
        }
        if (!checkFile(ctx, def, dir, limit, read[i], collect)) ++unsound;
    }

    auto ok = [&](std::initializer_list<FileId> files) {
        for (FileId f : files)
            if (!read[size_t(f)]) return false;
        return true;
    };
    std::printf("Dangling references (a 0 in an optional reference means none and is not "
                "counted):\n");
    auto line = [](const char* what, const char* field, bool checked, uint64_t n) {
        if (checked)
            std::printf("  %-16s %-12s %llu\n", what, field, static_cast<unsigned long long>(n));
        else
            std::printf("  %-16s %-12s not checked\n", what, field);
    };
    auto countDogs = [&](auto pred) {
        uint64_t n = 0;
        for (const auto& d : dogRefs)
            n += pred(d) ? 1 : 0;
        return n;
    };
    auto missing = [](const std::unordered_set<int64_t>& s, int64_t v) { return !s.count(v); };
    auto optionalMissing = [&](const std::unordered_set<int64_t>& s, int64_t v) {
        return v != 0 && missing(s, v);
    };
    using F = FileId;
    line("unknown breed", "DOG:PORODA_", ok({F::DOGS, F::PORODA}),
         countDogs([&](const DogRefs& d) { return missing(breeds, d.poroda); }));
    uint64_t n = 0;
    for (int64_t p : colourBreeds)
        n += missing(breeds, p);
    line("", "OKR:PORODA_", ok({F::OKRAS, F::PORODA}), n);
    line("unknown colour", "DOG:OKRAS_", ok({F::DOGS, F::OKRAS}), countDogs([&](const DogRefs& d) {
             return d.okras != 0 && missing(colours, pairKey(d.poroda, d.okras));
         }));
    line("unknown grade", "DOG:OCENKA_", ok({F::DOGS, F::OCENKA}),
         countDogs([&](const DogRefs& d) { return optionalMissing(grades, d.ocenka); }));
    n = 0;
    for (const auto& s : showRefs)
        n += optionalMissing(grades, s.ocenka);
    line("", "VYS:OCENKA_", ok({F::VYSTAV, F::OCENKA}), n);
    line("unknown class", "DOG:KLASS_", ok({F::DOGS, F::KLASS}),
         countDogs([&](const DogRefs& d) { return optionalMissing(classes, d.klass); }));
    n = 0;
    for (const auto& s : showRefs)
        n += optionalMissing(classes, s.klass);
    line("", "VYS:KLASS_", ok({F::VYSTAV, F::KLASS}), n);
    line("unknown sire", "DOG:FATHER_", ok({F::DOGS}),
         countDogs([&](const DogRefs& d) { return optionalMissing(dogs, d.father); }));
    line("unknown dam", "DOG:MOTHER_", ok({F::DOGS}),
         countDogs([&](const DogRefs& d) { return optionalMissing(dogs, d.mother); }));
    n = 0;
    for (const auto& s : showRefs)
        n += missing(dogs, s.nsob);
    line("unknown dog", "VYS:NSOB", ok({F::VYSTAV, F::DOGS}), n);
    n = 0;
    for (int64_t d : trialDogs)
        n += missing(dogs, d);
    line("", "ISP:NSOB", ok({F::ISPYT, F::DOGS}), n);

    if (read[size_t(F::DOGS)]) {
        pedigrees.finish();
        printPedigreeFindings(pedigrees);
    }

    // Staging folders that imports, demos and rebuilds leave when they are killed.
    const auto staging = findStaging(dir);
    if (!staging.empty()) {
        std::printf("Staging folders of imports, demos or rebuilds:\n");
        for (const auto& sf : staging)
            std::printf("  %s: %s\n", sf.path.filename().c_str(),
                        sf.stale ? "left behind by a process that is gone (the next import, demo "
                                   "or rebuild here removes it)"
                                 : "in use by a running process");
    }

    if (backup::hasUnfinishedRestore(dir))
        std::printf("A restore into this folder was cut short after it had checked the backup; "
                    "the next import, demo, rebuild, backup or restore here finishes it.\n");

    if (unsound) {
        std::printf("%d of %d files unsound\n", unsound, kFileCount);
        return kExitRefused;
    }
    std::printf("Every file is sound.\n");
    return kExitOk;
}

// The keys anew, in a new file: every record of the old file, in its order, bulk-loaded into
// a file beside it that is then renamed over it. The result is as compact as an import, and
// a kill at any moment leaves the old file as it was. The old file is held against every
// other user from the first read to the rename.
int runRebuild(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {}, 2, 2);
    const std::filesystem::path dir = args.positional[0];
    const FileDef& def = fileByLabel(args.positional[1]);
    const std::string password = ctx.password(def);
    sweepStaging(dir);
    ErrorState err;
    StoreFile old(def.id, err, dir.string());
    auto refuse = [&](const std::string& why) {
        return Refusal("cannot rebuild the keys of " + old.path() + ": " + why +
                       "; it is left as it was");
    };
    uint64_t count = 0;
    Progress progress("rebuild " + std::string(def.label));
    auto copyInto = [&](StoreFile& from, StagedFile& to) {
        std::string failed;
        const int rc = from.readAll([&](std::span<const uint8_t> rec) {
            try {
                to.insert(rec);
            } catch (const Refusal& e) {
                failed = e.what();
                return false;
            }
            progress.step(++count);
            return true;
        });
        if (!failed.empty()) throw refuse(failed);
        if (rc != kOk) throw refuse(describe(from.error()));
    };
    if (old.open(kModeExclusive, password) == kOk) {
        StagedFile staged(def, dir, password, "rebuild");
        copyInto(old, staged);
        staged.commit();
        staged.installOverHeld();
        old.close();
    } else if (err.code == kKeyRebuild) {
        // Keys the store cannot use at all: a copy of the file gets them rebuilt in place by
        // the store, and its records then go into the new file as above.
        const int lock = ::open(old.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (lock < 0) throw refuse(std::strerror(errno));
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{lock};
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0)
            throw refuse(std::string(errorText(kLocked)) + " (" + std::to_string(kLocked) + ")");
        StagedFile staged(def, dir, password, "rebuild");
        const std::filesystem::path copyDir = staged.folder() / "old";
        makeFolder(copyDir);
        if (auto why =
                snapshotFile(old.path(), (copyDir / (std::string(def.label) + ".TPS")).string()))
            throw refuse(*why);
        ErrorState copyErr;
        StoreFile copy(def.id, copyErr, copyDir.string());
        if (copy.rebuildKeys(password) != kOk || copy.open(kModeExclusive, password) != kOk)
            throw refuse(describe(copyErr));
        copyInto(copy, staged);
        copy.close();
        staged.commit();
        staged.installOverHeld();
    } else {
        throw refuse(describe(err));
    }
    std::printf("%s: keys rebuilt (%llu records)\n", std::string(def.label).c_str(),
                static_cast<unsigned long long>(count));
    return kExitOk;
}

} // namespace tarvel::datatool
