// coi: Wright's F of dogs of a registry with the completeness of their pedigrees, or the
// breeds' average F by year of birth; mating: the F a test mating's puppies would have, with
// the common ancestors of the sire and the dam; and the pedigree findings of check.
#include <charconv>
#include <cstdio>
#include <string>

#include "analysis/findings.h"
#include "analysis/inbreeding.h"
#include "analysis/kinship.h"
#include "analysis/registry.h"
#include "records/codec.h"
#include "records/textio.h"
#include "tool.h"

namespace tarvel::datatool {

using namespace tarvel::analysis;

namespace {

// Every DOGS record of DIR, read once.
Registry loadDogs(Context& ctx, const std::string& dir) {
    // The store is handed err, and both refusals describe it. It is declared first, so it outlives
    // the store. A failed open or load throws, so a caller gets a registry only when the whole
    // load reported kOk.
    ErrorState err;
    StoreFile dogs(FileId::DOGS, err, dir);
    if (dogs.open(0x20, ctx.password(dogs.def())) != kOk)
        throw Refusal("cannot open " + dogs.path() + ": " + describe(err));
    Registry reg;
    if (loadRegistry(dogs, reg) != kOk)
        throw Refusal("cannot read " + dogs.path() + ": " + describe(err));
    return reg;
}

// Takes F as a fraction and rounds to two decimals: 0.0625 gives "6.25%".
std::string percent(double f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * f);
    return buf;
}

// The shortest text that reads back as the same double.
std::string number(double v) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // r.ec needs no test. to_chars writes no closing zero, hence the string built from the two
    // pointers.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A share of a generation in percent with at most one decimal: "100", "87.5", "1.6".
std::string share(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 100.0 * s);
    std::string t = buf;
    // Cuts only a bare ".0", so "100.0" becomes "100" while "87.5" stays. A known share below 0.05
    // percent also comes out as "0".
    if (t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
    return t;
}

// A node is a position in the pedigree graph, not the dog's number. Output goes through this
// function so that the user sees DOG:ID; dogs numbered 0 all show as "0".
std::string id(const Registry& reg, int32_t node) {
    return std::to_string(reg.dog(node).id);
}

// `12 "Буран"`, and `dog 12 "Буран"`.
std::string numbered(const Registry& reg, int32_t node) {
    return id(reg, node) + " \"" + reg.name(node) + "\"";
}
std::string dogText(const Registry& reg, int32_t node) {
    return "dog " + numbered(reg, node);
}

// `s` with blanks after it up to `width` characters (UTF-8 counted by characters).
std::string padded(std::string s, size_t width) {
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. "Буран" has 10
    // bytes but 5 characters, so a width of 30 adds 25 blanks, where printf's own width would
    // count bytes. Longer text is returned uncut.
    for (unsigned char c : s)
        chars += (c & 0xC0) != 0x80;
    if (chars < width) s.append(width - chars, ' ');
    return s;
}

// "23 -> 24 -> 23".
std::string chainText(const Registry& reg, const Loop& loop, const char* arrow = " -> ") {
    // The arrow goes in only once something has been written, so a chain of one dog gives just its
    // number. The CSV lines pass a blank as the arrow instead.
    std::string out;
    for (int32_t v : loop.chain) {
        if (!out.empty()) out += arrow;
        out += id(reg, v);
    }
    return out;
}

// A chain that ends on the number it starts with is the loop itself, as 23 -> 24 -> 23; otherwise
// it leads into one, as 30 -> 23 -> 24 -> 23. The chain must not be empty, so callers first check
// inOrBelowLoop for the node.
std::string loopRefusal(const Registry& reg, int32_t node) {
    const Loop l = reg.graph().loopOf(node);
    const bool in = l.chain.front() == l.chain.back();
    return dogText(reg, node) + (in ? " is its own ancestor: " : " descends from a loop: ") +
           chainText(reg, l) + " (each number a parent of the one before)";
}

// The dog a number names, or a refusal.
int32_t dogNumbered(const Registry& reg, const std::string& text, std::string_view what) {
    // Negative numbers are let through because the range of DOG:ID searched here runs from -99999
    // to 99999. A number in range that no dog has gives kNone and ends in the refusal below.
    const int64_t n = parseCount(text, what, -99999, 99999);
    const int32_t v = reg.nodeOfId(n);
    if (v == kNone) throw Refusal("no dog with number " + std::to_string(n));
    return v;
}

// Without the option the result is kFullDepth, which callers also compare against to print "all
// known generations" instead of a count.
int depthOption(const Args& args) {
    const std::string* d = args.option("depth");
    return d ? int(parseCount(*d, "--depth", 1, 999)) : kFullDepth;
}

// "1 generation", "4 generations".
std::string generations(int n) {
    return std::to_string(n) + (n == 1 ? " generation" : " generations");
}

// Generation 1 is the parents. Both parents and three of the four grandparents known gives "100
// 75"; when deepest is 0 the loop does not run and the text is "-".
std::string generationsText(const Completeness& c) {
    std::string out;
    for (int g = 1; g <= c.deepest; ++g) {
        if (!out.empty()) out += ' ';
        out += share(c.share(g));
    }
    return out.empty() ? "-" : out;
}

// ---- coi -------------------------------------------------------------------------------

struct DogLine {
    int32_t node;
    // When this is true, f and completeness hold only their starting values. The three writers
    // test it first and print the loop instead of those values.
    bool looped;
    double f;
    Completeness completeness;
};

// The lines of coi, each written as soon as it is worked out (a registry of deep pedigrees
// has long completeness lines: they are never all held at once).
class DogLines {
public:
    // The constructor already prints the heading or the opening bracket. runCoi therefore creates
    // the writer only after the registry is loaded and every DOG_ID is found, so that a refusal up
    // to then leaves standard output empty.
    DogLines(const Registry& reg, std::optional<textio::Format> format, int depth)
        : reg_(reg), format_(format), depth_(depth) {
        if (!format_) {
            std::printf("F over %s; generations complete/deepest; completeness: the share of "
                        "each generation known, %%, from the parents on\n",
                        depth == kFullDepth ? "all known generations" : generations(depth).c_str());
            // The widths here repeat those of the rows in text(); change both together or the
            // columns drift apart. The name is padded by hand because printf counts bytes.
            std::printf("%7s  %s  %8s  %9s  %s\n", "DOG:ID", padded("DOG:NAME", 30).c_str(), "F",
                        "complete", "completeness");
        } else if (*format_ == textio::Format::Csv) {
            // Seven columns. Both branches of csv() must supply the same number of commas, whether
            // the dog has an F or a loop.
            std::fputs("DOG:ID,DOG:NAME,F,complete,deepest,completeness,loop\r\n", stdout);
        } else {
            // No line break yet: json() starts its first object with one, so a run without dogs
            // closes as "[]".
            std::fputs("[", stdout);
        }
    }
    // Closes the JSON array when the writer goes out of scope, including when an exception unwinds
    // runCoi. The line break before the bracket is needed only after at least one object.
    ~DogLines() {
        if (format_ && *format_ == textio::Format::Json)
            std::fputs(lines_ ? "\n]\n" : "]\n", stdout);
    }

