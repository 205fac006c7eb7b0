// progeny: what the offspring of a sire or a dam did in field trials and at shows (or those of
// one mating, or the grandchildren), and the ranking of a breed's sires or dams by any of
// these figures; as text, CSV or JSON, or as one PDF page per sire or dam.

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/progeny.h"
#include "pdfout.h"
#include "print/page/progeny_page.h"
#include "records/atomicfile.h"
#include "records/codec.h"
#include "records/records.h"
#include "records/textio.h"
#include "tool.h"

namespace tarvel::datatool {

using namespace tarvel::analysis;

namespace {

// ---- the registry's files ---------------------------------------------------------------

struct Files {
    // The files share `err`, which is declared before them: members are built in declaration order
    // and destroyed in reverse, so it outlasts them all. Moving it below the files would break
    // that.
    explicit Files(const std::string& dir)
        : dogs(FileId::DOGS, err, dir), trials(FileId::ISPYT, err, dir),
          shows(FileId::VYSTAV, err, dir), grades(FileId::OCENKA, err, dir),
          classes(FileId::KLASS, err, dir), breeds(FileId::PORODA, err, dir) {}
    ErrorState err;
    StoreFile dogs, trials, shows, grades, classes, breeds;

    // DOGS must open; a missing ISPYT, VYSTAV, OCENKA, KLASS or PORODA counts nothing (or
    // leaves the names unknown), as the lists show an empty file.
    void open(Context& ctx) {
        // The password goes only to DOGS. A damaged key gets a hint of its own, since the user can
        // mend it with a rebuild.
        if (dogs.open(0x20, ctx.password(dogs.def())) != kOk) {
            std::string why = describe(err);
            if (err.code == kKeyRebuild) why += " (tarvel-data rebuild DIR DOGS mends it)";
            throw Refusal("cannot open " + dogs.path() + ": " + why);
        }
        // A missing file is skipped and stays closed, which progeny(), breedName() and
        // gradeNames() test for. One that exists but does not open is refused, so its records are
        // never silently counted as nothing.
        for (StoreFile* f : {&trials, &shows, &grades, &classes, &breeds})
            if (std::filesystem::exists(f->path()) && f->open(0x20) != kOk)
                throw Refusal("cannot open " + f->path() + ": " + describe(err));
    }
    // The refusal of a read that failed: the file it was reading, and why.
    Refusal unreadable(const ProgenyFiles& from, const std::string& dir) const {
        // Call this before another read on these files, because the reason comes from the shared
        // `err`. `from.failed` may be null; the message then names the registry's folder instead
        // of a file.
        return Refusal("cannot read " +
                       (from.failed ? from.failed->path() : "the registry in " + dir) + ": " +
                       describe(err));
    }
    ProgenyFiles progeny() {
        // A closed file is handed over as a null pointer. The result points into this object, so
        // Files must stay in place while the ProgenyFiles is in use.
        auto open = [](StoreFile& f) { return f.isOpen() ? &f : nullptr; };
        return {&dogs, open(trials), open(shows), open(grades), open(classes)};
    }
    // POR:PORODA of breed `n` (UTF-8), empty when not on file.
    std::string breedName(int64_t n) {
        PorodaRec r;
        // The order of the tests matters: the fetch runs only on an open file and with a number
        // the record accepted as its key.
        if (!breeds.isOpen() || !r.setNpor(n) ||
            breeds.fetch(keyOf("POR:KEY_NPOR").index, r.bytes()) != kOk)
            return {};
        return r.poroda();
    }
    // The grades of OCENKA in the store's order of their numbers: number and text.
    std::vector<std::pair<int64_t, std::string>> gradeNames() {
        std::vector<std::pair<int64_t, std::string>> out;
        // With OCENKA missing the list is empty, so the ranking and the CSV simply have no grade
        // columns.
        if (!grades.isOpen()) return out;
        KeyCursor c(grades, keyOf("OCE:KEY_NOCE").index);
        c.setStart();
        OcenkaRec r;
        while (c.next(r.bytes()) == kOk)
            out.push_back({r.noce(), r.ocenka()});
        return out;
    }
};

// Everything written to standard output goes through here: a write that fails is refused.
void writeOut(const std::string& s) {
    // The flush is part of the check: stdout is buffered, so fwrite can take every byte and the
    // failure, such as a full disk, shows only when the buffer is written out.
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() || std::fflush(stdout) != 0)
        throw Refusal("cannot write to standard output");
}

// ---- numbers as text ------------------------------------------------------------------

// The shortest text that reads back as the same double.
std::string number(double v) {
    // The shortest form of a double takes at most 24 characters, so 32 is enough. to_chars ends
    // the text with no null, hence the end pointer, and ignores the locale: the decimal sign is a
    // point in JSON and CSV alike.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
// With these two overloads a plain int would be ambiguous, so signed values go through
// std::to_string instead.
std::string number(uint64_t v) {
    return std::to_string(v);
}
// Null keeps "nothing to average" apart from a true mean of 0.
std::string meanJson(const Mean& m) {
    return m.empty() ? "null" : number(m.value());
}
// 1 of 4 gives 0.25; a share of nothing is null, which also avoids dividing by zero.
std::string shareJson(uint64_t n, uint64_t of) {
    return of ? number(double(n) / double(of)) : "null";
}
// The quotes come with the result, so callers put none around it.
std::string text(std::string_view s) {
    std::string out;
    textio::appendJsonString(out, s);
    return out;
}
// Takes a fraction, not a percentage: 0.125 becomes 12.5%.
std::string percent(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * share);
    return buf;
}
std::string mean(const Mean& m) {
    if (m.empty()) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", m.value());
    return buf;
}
// A day the codec does not accept becomes "-". The JSON code asks isValidDay itself first, because
// it needs null there.
std::string date(int32_t day) {
    if (!codec::isValidDay(day)) return "-";
    const codec::Date d = codec::dayToDate(day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}
// `s` with blanks after it up to `width` characters (UTF-8 counted by characters).
std::string padded(std::string s, size_t width) {
    // printf widths count bytes, which would misalign names in Cyrillic. A UTF-8 continuation byte
    // has the form 10xxxxxx and is not counted: a name of 4 Cyrillic letters is 8 bytes but 4
    // characters, so a width of 30 adds 26 blanks. Longer text is returned uncut.
    size_t chars = 0;
    for (unsigned char c : s)
        chars += (c & 0xC0) != 0x80;
    if (chars < width) s.append(width - chars, ' ');
    return s;
}
const char* roleKey(Role r) {
    return r == Role::Sire ? "sire" : "dam";
}
const char* sexKey(Sex s) {
    return s == Sex::Male ? "male" : s == Sex::Female ? "female" : "unknown";
}

// ---- JSON -------------------------------------------------------------------------------

std::string degreesJson(const std::array<uint64_t, kDegrees>& counts, uint64_t of, bool shares) {
    // One member per degree, zero counts included, so the keys are the same for every dog. `of`
    // matters only when `shares` is set; the callers that pass false get plain counts.
    std::string out = "{";
    for (int d = 0; d < kDegrees; ++d) {
        out += (d ? "," : "") + text(degreeKey(Degree(d))) + ":";
        if (shares)
            out += "{\"count\":" + number(counts[size_t(d)]) +
                   ",\"share\":" + shareJson(counts[size_t(d)], of) + "}";
        else
            out += number(counts[size_t(d)]);
    }
    return out + "}";
}

std::string talliesJson(const std::vector<Tally>& tallies) {
    std::string out = "[";
    for (size_t i = 0; i < tallies.size(); ++i) {
        const Tally& t = tallies[i];
        out += i ? "," : "";
        // Only an Unknown tally loses its number. A None tally keeps the number but has a null
        // name, and "kind" tells a reader which case it is.
        out += "{\"number\":" + (t.kind == Tally::Unknown ? "null" : std::to_string(t.number));
        out += ",\"name\":" + (t.kind == Tally::Named ? text(t.name) : "null");
        out += std::string(",\"kind\":") + (t.kind == Tally::Named  ? "\"named\""
                                            : t.kind == Tally::None ? "\"none\""
                                                                    : "\"unknown\"");
        out += ",\"count\":" + number(t.count) + "}";
    }
    return out + "]";
}

// Returns an object whose last brace is still open, so that detailJson can add members to it. The
// caller must append "}" in either case.
std::string figuresJson(const ProgenyFigures& f) {
    std::string out = "{\"DOG:ID\":" + std::to_string(f.id) + ",\"DOG:NAME\":" + text(f.name) +
                      ",\"role\":\"" + roleKey(f.role) + "\",\"breed\":" + std::to_string(f.breed);
    // These two members appear only when the figures were narrowed to one mating or taken over the
    // grandchildren; their absence means plain offspring.
    if (f.mate) out += ",\"mate\":" + std::to_string(*f.mate);
    if (f.grandchildren) out += ",\"grandchildren\":true";
    out += ",\"offspring\":{\"total\":" + number(f.offspring) + ",\"males\":" + number(f.males) +
           ",\"females\":" + number(f.females) + ",\"sex_unknown\":" + number(f.sexUnknown) +
           ",\"registered\":" + number(f.registered) + ",\"litters\":" + number(f.litters) +
           ",\"years\":[";
    // Year 0 stands for an unknown year and is written as null.
    for (size_t i = 0; i < f.birthYears.size(); ++i)
        out += std::string(i ? "," : "") + "{\"year\":" +
               (f.birthYears[i].first ? std::to_string(f.birthYears[i].first) : "null") +
               ",\"count\":" + number(f.birthYears[i].second) + "}";
    // The shares have different bases: tried_share is over all offspring, those of "diplomas" over
    // the tried ones. With 10 offspring, 4 tried and 1 of these at a degree, they are 0.4 and
    // 0.25. "awarded" counts over the trials and carries no shares. A negative best total means
    // there is none.
    out += "]},\"trials\":{\"tried\":" + number(f.tried) +
           ",\"tried_share\":" + shareJson(f.tried, f.offspring) +
           ",\"trials\":" + number(f.trials) +
           ",\"diplomas\":" + degreesJson(f.bestDegree, f.tried, true) +
           ",\"awarded\":" + degreesJson(f.awarded, f.trials, false) +
           ",\"mean_total\":" + meanJson(f.total) +
           ",\"best_total\":" + (f.bestTotal < 0 ? "null" : std::to_string(f.bestTotal)) +
           ",\"totals_unknown\":" + number(f.totalsUnknown) + ",\"elements\":[";
    // Elements are told apart by position alone, so an empty mean still takes its place as null.
    for (int e = 0; e < kElements; ++e)
        out += (e ? "," : "") + meanJson(f.elements[size_t(e)]);
    out += "],\"years\":[";
    for (size_t i = 0; i < f.trialYears.size(); ++i) {
        const YearTrials& y = f.trialYears[i];
        out += std::string(i ? "," : "") +
               "{\"year\":" + (y.year ? std::to_string(y.year) : "null") +
               ",\"trials\":" + number(y.trials) + ",\"mean_total\":" + meanJson(y.total) + "}";
    }
    // As with the trials, shown_share is over all offspring.
    out += "]},\"shows\":{\"shown\":" + number(f.shown) +
           ",\"shown_share\":" + shareJson(f.shown, f.offspring) + ",\"shows\":" + number(f.shows) +
           ",\"grades\":" + talliesJson(f.grades) + ",\"classes\":" + talliesJson(f.classes) +
           ",\"mean_points\":" + meanJson(f.points) + "}";
    return out;
}

// Continues the object figuresJson left open: it starts with a comma and leaves the closing brace
// to the caller. It needs the groups and lines that progenyOf fills in.
std::string detailJson(const ProgenyFigures& f) {
    std::string out = ",\"" + std::string(f.grandchildren ? "through" : "mates") + "\":[";
    for (size_t i = 0; i < f.groups.size(); ++i) {
        const GroupFigures& g = f.groups[i];
        // Two gaps are kept apart: an unknown parent has a null id, while one with a number but no
        // record keeps the id and has only a null name.
        out += std::string(i ? ",\n" : "\n") +
               "{\"DOG:ID\":" + (g.id ? std::to_string(g.id) : "null") +
               ",\"DOG:NAME\":" + (g.known ? text(g.name) : "null") +
               ",\"litters\":" + number(g.litters) + ",\"offspring\":" + number(g.offspring) +
               ",\"tried\":" + number(g.tried) +
               ",\"diplomas\":" + degreesJson(g.bestDegree, g.tried, false) +
               ",\"mean_total\":" + meanJson(g.total) + "}";
    }
    out += "],\"dogs\":[";
    for (size_t i = 0; i < f.lines.size(); ++i) {
        const OffspringLine& l = f.lines[i];
        // The diploma is null for a dog without trials; a dog that was tried has the key of its
        // best degree, whatever that is. Negative totals and points mean none and become null.
        out += std::string(i ? ",\n" : "\n") + "{\"DOG:ID\":" + std::to_string(l.id) +
               ",\"DOG:NAME\":" + text(l.name) + ",\"sex\":\"" + sexKey(l.sex) +
               "\",\"born\":" + (codec::isValidDay(l.born) ? text(date(l.born)) : "null") +
               ",\"registered\":" + (l.registered ? "true" : "false") + ",\"" +
               (f.grandchildren ? "through" : "mate") +
               "\":" + (l.groupId ? std::to_string(l.groupId) : "null") +
               ",\"trials\":" + std::to_string(l.trials) +
               ",\"diploma\":" + (l.trials ? text(degreeKey(l.best)) : "null") +
               ",\"best_total\":" + (l.bestTotal < 0 ? "null" : std::to_string(l.bestTotal)) +
               ",\"shows\":" + std::to_string(l.shows) +
               ",\"best_points\":" + (l.bestPoints < 0 ? "null" : std::to_string(l.bestPoints)) +
               "}";
    }
    return out + "]";
}

// ---- CSV: one row per sire or dam -------------------------------------------------------

struct CsvColumn {
    std::string header;
    FigureField field;
};

// The fixed figures come first, then one column for each grade on file, so the header's width
// depends on the registry.
std::vector<CsvColumn> csvColumns(const std::vector<std::pair<int64_t, std::string>>& grades) {
    std::vector<CsvColumn> cols;
    for (const FigureField& f : figureFields())
        cols.push_back({std::string(f.key), f});
    for (const auto& [n, name] : grades) {
        // This is the same key --sort accepts, and both go through figureField, so a column shows
        // the very value the ranking is sorted by.
        const std::string key = "grade:" + std::to_string(n);
        cols.push_back({key, *figureField(key)});
    }
    return cols;
}

// The order here must match csvRow: four leading fields, the columns of `cols`, then the two
// tallies. Change both together.
std::string csvHeader(const std::vector<CsvColumn>& cols) {
    std::string out = "DOG:ID,DOG:NAME,role,breed";
    for (const CsvColumn& c : cols)
        out += "," + c.header;
    return out + ",grades,classes\r\n";
}

// Gives, for a named tally of 3 and a None tally of 2, the name followed by " 3; none 2". The text
// report uses it too.
std::string talliesCsv(const std::vector<Tally>& tallies) {
    std::string out;
    for (const Tally& t : tallies) {
        if (!out.empty()) out += "; ";
        out += (t.kind == Tally::Named  ? t.name
                : t.kind == Tally::None ? std::string("none")
                                        : std::string("unknown")) +
               " " + number(t.count);
    }
    return out;
}

// Names and tallies go through appendCsvField because they hold free text. The other values are
// numbers or fixed keys and cannot contain a comma.
std::string csvRow(const ProgenyFigures& f, const std::vector<CsvColumn>& cols) {
    std::string out = std::to_string(f.id) + ",";
    textio::appendCsvField(out, f.name);
    out += std::string(",") + roleKey(f.role) + "," + std::to_string(f.breed);
    for (const CsvColumn& c : cols) {
        // A figure without a value leaves its cell empty, so it is not taken for 0.
        const std::optional<double> v = c.field.value(f);
        out += "," + (v ? number(*v) : std::string());
    }
    out += ",";
    textio::appendCsvField(out, talliesCsv(f.grades));
    out += ",";
    textio::appendCsvField(out, talliesCsv(f.classes));
    return out + "\r\n";
}

// ---- text ------------------------------------------------------------------------------

std::string degreesText(const std::array<uint64_t, kDegrees>& counts, uint64_t of, bool shares) {
    std::string out;
    for (int d = 0; d < kDegrees; ++d) {
        if (d) out += ", ";
        out += std::string(degreeKey(Degree(d))) + " " + number(counts[size_t(d)]);
        // Without the test of `of` a parent with no tried offspring would divide by zero. 2 of 8
        // is written as "2 (25.0%)".
        if (shares && of) out += " (" + percent(double(counts[size_t(d)]) / double(of)) + ")";
    }
    return out;
}

// The whole report is built in memory and written at the end, so an error while building it leaves
// no half report on standard output. `f` must have its groups and lines; `mateName` is used only
// when `f.mate` is set.
void writeText(const ProgenyFigures& f, const std::string& breedName, const std::string& mateName) {
    std::string out = std::string(f.role == Role::Sire ? "Sire " : "Dam ") + std::to_string(f.id) +
                      " \"" + f.name + "\", breed " + std::to_string(f.breed);
    if (!breedName.empty()) out += " (" + breedName + ")";
    out += "\n";
    if (f.mate) out += "Mating with " + std::to_string(*f.mate) + " \"" + mateName + "\"\n";
    if (f.grandchildren) out += "Grandchildren (the offspring of the offspring)\n";
    out += "Offspring: " + number(f.offspring) + " (males " + number(f.males) + ", females " +
           number(f.females) + ", sex unknown " + number(f.sexUnknown) + "), registered " +
           number(f.registered) + ", litters " + number(f.litters) + "\n";
    out += "Born:";
    for (const auto& [year, n] : f.birthYears)
        out += " " + (year ? std::to_string(year) : std::string("unknown")) + " " + number(n) + ";";
    // Each year ends in ";", so the last one is taken off: "Born: 2001 4; 2003 5". With no years
    // the line ends in ":" and stays as it is.
    if (!out.empty() && out.back() == ';') out.pop_back();
    out += "\nField trials: tried " + number(f.tried) + " of " + number(f.offspring);
    if (f.offspring) out += " (" + percent(f.triedShare()) + ")";
    out += ", " + number(f.trials) + " trials\n";
    out +=
        "Diplomas (the best of each tried offspring): " + degreesText(f.bestDegree, f.tried, true) +
        "\n";
    out += "Diplomas of the trials: " + degreesText(f.awarded, f.trials, false) + "\n";
    out += "Total (as stored): mean " + mean(f.total) + ", best " +
           (f.bestTotal < 0 ? std::string("-") : std::to_string(f.bestTotal));
    if (f.totalsUnknown) out += ", unreadable " + number(f.totalsUnknown);
    out += "\nElements, mean:";
    // The array counts from 0, the printed element numbers from 1.
    for (int e = 0; e < kElements; ++e)
        out += " " + std::to_string(e + 1) + ":" + mean(f.elements[size_t(e)]);
    out += "\nBy year of trial:";
    for (const YearTrials& y : f.trialYears)
        out += " " + (y.year ? std::to_string(y.year) : std::string("unknown")) + " " +
               number(y.trials) + " trials mean " + mean(y.total) + ";";
    if (out.back() == ';') out.pop_back();
    out += "\nShows: shown " + number(f.shown) + " of " + number(f.offspring);
    if (f.offspring) out += " (" + percent(f.shownShare()) + ")";
    out += ", " + number(f.shows) + " shows, mean points " + mean(f.points) + "\n";
    out += "Grades: " + talliesCsv(f.grades) + "\n";
    out += "Classes: " + talliesCsv(f.classes) + "\n";

    // Groups are by the other parent, so a sire's are listed by dam; for grandchildren they are
    // the offspring the line runs through.
    const char* groupTitle = f.grandchildren        ? "Through"
                             : f.role == Role::Sire ? "By dam"
                                                    : "By sire";
    out += std::string("\n") + groupTitle + ":\n";
    char buf[256];
    // The heading and the rows below repeat the same widths, so a column changed in one must be
    // changed in the other. Names are padded beforehand and printed with a bare %s, for the reason
    // given at padded().
    std::snprintf(buf, sizeof buf, "  %7s  %s  %7s  %9s  %5s  %3s  %3s  %3s  %10s\n", "DOG:ID",
                  padded("DOG:NAME", 30).c_str(), "litters", "offspring", "tried", "I", "II", "III",
                  "mean total");
    out += buf;
    for (const GroupFigures& g : f.groups) {
        // Id 0 means the parent is not recorded at all; a number without a record is "(not on
        // file)".
        const std::string name = g.id == 0 ? "(unknown)" : g.known ? g.name : "(not on file)";
        // The c_str() pointers belong to temporaries that live until the end of this full
        // expression. Taking one into a variable before the call would leave it dangling.
        std::snprintf(buf, sizeof buf, "  %7s  %s  %7s  %9s  %5s  %3s  %3s  %3s  %10s\n",
                      g.id ? std::to_string(g.id).c_str() : "-", padded(name, 30).c_str(),
                      number(g.litters).c_str(), number(g.offspring).c_str(),
                      number(g.tried).c_str(), number(g.bestDegree[0]).c_str(),
                      number(g.bestDegree[1]).c_str(), number(g.bestDegree[2]).c_str(),
                      mean(g.total).c_str());
        out += buf;
    }
    out += "\nDogs:\n";
    std::snprintf(buf, sizeof buf, "  %7s  %s  %-7s  %-10s  %7s  %6s  %-7s  %5s  %5s  %6s\n",
                  "DOG:ID", padded("DOG:NAME", 30).c_str(), "sex", "born",
                  f.grandchildren ? "through" : "mate", "trials", "diploma", "total", "shows",
                  "points");
    out += buf;
    for (const OffspringLine& l : f.lines) {
        // The cast makes the id fit %lld on platforms where int64_t is a long. A dog without
        // trials shows "-" as its diploma, which keeps it apart from one tried without success.
        std::snprintf(buf, sizeof buf, "  %7lld  %s  %-7s  %-10s  %7s  %6u  %-7s  %5s  %5u  %6s\n",
                      static_cast<long long>(l.id), padded(l.name, 30).c_str(), sexKey(l.sex),
                      date(l.born).c_str(), l.groupId ? std::to_string(l.groupId).c_str() : "-",
                      l.trials, l.trials ? std::string(degreeKey(l.best)).c_str() : "-",
                      l.bestTotal < 0 ? "-" : std::to_string(l.bestTotal).c_str(), l.shows,
                      l.bestPoints < 0 ? "-" : std::to_string(l.bestPoints).c_str());
        out += buf;
    }
    writeOut(out);
}

void writeRankingText(const std::vector<ProgenyFigures>& ranking,
                      const std::vector<std::pair<int64_t, std::string>>& grades) {
    std::string out;
    char buf[512];
    // No newline yet: the grade names follow on the same line, each as wide as its own text.
    std::snprintf(buf, sizeof buf, "%7s  %s  %9s  %7s  %7s  %3s  %3s  %3s  %4s  %10s  %4s  %5s",
                  "DOG:ID", padded("DOG:NAME", 30).c_str(), "offspring", "litters", "tried", "I",
                  "II", "III", "none", "mean total", "best", "shown");
    out += buf;
    for (const auto& [n, name] : grades)
        out += "  " + name;
    out += "\n";
    for (const ProgenyFigures& f : ranking) {
        // "tried" is a percentage here, though a count in the tables of writeText; "shown" is a
        // count.
        std::snprintf(
            buf, sizeof buf, "%7lld  %s  %9s  %7s  %7s  %3s  %3s  %3s  %4s  %10s  %4s  %5s",
            static_cast<long long>(f.id), padded(f.name, 30).c_str(), number(f.offspring).c_str(),
            number(f.litters).c_str(), percent(f.triedShare()).c_str(),
            number(f.bestDegree[0]).c_str(), number(f.bestDegree[1]).c_str(),
            number(f.bestDegree[2]).c_str(), number(f.bestDegree[size_t(Degree::None)]).c_str(),
            mean(f.total).c_str(), f.bestTotal < 0 ? "-" : std::to_string(f.bestTotal).c_str(),
            number(f.shown).c_str());
        out += buf;
        for (const auto& [n, name] : grades) {
            const std::string c = number(gradeCount(f, n));
            // Right-aligns the count under its grade's name, measured in characters as in
            // padded(). A name of 7 characters and the count 12 give 5 blanks. When the count is
            // the wider one, the test stops the unsigned subtraction from wrapping round.
            size_t chars = 0;
            for (unsigned char ch : name)
                chars += (ch & 0xC0) != 0x80;
            out += "  " + std::string(chars > c.size() ? chars - c.size() : 0, ' ') + c;
        }
        out += "\n";
    }
    writeOut(out);
}

// ---- PDF --------------------------------------------------------------------------------

// One page per sire or dam, into FILE through a temporary file beside it.
void writePdf(const std::string& path, const std::vector<ProgenyFigures>& all, Files& files) {
    // The application must exist before anything is drawn and outlive the writer. Being declared
    // first, it is destroyed last; likewise the writer goes before the device, and the device
    // before the file.
    auto app = guiApplication();
    AtomicFile out(path);
    if (!out.open()) throw Refusal(out.error());
    AtomicDevice device(out);
    PdfPageWriter writer(device);
    for (const ProgenyFigures& f : all) {
        // A mate that cannot be read only leaves its name empty; the page is still made.
        const std::string mate = f.mate ? [&] {
            DogRec r;
            r.setId(*f.mate);
            return files.dogs.fetch(keyOf("DOG:KEY_ID").index, r.bytes()) == kOk ? r.name()
                                                                                   : std::string();
        }()
                                        : std::string();
        const ProgenySubject subject = progenySubject(
            f, QString::fromStdString(files.breedName(f.breed)), QString::fromStdString(mate));
        const PrintFailure failure = writer.add(renderProgenyPage(f, subject));
        // The device is asked as well, since a failed write need not show in the writer's result.
        // When it has failed, out.error() holds the real cause.
        if (failure != PrintFailure::None || device.failed())
            throw Refusal(device.failed()
                              ? out.error()
                              : "cannot write " + path + ": " + printFailureText(failure));
    }
    // The order from here on is fixed: finish() can still send bytes to the device, flushAll()
    // passes on what is gathered (up to 65535 bytes stay below the chunk size), and only then can
    // the ending be checked and the file committed.
    const PrintFailure failure = writer.finish();
    if (failure != PrintFailure::None)
        throw Refusal("cannot write " + path + ": " + printFailureText(failure));
    if (!device.flushAll()) throw Refusal(out.error());
    // A complete PDF ends with this marker, so one that was cut short does not replace the file at
    // `path`.
    out.requireEnding("%%EOF");
    if (!out.commit()) throw Refusal(out.error());
}

} // namespace

// Works in one of two modes, a single dog or the ranking of a breed. Both fill the same vector,
// from which the PDF, text, CSV or JSON is then written.
int runProgeny(Context& ctx, const std::vector<std::string>& argv) {
    const Args args =
        parseArgs(argv, {"mate", "breed", "min-offspring", "sort", "top", "format", "pdf"}, 1, 2,
                  {"dams", "grandchildren", "ascending"});
    const std::string& dir = args.positional[0];
    const bool ranking = args.option("breed") != nullptr;
    // Equal means both or neither were given: "DIR 12 --breed 3" compares true with true, "DIR"
    // alone false with false. Past this line exactly one mode holds.
    if (ranking == (args.positional.size() == 2))
        throw UsageError(ranking ? "DOG_ID and --breed exclude each other"
                                 : "give a DOG_ID or --breed N");
    const std::optional<textio::Format> format = formatOption(args);
    const std::string* pdf = args.option("pdf");
    if (pdf && format) throw UsageError("--pdf and --format exclude each other");
    if (pdf && pdf->empty()) throw UsageError("--pdf needs a FILE");
    if (pdf) refuseDataFileOutput(*pdf);
    // An option that would have no effect in the chosen mode is refused rather than ignored.
    for (const char* o : {"min-offspring", "sort", "top"})
        if (!ranking && args.option(o))
            throw UsageError(std::string("--") + o + " goes with --breed");
    for (const char* f : {"dams", "ascending"})
        if (!ranking && args.flag(f))
            throw UsageError(std::string("--") + f + " goes with --breed");
    if (ranking && (args.option("mate") || args.flag("grandchildren")))
        throw UsageError("--mate and --grandchildren go with a DOG_ID");
    if (args.option("mate") && args.flag("grandchildren"))
        throw UsageError("--mate and --grandchildren exclude each other");
    std::optional<FigureField> sortBy;
    if (const std::string* s = args.option("sort")) {
        // Besides the listed keys, figureField takes grade:N and class:N, which the message adds
        // by hand because figureFields() does not list them.
        sortBy = figureField(*s);
        if (!sortBy) {
            std::string keys;
            for (const FigureField& f : figureFields())
                keys += (keys.empty() ? "" : ", ") + std::string(f.key);
            throw UsageError("--sort takes one of " + keys + ", grade:N, class:N");
        }
    }

    // The combinations of options and the sort key are settled by now, so such a mistake is
    // reported without opening the registry. The numbers are parsed further down.
    Files files(dir);
    files.open(ctx);
    std::vector<ProgenyFigures> all;
    std::string mateName;
    if (ranking) {
        const int64_t breed = parseCount(*args.option("breed"), "--breed", 0, 999);
        const uint64_t min =
            args.option("min-offspring")
                ? uint64_t(parseCount(*args.option("min-offspring"), "--min-offspring", 1, 99999))
                : 1;
        const Role role = args.flag("dams") ? Role::Dam : Role::Sire;
        const ProgenyFiles from = files.progeny();
        if (rankBreed(from, breed, role, min, all) != kOk) throw files.unreadable(from, dir);
        // Sorting comes before the cut, so --top keeps the first of the chosen order.
        sortRanking(all, sortBy ? *sortBy : *figureField("offspring"), args.flag("ascending"));
        if (const std::string* top = args.option("top"))
            all.resize(std::min(all.size(), size_t(parseCount(*top, "--top", 1, 99999))));
        // The ranking holds each parent's figures without its groups and lines; a page per
        // parent shows them, so each parent's figures are worked out whole for its page.
        if (pdf)
            for (ProgenyFigures& f : all) {
                ProgenyOptions options;
                // The role is carried over so that the page counts the dog as the same parent the
                // ranking did. The result goes back into the same place, which keeps the order.
                options.role = f.role;
                ProgenyFigures whole;
                if (progenyOf(from, f.id, whole, options) != kOk) throw files.unreadable(from, dir);
                f = std::move(whole);
            }
    } else {
        const int64_t id = parseCount(args.positional[1], "DOG_ID", 0, 99999);
        ProgenyOptions options;
        options.grandchildren = args.flag("grandchildren");
        if (const std::string* m = args.option("mate")) {
            options.mate = parseCount(*m, "--mate", 0, 99999);
            DogRec r;
            r.setId(*options.mate);
            // Number 0 marks an unknown parent, not a dog, so it is refused before any lookup.
            if (*options.mate == 0 || files.dogs.fetch(keyOf("DOG:KEY_ID").index, r.bytes()) != kOk)
                throw Refusal("no dog with number " + std::to_string(*options.mate));
            mateName = r.name();
        }
        ProgenyFigures f;
        const ProgenyFiles from = files.progeny();
        const int rc = progenyOf(from, id, f, options);
        // A missing dog is the user's mistake and gets its own message; any other code means a
        // file could not be read.
        if (rc == kRecordNotFound) throw Refusal("no dog with number " + std::to_string(id));
        if (rc != kOk) throw files.unreadable(from, dir);
        all.push_back(std::move(f));
    }

    if (pdf) {
        // A PDF of no page is no PDF: said as such, and FILE is left alone.
        if (all.empty())
            throw Refusal(std::string("no ") + (args.flag("dams") ? "dam" : "sire") + " of breed " +
                          *args.option("breed") + " has offspring enough; nothing written to " +
                          *pdf);
        writePdf(*pdf, all, files);
        return kExitOk;
    }
    // Read only after the PDF branch has returned, since just the text ranking and the CSV use the
    // grades.
    const auto grades = files.gradeNames();
    if (!format) {
        if (ranking)
            writeRankingText(all, grades);
        else
            writeText(all[0], files.breedName(all[0].breed), mateName);
    } else if (*format == textio::Format::Csv) {
        // CSV has the same shape in both modes, one row per parent; the groups and single dogs are
        // left out.
        const auto cols = csvColumns(grades);
        std::string out = csvHeader(cols);
        for (const ProgenyFigures& f : all)
            out += csvRow(f, cols);
        writeOut(out);
    } else if (ranking) {
        // The "}" closes what figuresJson leaves open. An empty ranking gives "[]", still valid
        // JSON.
        std::string out = "[";
        for (size_t i = 0; i < all.size(); ++i)
            out += (i ? ",\n" : "\n") + figuresJson(all[i]) + "}";
        writeOut(out + (all.empty() ? "]\n" : "\n]\n"));
    } else {
        // A single dog is one object, not an array: the figures, then the detail members, then the
        // closing brace.
        writeOut(figuresJson(all[0]) + detailJson(all[0]) + "}\n");
    }
    return kExitOk;
}

} // namespace tarvel::datatool
