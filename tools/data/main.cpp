// tarvel-data: the command-line data tool. Dispatches to one subcommand; each subcommand
// lives in its own file.
#include <QStandardPaths>

#include <sys/prctl.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tool.h"

namespace {

using namespace tarvel::datatool;

// Ties the word typed on the command line to its usage line and to the function that does the
// work. main looks the row up by name and calls run, while printUsage walks the same table, so a
// subcommand cannot be callable and yet be absent from the usage text. The long description in
// kDetails is separate and has to be extended by hand.
struct Command {
    // Compared with the first argument in full and with case, so names must be unique in the
    // table: the lookup in main keeps the last row that matches.
    std::string_view name;
    // Starts with the subcommand's own name, because both places that print it put only the
    // program name in front. It is a string_view, hence the precision argument in the printf
    // calls.
    std::string_view synopsis;
    // Receives the arguments after the subcommand name and returns the process's exit code; it
    // reports failure by throwing, which main catches.
    CommandFn run;
};

// Every subcommand, in the order of the usage text. A new subcommand is one more line here.
constexpr Command kCommands[] = {
    {"demo", "demo DIR [--dogs N] [--seed S]", runDemo},
    {"export",
     "export DIR LABEL [--key KEYLABEL] [--format csv|json | --spreadsheet [--joined]] "
     "[--output FILE]",
     runExport},
    {"import", "import DIR LABEL FILE [--encoding utf-8|cp1251] [--transliterate]", runImport},
    {"check", "check DIR [--all]", runCheck},
    {"rebuild", "rebuild DIR LABEL", runRebuild},
    {"pedigree", "pedigree DIR (DOG_ID... | --litter SIRE_ID DAM_ID) --pdf FILE [--mark-repeats]",
     runPedigree},
    {"backup", "backup DIR FILE", runBackup},
    {"restore", "restore FILE DIR", runRestore},
    {"coi", "coi DIR [DOG_ID...] [--depth N] [--format csv|json] | coi DIR --by-year [--breed N]",
     runCoi},
    {"mating", "mating DIR SIRE_ID DAM_ID [--depth N]", runMating},
    {"find", "find DIR TEXT [--limit N] [--format csv|json]", runFind},
    {"progeny",
     "progeny DIR (DOG_ID [--mate DOG_ID | --grandchildren] | --breed N [--dams] "
     "[--min-offspring K] [--sort FIELD [--ascending]] [--top N]) [--format csv|json | --pdf FILE]",
     runProgeny},
};

// Printed as it stands by --help, between the usage lines and the key list, so the line breaks and
// indentation here are what the user sees. The raw literal begins with a line break, which gives
// the blank line after the usage. The text must not contain a closing parenthesis directly
// followed by a double quote, as that would end the literal. Ranges and defaults are repeated here
// by hand: the 1 to 10000 and the default 50 of find --limit, for example, are set in runFind, and
// a change there needs one here.
constexpr const char* kDetails = R"(
Reads and writes the seven data files LABEL.TPS of a registry in the folder DIR; LABEL is
one of PORODA, ISPYT, VYSTAV, KLASS, OCENKA, OKRAS, DOGS.