    void write(const DogLine& l) {
        if (!format_)
            text(l);
        else if (*format_ == textio::Format::Csv)
            csv(l);
        else
            json(l);
        // Counted after the line is written: json() reads zero as "first object, no comma", and
        // the destructor reads it as "empty array".
        ++lines_;
    }

private:
    void text(const DogLine& l) {
        const std::string name = padded(reg_.name(l.node), 30);
        // The chain of the loop takes the place of the completeness, "loop" stands in the F
        // column, and the column for complete/deepest stays blank.
        if (l.looped) {
            std::printf("%7s  %s  %8s  %9s  %s\n", id(reg_, l.node).c_str(), name.c_str(), "loop",
                        "", chainText(reg_, reg_.graph().loopOf(l.node)).c_str());
            return;
        }
        const std::string gens =
            std::to_string(l.completeness.complete) + "/" + std::to_string(l.completeness.deepest);
        std::printf("%7s  %s  %8s  %9s  %s\n", id(reg_, l.node).c_str(), name.c_str(),
                    percent(l.f).c_str(), gens.c_str(), generationsText(l.completeness).c_str());
    }

    void csv(const DogLine& l) {
        std::string out = id(reg_, l.node) + ",";
        textio::appendCsvField(out, reg_.name(l.node));
        if (l.looped) {
            // Five commas leave F, complete, deepest and completeness empty and put the chain in
            // the last column. The chain is parted by blanks, so the field needs no quotes.
            out += ",,,,," + chainText(reg_, reg_.graph().loopOf(l.node), " ") + "\r\n";
        } else {
            out += "," + number(l.f) + "," + std::to_string(l.completeness.complete) + "," +
                   std::to_string(l.completeness.deepest) + ",";
            // The shares of all generations share one CSV field, parted by semicolons, as
            // "1;0.75". They are fractions here, not the percentages of the text form.
            for (int g = 1; g <= l.completeness.deepest; ++g)
                out += (g > 1 ? ";" : "") + number(l.completeness.share(g));
            out += ",\r\n";
        }
        std::fputs(out.c_str(), stdout);
    }

