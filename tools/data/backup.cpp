// backup: the seven files of a registry, taken at one moment, into one archive; restore:
// such an archive back into a folder, all or nothing.
#include <cstdio>

#include "records/backup.h"
#include "tool.h"

namespace tarvel::datatool {
namespace {

void printManifest(const backup::Manifest& m) {
    for (const auto& e : m.files) {
        if (e.present)
            std::printf("  %-11s %10lld records %12llu bytes  sha256 %s\n", e.name.c_str(),
                        static_cast<long long>(e.records), static_cast<unsigned long long>(e.bytes),
                        e.sha256.c_str());
        else
            std::printf("  %-11s absent\n", e.name.c_str());
    }
}

} // namespace

int runBackup(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {}, 2, 2);
    const std::string& dir = args.positional[0];
    const std::string& file = args.positional[1];
    refuseDataFileOutput(file);
    backup::Manifest m;
    if (auto why = backup::writeBackup(
            dir, file, [&](const FileDef& def) { return ctx.password(def); }, &m))
        throw Refusal(*why);
    std::printf("backup of %s written to %s (%s):\n", dir.c_str(), file.c_str(), m.created.c_str());
    printManifest(m);
    return kExitOk;
}

int runRestore(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {}, 2, 2);
    const std::string& file = args.positional[0];
    const std::string& dir = args.positional[1];
    makeFolder(dir);
    sweepStaging(dir);
    backup::Manifest m;
    if (auto why = backup::restoreBackup(
            file, dir, [&](const FileDef& def) { return ctx.password(def); }, &m))
        throw Refusal(*why + "; " + dir + " is left as it was");
    std::printf("restored into %s the backup of %s:\n", dir.c_str(), m.created.c_str());
    printManifest(m);
    return kExitOk;
}

} // namespace tarvel::datatool
