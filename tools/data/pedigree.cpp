// tarvel-data pedigree: pedigree pages written to one PDF, from the same assembly and layout
// as the program's report, without any window: one page for each dog named, or for each puppy
// of a litter; with --mark-repeats each page marks the ancestors it shows more than once.
#include <QString>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/page_repeats.h"
#include "pdfout.h"
#include "print/core/pedigree.h"
#include "print/page/pedigree_page.h"
#include "records/atomicfile.h"
#include "records/fileset.h"
#include "tool.h"

namespace tarvel::datatool {

namespace {

// Reading only (as export does), while others may read too but nobody writes: a registry
// in a folder this user may not write (another user's, a read-only medium) prints as well.
void openForReading(FileSet& fs, FileId id, Context& ctx) {
    StoreFile& f = fs.file(id);
    if (f.open(0x20, ctx.password(f.def())) != kOk)
        throw Refusal("cannot open " + f.path() + ": " + describe(fs.error()));
}

// The dog numbered `id` read into the DOGS buffer, or Refusal: no such dog, or a damaged file.
void fetchDog(FileSet& fs, int64_t id) {
    fs.dog.clear();
    fs.dog.setId(id);
    StoreFile& dogs = fs.file(FileId::DOGS);
    const int rc = dogs.fetch(keyOf("DOG:KEY_ID").index, fs.dog.bytes());
    if (rc == kRecordNotFound)
        throw Refusal("no dog with number " + std::to_string(id) + " in " + dogs.path());
    if (rc != kOk)
        throw Refusal("cannot read dog " + std::to_string(id) + " from " + dogs.path() + ": " +
                      describe(fs.error()));
}

// Every puppy of `sire` and `dam`: the dogs of either parent's breed whose father and mother
// they are, by birth date, then in the store's order.
std::vector<int64_t> litter(FileSet& fs, int64_t sire, int64_t dam) {
    fetchDog(fs, sire);
    const int64_t sireBreed = fs.dog.poroda();
    fetchDog(fs, dam);
    const int64_t damBreed = fs.dog.poroda();
    struct Puppy {
        int32_t born;
        int64_t id;
    };
    std::vector<Puppy> puppies;
    std::vector<int64_t> breeds = {sireBreed};
    if (damBreed != sireBreed) breeds.push_back(damBreed);
    for (int64_t breed : breeds) {
        KeyCursor c(fs.file(FileId::DOGS), keyOf("DOG:KEY_DATAR").index);
        DogRec range;
        range.setPoroda(breed);
        c.setRange(range.bytes(), 1);
        c.setEqualHint(fieldOf("DOG:FATHER_").index, sire);
        c.setStart();
        int rc;
        while ((rc = c.next(fs.dog.bytes())) == kOk)
            if (fs.dog.father() == sire && fs.dog.mother() == dam && fs.dog.id() != 0)
                puppies.push_back({fs.dog.dataRod(), fs.dog.id()});
        if (rc != kRecordNotAvailable)
            throw Refusal("cannot read " + fs.file(FileId::DOGS).path() + ": " +
                          describe(fs.error()));
    }
    std::stable_sort(puppies.begin(), puppies.end(),
                     [](const Puppy& a, const Puppy& b) { return a.born < b.born; });
    std::vector<int64_t> ids;
    for (const Puppy& p : puppies)
        ids.push_back(p.id);
    if (ids.empty())
        throw Refusal("no puppies of sire " + std::to_string(sire) + " and dam " +
                      std::to_string(dam) + " in " + fs.file(FileId::DOGS).path());
    return ids;
}

// The marks of the ancestors that `page` shows more than once, numbered by first slot.
RepeatMarks repeatMarks(const Pedigree& page) {
    RepeatMarks marks;
    int number = 0;
    for (const analysis::PageRepeat& r : analysis::pageRepeats(page)) {
        ++number;
        for (int s : r.inSlots)
            marks.mark[size_t(s - 1)] = number;
        marks.legend.push_back(
            {number, QString::fromStdString(r.name), QString::fromStdString(r.notation)});
    }
    return marks;
}

} // namespace

int runPedigree(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"pdf"}, 2, 1 + 99999, {"litter", "mark-repeats"});
    const std::string& dir = args.positional[0];
    const bool isLitter = args.flag("litter");
    if (isLitter && args.positional.size() != 3)
        throw UsageError("--litter takes the sire's and the dam's number: SIRE_ID DAM_ID");
    std::vector<int64_t> ids;
    for (size_t i = 1; i < args.positional.size(); ++i)
        ids.push_back(parseCount(args.positional[i],
                                 isLitter ? (i == 1 ? "SIRE_ID" : "DAM_ID") : "DOG_ID", 1, 99999));
    const std::string* pdf = args.option("pdf");
    if (!pdf || pdf->empty()) throw UsageError("--pdf FILE is required");
    refuseDataFileOutput(*pdf);

    FileSet fs(dir, ctx.password(fileDef(FileId::DOGS)));
    for (FileId f : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS, FileId::PORODA})
        openForReading(fs, f, ctx);
    if (isLitter) ids = litter(fs, ids[0], ids[1]);

    auto app = guiApplication();
    // The painter reports no write error (a full disk gives a cut PDF and success): the pages
    // go to a temporary file beside FILE through writes that are each checked, and it must
    // end as a PDF ends before it replaces FILE.
    AtomicFile out(*pdf);
    if (!out.open()) throw Refusal(out.error());
    AtomicDevice device(out);
    PdfPageWriter writer(device);
    constexpr int keyNpor = keyOf("POR:KEY_NPOR").index;
    for (int64_t id : ids) {
        fetchDog(fs, id);
        // The breed's name and type, as the dog list would hand them over.
        fs.poroda.clear();
        fs.poroda.setNpor(fs.dog.poroda());
        if (fs.file(FileId::PORODA).fetch(keyNpor, fs.poroda.bytes()) != kOk) fs.poroda.clear();
        Pedigree page;
        // A damaged file leaves an ancestor out: no page rather than a page that is wrong.
        const int rc = assemblePedigree(fs, fs.poroda.porodaBytes(), fs.poroda.tip(), page);
        if (rc != kOk && rc != kRecordNotFound)
            throw Refusal("cannot read the pedigree of dog " + std::to_string(id) + " from " + dir +
                          ": " + describe(fs.error()));
        lookupDogDetails(fs, page);
        const RepeatMarks marks = args.flag("mark-repeats") ? repeatMarks(page) : RepeatMarks{};
        const PrintFailure f =
            writer.add(renderPedigreePage(page, marks.legend.empty() ? nullptr : &marks));
        if (f != PrintFailure::None || device.failed())
            throw Refusal(device.failed() ? out.error()
                                          : "cannot write " + *pdf + ": " + printFailureText(f));
    }
    const PrintFailure f = writer.finish();
    if (f != PrintFailure::None) throw Refusal("cannot write " + *pdf + ": " + printFailureText(f));
    if (!device.flushAll()) throw Refusal(out.error());
    out.requireEnding("%%EOF");
    if (!out.commit()) throw Refusal(out.error());
    return kExitOk;
}

} // namespace tarvel::datatool