    void json(const DogLine& l) {
        // The separator goes before each object, not after it, because the writer does not know
        // which dog is the last.
        std::string out = lines_ ? ",\n" : "\n";
        out += "{\"DOG:ID\":" + id(reg_, l.node) + ",\"DOG:NAME\":";
        textio::appendJsonString(out, reg_.name(l.node));
        out +=
            ",\"depth\":" + (depth_ == kFullDepth ? std::string("null") : std::to_string(depth_));
        if (l.looped) {
            // A looped dog has "f" as null and a "loop" array, and lacks the keys complete,
            // deepest and completeness; a reader of the JSON has to allow for both shapes.
            out += ",\"f\":null,\"loop\":[";
            const Loop loop = reg_.graph().loopOf(l.node);
            for (size_t i = 0; i < loop.chain.size(); ++i)
                out += (i ? "," : "") + id(reg_, loop.chain[i]);
            out += "]}";
        } else {
            out += ",\"f\":" + number(l.f) +
                   ",\"complete\":" + std::to_string(l.completeness.complete) +
                   ",\"deepest\":" + std::to_string(l.completeness.deepest) + ",\"completeness\":[";
            for (int g = 1; g <= l.completeness.deepest; ++g)
                out += (g > 1 ? "," : "") + number(l.completeness.share(g));
            out += "]}";
        }
        std::fputs(out.c_str(), stdout);
    }

