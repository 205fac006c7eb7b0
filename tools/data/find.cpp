// find: the dogs of every breed that a text finds (name, owner's surname, town, numbers), best
// first, as CSV or JSON.
#include <cstdio>

#include "analysis/finddogs.h"
#include "records/textio.h"
#include "tool.h"

namespace tarvel::datatool {

// Opens the DOGS file, lets analysis::findDogs collect the matches and builds the entire CSV or
// JSON in one string before writing it. A failure up to that point throws, and main turns that
// into a message and an exit code, so standard output then holds no half-written result.
int runFind(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"limit", "format"}, 2, SIZE_MAX);
    const std::string& dir = args.positional[0];
    // The words of the text may come as one argument or several.
    std::string text;
    for (size_t i = 1; i < args.positional.size(); ++i)
        text += (i > 1 ? " " : "") + args.positional[i];
    const size_t limit =
        args.option("limit") ? size_t(parseCount(*args.option("limit"), "--limit", 1, 10000)) : 50;
    const bool json = formatOption(args) == textio::Format::Json;

    const FileDef& dogsDef = fileDef(FileId::DOGS);
    // Two error states, so that a breed file that fails to open cannot overwrite err, which must
    // still describe a failed search further down.
    ErrorState err, porodaErr;
    StoreFile dogs(FileId::DOGS, err, dir);
    if (dogs.open(0x20, ctx.password(dogsDef)) != kOk) {
        std::string why = describe(err);
        if (err.code == kKeyRebuild) why += " (tarvel-data rebuild " + dir + " DOGS mends it)";
        throw Refusal("cannot open " + dogs.path() + ": " + why);
    }
    // Without a breed file the dogs are still found, with their breeds left blank.
    StoreFile poroda(FileId::PORODA, porodaErr, dir);
    // The result is left unchecked on purpose: isOpen() decides below whether the breed file is
    // handed on or a null pointer instead.
    poroda.open(0x20);

    analysis::FindOutcome found;
    if (analysis::findDogs(dogs, text, limit, found) != kOk)
        throw Refusal("cannot search " + dogs.path() + ": " + describe(err));

    // Indexed by the numeric value of d.rank, so the order here must match that enum: 0 exact, 1
    // begins, 2 part.
    static const char* const kRanks[] = {"exact", "begins", "part"};
    // values[] below is filled in this same order, and index 2, the number, is written differently
    // in JSON. A column added or moved here has to change there too.
    static const char* const kColumns[] = {"breed", "name",  "number", "sex",
                                           "born",  "owner", "rank"};
    constexpr const FieldDef& born = fieldOf("DOG:DATA_ROD").def();
    analysis::FoundTexts texts(poroda.isOpen() ? &poroda : nullptr);
    std::string out;
    if (json) {
        out += '[';
    } else {
        for (size_t c = 0; c < std::size(kColumns); ++c)
            out.append(c ? "," : "").append(kColumns[c]);
        out += "\r\n";
    }
    for (size_t i = 0; i < found.dogs.size(); ++i) {
        const auto& d = found.dogs[i];
        const analysis::FoundText t = texts.of(d.dog);
        const std::string values[] = {t.breed,
                                      t.name,
                                      t.number,
                                      t.sex,
                                      textio::formatField(born, d.dog.data()).text,
                                      t.owner,
                                      kRanks[int(d.rank)]};
        if (json) {
            // The separator goes before each object except the first, so no comma trails. With no
            // dogs the output is just [] and a newline.
            out += i ? ",\n{" : "\n{";
            for (size_t c = 0; c < std::size(kColumns); ++c) {
                out += c ? "," : "";
                textio::appendJsonString(out, kColumns[c]);
                out += ':';
                if (c == 2) // a number, or null for a dog without one
                    out += values[c].empty() ? std::string("null") : values[c];
                else
                    textio::appendJsonString(out, values[c]);
            }
            out += '}';
        } else {
            for (size_t c = 0; c < std::size(kColumns); ++c) {
                if (c) out += ',';
                textio::appendCsvField(out, values[c]);
            }
            out += "\r\n";
        }
    }
    if (json) out += found.dogs.empty() ? "]\n" : "\n]\n";
    // stdout is buffered, so a full disk may show only at the flush; both calls must succeed
    // before the command reports success.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        throw Refusal("cannot write the results to standard output");
    // Sent to standard error so that the CSV or JSON on standard output stays parseable; the exit
    // code is still success.
    if (found.more)
        std::fprintf(stderr, "tarvel-data find: more dogs match; --limit shows more than %zu\n",
                     limit);
    return kExitOk;
}

} // namespace tarvel::datatool
