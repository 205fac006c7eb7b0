// tarvel-data pedigree: the pedigree page of one dog written to a PDF, from the same
// assembly and layout as the program's report, without any window.
#include <QGuiApplication>
#include <QString>

#include <memory>

#include "print/core/pedigree.h"
#include "print/page/pedigree_page.h"
#include "records/atomicfile.h"
#include "records/fileset.h"
#include "tool.h"

namespace tarvel::datatool {

namespace {

// The page is drawn with Qt's painter and fonts, which need an application object; the
// offscreen platform needs no display.
std::unique_ptr<QGuiApplication> guiApplication() {
    if (QGuiApplication::instance()) return nullptr;
    static int argc = 3;
    static char arg0[] = "tarvel-data";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

void openForReading(FileSet& fs, FileId id, Context& ctx) {
    StoreFile& f = fs.file(id);
    if (f.open(kModeShared, ctx.password(f.def())) != kOk)
        throw Refusal("cannot open " + f.path() + ": " + describe(fs.error()));
}

} // namespace

int runPedigree(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"pdf"}, 2, 2);
    const std::string& dir = args.positional[0];
    const int64_t id = parseCount(args.positional[1], "DOG_ID", 1, 99999);
    const std::string* pdf = args.option("pdf");
    if (!pdf || pdf->empty()) throw UsageError("--pdf FILE is required");

    const FileDef& dogs = fileDef(FileId::DOGS);
    FileSet fs(dir, ctx.password(dogs));
    for (FileId f : {FileId::DOGS, FileId::KLASS, FileId::OCENKA, FileId::OKRAS, FileId::PORODA})
        openForReading(fs, f, ctx);

    fs.dog.clear();
    fs.dog.setId(id);
    if (fs.file(FileId::DOGS).fetch(keyIndex(dogs, "DOG:KEY_ID"), fs.dog.bytes()) != kOk)
        throw Refusal("no dog with number " + std::to_string(id) + " in " +
                      fs.file(FileId::DOGS).path());
    // The breed's name and type, as the dog list would hand them over.
    fs.poroda.clear();
    fs.poroda.setNpor(fs.dog.poroda());
    const int keyNpor = keyIndex(fileDef(FileId::PORODA), "POR:KEY_NPOR");
    if (fs.file(FileId::PORODA).fetch(keyNpor, fs.poroda.bytes()) != kOk) fs.poroda.clear();

    Pedigree page;
    assemblePedigree(fs, fs.poroda.porodaBytes(), fs.poroda.tip(), page);
    lookupDogDetails(fs, page);

    auto app = guiApplication();
    // The painter reports no write error (a full disk gives a cut PDF and success): the page
    // goes to a temporary file beside FILE, which must end as a PDF ends before it replaces
    // FILE.
    AtomicFile out(*pdf);
    if (!out.open()) throw Refusal(out.error());
    QString error;
    if (!writePedigreePdf(page, QString::fromStdString(out.tempPath().string()), &error))
        throw Refusal("cannot write " + *pdf + ": " + error.toStdString());
    out.requireEnding("%%EOF");
    if (!out.commit()) throw Refusal(out.error());
    return kExitOk;
}

} // namespace tarvel::datatool