    // Held by reference, so the registry must outlive the writer.
    const Registry& reg_;
    // Empty means the text table.
    std::optional<textio::Format> format_;
    int depth_;
    size_t lines_ = 0;
};

// A null format asks for the text table. The F values are worked out for the whole registry in one
// pass even when --breed picks a single breed, since only averagesByYear is told the breed.
int byYear(const Registry& reg, const Args& args, textio::Format* format) {
    const std::string* b = args.option("breed");
    const int32_t breed = b ? int32_t(parseCount(*b, "--breed", 0, 999)) : -1;
    const PedigreeGraph& g = reg.graph();
    const std::vector<double> f = inbreedingAll(g.orderedSires(), g.orderedDams());
    const std::vector<YearAverage> rows = averagesByYear(reg, f, breed);
    if (!format) {
        // ordered() falls short of size() when some dogs lie in or below a loop and so have no
        // place in the order of parents and offspring. The heading then says that the averages
        // leave them out.
        std::printf("Average F at full depth by breed and year of birth (year 0: no valid date "
                    "of birth)%s\n",
                    g.ordered() < g.size() ? "; dogs in or below a loop are left out" : "");
        std::printf("%5s  %4s  %7s  %8s  %8s  %7s\n", "breed", "year", "dogs", "mean F", "max F",
                    "inbred");
        for (const YearAverage& a : rows)
            std::printf("%5d  %4d  %7lld  %8s  %8s  %7lld\n", a.breed, a.year,
                        static_cast<long long>(a.dogs), percent(a.meanF).c_str(),
                        percent(a.maxF).c_str(), static_cast<long long>(a.inbred));
        return kExitOk;
    }
    std::string out;
    if (*format == textio::Format::Csv) {
        out = "breed,year,dogs,meanF,maxF,inbred\r\n";
        for (const YearAverage& a : rows)
            out += std::to_string(a.breed) + "," + std::to_string(a.year) + "," +
                   std::to_string(a.dogs) + "," + number(a.meanF) + "," + number(a.maxF) + "," +
                   std::to_string(a.inbred) + "\r\n";
    } else {
        out = "[";
        for (size_t k = 0; k < rows.size(); ++k) {
            const YearAverage& a = rows[k];
            // The std::string around the separator is needed: two character pointers cannot be
            // added with +.
            out += std::string(k ? ",\n" : "\n") + "{\"breed\":" + std::to_string(a.breed) +
                   ",\"year\":" + std::to_string(a.year) + ",\"dogs\":" + std::to_string(a.dogs) +
                   ",\"meanF\":" + number(a.meanF) + ",\"maxF\":" + number(a.maxF) +
                   ",\"inbred\":" + std::to_string(a.inbred) + "}";
        }
        // With no rows the opening bracket is closed directly, giving "[]".
        out += rows.empty() ? "]\n" : "\n]\n";
    }
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

// ---- mating ----------------------------------------------------------------------------

// A share with three decimals: the parts of F are often small.
std::string percent3(double f) {
    // An ancestor's part of 1/1024 shows as "0.098%" here, where percent() would round it to
    // "0.10%".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f%%", 100.0 * f);
    return buf;
}

// The heading with the count is printed even for unrelated parents, as "(0)"; the table follows
// only when there are rows. The rows are printed in the order in which r.common holds them, with
// no sorting here.
void printCommonAncestors(const Registry& reg, const KinshipResult& r) {
    std::printf("Common ancestors (%zu), the largest contribution first:\n", r.common.size());
    if (r.common.empty()) return;
    std::printf("  %7s  %s  %8s  %12s  %s\n", "DOG:ID", padded("DOG:NAME", 30).c_str(), "own F",
                "contribution", "generations (sire's side - dam's side)");
    for (const CommonAncestor& c : r.common)
        std::printf("  %7s  %s  %8s  %12s  %s\n", id(reg, c.node).c_str(),
                    padded(reg.name(c.node), 30).c_str(), percent3(c.ownF).c_str(),
                    percent3(c.contribution).c_str(), occurrenceText(c).c_str());
}

} // namespace

int runCoi(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"depth", "format", "breed"}, 1, SIZE_MAX, {"by-year"});
    const int depth = depthOption(args);
    std::optional<textio::Format> format = formatOption(args);
    // Option mixes that make no sense are turned down before the registry is read, which can take
    // long.
    if (args.flag("by-year")) {
        if (args.positional.size() > 1) throw UsageError("--by-year takes no DOG_ID");
        if (args.option("depth")) throw UsageError("--by-year is at full depth");
    } else if (args.option("breed")) {
        throw UsageError("--breed goes with --by-year");
    }
    const Registry reg = loadDogs(ctx, args.positional[0]);
    if (args.flag("by-year")) return byYear(reg, args, format ? &*format : nullptr);

    const PedigreeGraph& g = reg.graph();
    std::vector<int32_t> nodes;
    if (args.positional.size() > 1) {
        // Named dogs keep the order of the command line, and a number given twice gets two lines.
        // The first unknown number throws before any line is written.
        for (size_t k = 1; k < args.positional.size(); ++k)
            nodes.push_back(dogNumbered(reg, args.positional[k], "DOG_ID"));
    } else {
        // Every dog: the numbered ones by number, then those numbered 0 in the store's order.
        for (int64_t n = -99999; n <= 99999; ++n)
            if (const int32_t v = reg.nodeOfId(n); v != kNone) nodes.push_back(v);
        // Walks the input positions, which follow the store, and turns each into a graph node
        // before asking for the dog.
        for (int32_t input = 0; input < reg.size(); ++input)
            if (reg.dog(g.nodeOf(input)).id == 0) nodes.push_back(g.nodeOf(input));
    }
    std::vector<double> all;
    // For more than 64 dogs at full depth one pass works out every F together. With fewer dogs, or
    // with --depth, the vector stays empty, and the loop below takes that as the sign to work out
    // each dog alone.
    if (depth == kFullDepth && nodes.size() > 64)
        all = inbreedingAll(g.orderedSires(), g.orderedDams());
    Analyst an(g);
    int refused = 0;
    DogLines out(reg, format, depth);
    for (int32_t v : nodes) {
        DogLine l{v, g.inOrBelowLoop(v), 0.0, {}};
        if (l.looped) {
            // A dog asked for by number that has no F counts as refused: it gets a message on
            // standard error, its line is still written, and the exit code changes. In a run over
            // all dogs the "loop" line is enough and the exit code stays kExitOk.
            if (args.positional.size() > 1) {
                std::fprintf(stderr, "tarvel-data coi: %s\n", loopRefusal(reg, v).c_str());
                ++refused;
            }
        } else {
            l.completeness = an.completeness(v, depth);
            // The vector is indexed by node, like the graph, not by DOG:ID or by the place in the
            // output.
            l.f = !all.empty() ? all[size_t(v)] : an.dog(v, depth, false).f;
        }
        out.write(l);
    }
    return refused ? kExitRefused : kExitOk;
}