  demo      Writes a complete demo registry of all seven files into DIR (made when missing),
            the same for the same seed. DIR must hold none of the seven files yet.
            --dogs N   number of dogs, 1 to 1000000 (default 2000); only the first 99999
                       get a number (DOG:ID has five digits), the rest have number 0
            --seed S   seed of the generator (default 1)
  export    Writes every record of a file as UTF-8 CSV (header: the field labels) or as a
            JSON array of objects, to standard output or to FILE. The order is the store's
            own, or that of the key KEYLABEL (for example DOG:KEY_NAME); an optional key
            leaves out the records whose key fields are all blank. Dates are written
            1999-10-31, blank for 0, and a value that is no valid day number as that number.
            Without --format the format is JSON when FILE ends in .json, else CSV.
            --spreadsheet  CSV for a spreadsheet of a Russian locale: UTF-8 with a byte
                       order mark, ";" between cells, dates 31.10.1999, and an apostrophe
                       before every text that starts with =, +, -, @, a tab or a CR, so
                       that no cell is taken for a formula, before every text that the
                       spreadsheet would turn into another number or a date (0743, 1/79,
                       12.05), and before a text's own apostrophe; import takes each off
            --joined   with --spreadsheet: the names of the breed, colour, grade, class,
                       sire and dam (or of the dog) in a column beside each number
  import    Replaces the file LABEL in DIR (both made when missing) by the rows of FILE,
            CSV or JSON by its extension (.csv, .json). Columns left out are blank or zero.
            A CSV may be separated by "," or ";" (as its header is), start with a byte
            order mark, and be in Windows-1251 instead of UTF-8 (taken so when it is not
            UTF-8 throughout, or with --encoding cp1251); dates may be 1999-10-31 or
            31.10.1999. A row of empty cells (";;;", as spreadsheets write the empty rows
            of a sheet) is passed over as a blank line is. A value no field holds is refused: a negative number, a day number
            that is no date (1 to 3). A line, field or object is read up to a bounded
            size (64 KiB a field, 1 MiB a record). All or nothing: the first bad row stops
            the import, with its row number, column and reason, and the file stays exactly
            as it was. A file in use is refused.
            --transliterate  letters Windows-1251 cannot hold (é, ö, č) are replaced by
                       their plain letters (e, o, c) instead of refusing the row; each
                       replacement is listed
  check     Opens every file, checks its declaration and every key against the records,
            and counts the references that lead nowhere (breed, colour, grade, class, sire,
            dam, and shows and trials of unknown dogs). Dangling references are reported
            but leave the registry sound; 0 of an optional reference means none.
            Staging folders that killed imports, demos and rebuilds left are listed. The
            pedigree findings follow, with counts and the first cases: loops of parents
            (a dog its own ancestor), sires not recorded "КОБЕЛЬ", dams recorded as males,
            parents born after or less than six months before the dog, dogs named as their
            own parent, parents of another breed. They too leave the registry sound.
            A damaged file lists its first 50 damaged records and its first 50 key
            entries that disagree with them, and counts the rest.
            --all  lists every one
  rebuild   Rebuilds every key of the file LABEL in DIR from its records, into a new
            compact file that replaces the old one in one rename (a kill leaves the old).
  pedigree  Writes the four-generation pedigree page of each dog DOG_ID, in the order
            given, or with --litter of every puppy of the sire SIRE_ID and the dam DAM_ID
            (by birth date), to the PDF FILE, one landscape A4 page each: the same page the
            program prints, at full size, 1 mm from the sheet's top and left edges (a
            printer whose margins are wider gets it at the corner of its printable area).
            --mark-repeats  also marks each ancestor that a page shows more than once: a
                            small number beside its name, and below the tree, for each
                            number, the ancestor and the generations it stands in on the
                            sire's and on the dam's side (III,IV–IV; I are the parents)
  backup    Writes the files of the registry in DIR, all taken at one moment (the program
            may have them open), into the archive FILE (a .tar.gz) with a manifest: each
            file's records, size and SHA-256, and the date.
  restore   Puts the files of the backup FILE into DIR (made when missing), all or nothing:
            a damaged archive, a file that fails its checksum or does not open, or a file
            of DIR in use refuses it and DIR stays as it was. Files the backup lacks are
            removed from DIR.
  coi       Wright's inbreeding coefficient F of each dog DOG_ID (without one, of every dog)
            with its pedigree's generations complete, deepest generation and the share
            known of each generation (from the parents on). F is over all known generations,
            or with --depth N over N (Wright's paths within N generations). Text shows F as
            a percentage, CSV and JSON as a number. Parent numbers that name no dog (0, a
            missing dog, a damaged digit) are unknown ancestors. A dog that is its own
            ancestor, or descends from one, has no F: its loop is shown instead (refused,
            exit code 1, when it was asked for by number).
            --by-year  the average and highest F of each breed (--breed N: of one) and year
                       of birth, at full depth
  mating    The F that puppies of SIRE_ID and DAM_ID would have (the kinship of the two, who
            need never have been mated), the relationship coefficient R of the two, their
            own F, and their common ancestors with the generations they stand in on each
            side (III,IV-IV: the sire's side, then the dam's; I = the parents), their own F
            and their part of the puppies' F. --depth N as for coi.
  find      Lists the dogs of every breed whose name, owner's surname, town or one of the
            numbers (DOG:SVID, DOG:SVIDET, DOG:RKF, DOG:VRKOS, DOG:KLEYMO) holds TEXT, in
            Cyrillic or Latin letters: case, ё/е and look-alike letters are folded, and
            "Shestakov" finds "Шестаков"; numbers are compared without their blanks and
            signs. Exact names first, then names that begin with TEXT, then any part; two
            letters find the beginning of a word, one letter the beginning of a name.
            CSV (breed, name, number, sex, born, owner, rank) or JSON on standard output.
            --limit N  at most N dogs, 1 to 10000 (default 50)
  progeny   What the offspring of the sire or dam DOG_ID did: the offspring of its breed
            whose sire (a dog recorded "КОБЕЛЬ") or dam (any other sex) it is, by sex,
            registration, litters (sire, dam and birth date) and year of birth; field trials:
            offspring tried and their share, trials, diplomas by degree (the best of each
            tried offspring, counts and shares; and of every trial), the mean and best total
            as stored (never added up from the scores), the mean of each of the 13 elements,
            by year of trial; shows: offspring shown, grades and classes by name, mean points.
            Then the offspring by mate and each offspring's own results. Grade or class
            numbers without a record, damaged digits and dates that are no day number are
            counted as unknown.
            --mate DOG_ID    only the offspring of this mating
            --grandchildren  the offspring of the offspring instead
            --breed N        the ranking of the sires (--dams: the dams) of breed N, one row
                             each, with at least K offspring (--min-offspring, default 1),
                             by the most offspring or by --sort FIELD (highest first;
                             --ascending: lowest first; no value: last); --top N rows
            FIELD is offspring, litters, males, females, registered, tried, tried_share,
            trials, dip1, dip2, dip3, nodip, dip_unknown, diploma_share, dip1_share,
            dip2_share, dip3_share, nodip_share, mean_total, best_total, mean_r1 to
            mean_r13, shown, shown_share, shows, mean_points, or grade:N / class:N (the
            count of grade or class number N). Text by default; CSV has one row for each
            sire or dam with every FIELD; JSON has every figure (and, for one dog, the mates
            and the dogs). --pdf FILE writes one landscape page for each sire or dam instead.

Outputs (export --output, pedigree --pdf, progeny --pdf, backup) are written to a
temporary file beside FILE and renamed over it once complete: a full disk or any other
failure leaves the earlier FILE as it was, and a symbolic link at FILE is replaced by the
new file, never written through. A named pipe or a device at FILE, and a name in /dev or
/proc (/dev/stdout, a shell's >(...)), is written into instead. An output named as a data
file (DOGS.TPS and the others, in any case) is refused. A file replaced by import, rebuild
or restore keeps its permissions; a backup is readable by no one whom a file of the
registry keeps out.
Import, demo and rebuild remove the staging folders that killed ones left in DIR.

Exit codes: 0 success, 1 refused input or failed operation (the reason on standard error,
the findings of check on standard output), 2 usage error. Long imports and exports show
their progress on standard error when it is a terminal. The owner password of DOGS is read
from the user's settings (tarvel/tarvel.conf in the configuration folder).
)";

// The stream is a parameter because help that was asked for goes to standard output, while the
// same text after a mistake goes to standard error, where it cannot mix with redirected results.
void printUsage(std::FILE* to) {
    std::fputs("Usage:\n", to);
    for (const auto& c : kCommands)
        std::fprintf(to, "  tarvel-data %.*s\n", int(c.synopsis.size()), c.synopsis.data());
    std::fputs("  tarvel-data --help\n", to);
    std::fputs("  tarvel-data --version\n", to);
}

// The keys of every file, from the record declarations, wrapped under 80 columns: what
// export --key takes (the bash completion reads them from here).
void printKeys(std::FILE* to) {
    std::fputs("\nKeys of each file (KEYLABEL of export --key):\n", to);
    // Casts each number from 0 to kFileCount - 1 to a FileId, so the enumerators must run without
    // gaps from 0, and the list comes out in their order.
    for (int i = 0; i < tarvel::kFileCount; ++i) {
        const tarvel::FileDef& f = tarvel::fileDef(tarvel::FileId(i));
        std::string line = "  " + std::string(f.label);
        // Pads the label to a fixed width of 10 so that the keys of all files line up. For DOGS
        // that is two blanks, four letters and four more blanks. resize would also cut, so a label
        // may have at most eight characters.
        line.resize(10, ' ');
        for (const tarvel::KeyDef& k : f.keys) {
            // Measures the line as it would be with the next key and the blank before it. With 60
            // characters so far, a key label of 17 makes 78 and still fits, while one of 18 makes
            // 79 and starts a new line.
            if (line.size() + 1 + k.label.size() > 78) {
                std::fprintf(to, "%s\n", line.c_str());
                // Ten blanks, the same width as the padded file label, so that continued keys
                // stand under the first ones.
                line.assign(10, ' ');
            }
            line.append(" ").append(k.label);
        }
        // The loop prints a line only when the next key does not fit, so the last one is still
        // pending here. A file without keys gets its label alone.
        std::fprintf(to, "%s\n", line.c_str());
    }
}

bool isHelp(std::string_view a) {
    return a == "--help" || a == "-h";
}

} // namespace