int runMating(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"depth"}, 3, 3);
    const int depth = depthOption(args);
    const Registry reg = loadDogs(ctx, args.positional[0]);
    const int32_t sire = dogNumbered(reg, args.positional[1], "SIRE_ID");
    const int32_t dam = dogNumbered(reg, args.positional[2], "DAM_ID");
    if (sire == dam) throw Refusal("SIRE_ID and DAM_ID name the same dog");
    // A dog in or below a loop has no F, so neither has its litter. Both parents are tested before
    // the first line is printed.
    for (int32_t v : {sire, dam})
        if (reg.graph().inOrBelowLoop(v)) throw Refusal(loopRefusal(reg, v));

    Analyst an(reg.graph());
    const MatingResult m = an.mating(sire, dam, depth);
    std::printf("Test mating: sire %s x dam %s\n", numbered(reg, sire).c_str(),
                numbered(reg, dam).c_str());
    // A doubtful sex is only noted and the mating is worked out all the same. The tests differ: a
    // sire gets the note whenever isMaleWord fails, a dam only when isMale holds. The recorded
    // bytes are Windows-1251 and are converted for printing.
    if (!reg.isMaleWord(sire))
        std::printf("Note: the sire's sex is recorded as \"%s\"\n",
                    codec::cp1251ToUtf8(reg.polBytes(sire)).c_str());
    if (reg.isMale(dam))
        std::printf("Note: the dam's sex is recorded as \"%s\"\n",
                    codec::cp1251ToUtf8(reg.polBytes(dam)).c_str());
    // A given --depth is named in this line, while the line for R says all generations, so the two
    // figures can rest on different parts of the pedigree.
    std::printf("Puppies' F over %s: %s\n",
                depth == kFullDepth ? "all known generations" : generations(depth).c_str(),
                percent(m.puppies.f).c_str());
    std::printf("Relationship of the sire and the dam (R, all generations): %s\n",
                percent(m.relationship).c_str());
    std::printf("Own F of the sire: %s; of the dam: %s\n", percent(m.sireF).c_str(),
                percent(m.damF).c_str());
    // These are the puppies' generations, so generation 1 is the sire and the dam themselves.
    const Completeness& c = m.puppies.completeness;
    std::printf("The puppies' pedigree: %d of %d generations complete; completeness %s %%\n",
                c.complete, c.deepest, generationsText(c).c_str());
    printCommonAncestors(reg, m.puppies);
    return kExitOk;
}

void printPedigreeFindings(const Registry& reg) {
    const std::vector<Finding> findings = pedigreeFindings(reg);
    std::printf("Pedigree findings (not damage: they leave the registry sound):\n");
    // Indexed by the value of FindingKind, so the labels must stand in the order of that enum, and
    // a new kind needs an entry here as well as a case in the switch below.
    const char* labels[] = {"loops of parents",
                            "dogs in or below a loop (no F)",
                            "sire whose sex is not КОБЕЛЬ",
                            "dam that is a male",
                            "parent born after or < 6 months before",
                            "dog named as its own parent",
                            "parent of another breed"};
    for (const Finding& f : findings) {
        // count is the full number of cases, while f.first holds the ones to print. With 25 cases
        // and 10 held, the closing line says "... and 15 more".
        std::printf("  %s %llu\n", padded(labels[size_t(f.kind)], 40).c_str(),
                    static_cast<unsigned long long>(f.count));
        for (const FindingCase& c : f.first) {
            std::string text;
            // Empty when the case names no parent; only the kinds that concern a parent use this
            // text.
            const std::string parent =
                c.parent == kNone ? "" : std::string(c.sire ? "sire " : "dam ") + id(reg, c.parent);
            switch (f.kind) {
            case FindingKind::Loop:
                text = chainText(reg, c.loop);
                break;
            case FindingKind::BelowLoop:
                text = dogText(reg, c.dog) + ": " + chainText(reg, c.loop);
                break;
            case FindingKind::SireNotMale:
            case FindingKind::DamMale:
                text = dogText(reg, c.dog) + ": " + parent + " is \"" +
                       codec::cp1251ToUtf8(reg.polBytes(c.parent)) + "\"";
                break;
            // The braces give the lambda its own scope; without them the case labels after it
            // would jump over its initialization, which C++ does not allow.
            case FindingKind::BornTooLate: {
                auto date = [](int32_t day) {
                    const codec::Date d = codec::dayToDate(day);
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
                    return std::string(buf);
                };
                text = dogText(reg, c.dog) + " born " + date(reg.dog(c.dog).born) + ": " + parent +
                       " born " + date(reg.dog(c.parent).born);
                break;
            }
            case FindingKind::OwnParent:
                // The parent is the dog already named, so only its role is added.
                text = dogText(reg, c.dog) + " as its own " + (c.sire ? "sire" : "dam");
                break;
            case FindingKind::OtherBreed:
                text = dogText(reg, c.dog) + " of breed " + std::to_string(reg.dog(c.dog).breed) +
                       ": " + parent + " of breed " + std::to_string(reg.dog(c.parent).breed);
                break;
            }
            std::printf("    %s\n", text.c_str());
        }
        if (f.count > f.first.size())
            std::printf("    ... and %llu more\n",
                        static_cast<unsigned long long>(f.count - f.first.size()));
    }
}

} // namespace tarvel::datatool