// Settles everything that needs no registry first, in a fixed order: help, version, missing
// subcommand, unknown subcommand. Only then does it build the Context and run the chosen function,
// whose return value becomes the exit code. Exceptions from the subcommand end here and become a
// message on standard error with exit code 2 for wrong usage or 1 for the rest.
int main(int argc, char** argv) {
    // The DOGS owner password lives in this process's memory while it runs: no core dump may
    // carry it away. (Not in sanitizer builds: their leak check attaches to the process at
    // exit, which a process that cannot be dumped refuses to an ordinary user.)
#if !defined(__SANITIZE_ADDRESS__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for at every position, so "find DIR --help" prints it and runs nothing. This
    // has to come before the dispatch, or the subcommand would get the option as one of its own
    // arguments.
    for (const auto& a : args)
        if (isHelp(a)) {
            printUsage(stdout);
            std::fputs(kDetails, stdout);
            printKeys(stdout);
            return kExitOk;
        }
    // A second pass rather than a test in the loop above, so that help wins when both options are
    // given, even as "--version --help".
    for (const auto& a : args)
        if (a == "--version") {
            // TARVEL_VERSION must be a macro that expands to a string literal, since it is joined
            // to the text by the compiler. puts adds the line break.
            std::puts("tarvel-data (ТАРВЕЛЬ) " TARVEL_VERSION);
            return kExitOk;
        }
    // Must stay ahead of the lookup, which reads args[0]. A bare call counts as wrong usage, so
    // the list goes to standard error and the exit code is not 0.
    if (args.empty()) {
        printUsage(stderr);
        return kExitUsage;
    }
    // Points into the constant table, so it stays valid for the rest of main, including the
    // handlers that print the synopsis.
    const Command* cmd = nullptr;
    for (const auto& c : kCommands)
        if (c.name == args[0]) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "tarvel-data: unknown command \"%s\"\n", args[0].c_str());
        printUsage(stderr);
        return kExitUsage;
    }
    // The generic location is the user's configuration folder itself, without an application name
    // added, so it can be asked for without a Qt application object. Subcommands get at the
    // settings through this object, as runFind does when it asks it for the password of DOGS.
    Context ctx(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
    try {
        // Drops the subcommand name: "find DIR Rex" reaches runFind as DIR and Rex, which is why
        // it takes the folder from positional 0 and the text from 1 on.
        return cmd->run(ctx, std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const UsageError& e) {
        // Shows the reason and then the synopsis of this one subcommand, instead of the full list
        // that an unknown name gets.
        std::fprintf(stderr, "tarvel-data %s: %s\n", args[0].c_str(), e.what());
        std::fprintf(stderr, "Usage: tarvel-data %.*s\n", int(cmd->synopsis.size()),
                     cmd->synopsis.data());
        return kExitUsage;
    } catch (const Refusal& e) {
        // The command line was well formed but the work could not be done, so the reason stands
        // alone, without a synopsis.
        std::fprintf(stderr, "tarvel-data %s: %s\n", args[0].c_str(), e.what());
        // Differs from the usage code so that a script can tell a failed operation from a mistyped
        // command.
        return kExitRefused;
    } catch (const std::exception& e) {
        // Takes whatever else the standard library or a subcommand throws, such as std::bad_alloc.
        // Without it the process would be terminated with no message of its own and possibly
        // without running destructors. Handlers are tried in order, so this general one has to
        // stay last.
        std::fprintf(stderr, "tarvel-data %s: %s\n", args[0].c_str(), e.what());
        return kExitRefused;
    }
}
