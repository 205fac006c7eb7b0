// The open procedure of a data file and the use counters through which every procedure opens
// and closes its files.
#include <string>

#include "records/fileset.h"

namespace tarvel {

void openOrCreate(FileSet& fs, FileId id, WarningSink& sink) {
    StoreFile& file = fs.file(id);
    ErrorState& err = fs.error(); // the state every file of the set reports into
    const std::string label(file.def().label);
    const std::string_view password =
        file.def().ownerPassword ? std::string_view(fs.ownerPassword()) : std::string_view();

    // 1, 2: one open; after a lock, one more once the store has been told to wait for it.
    file.open(kModeShared, password);
    if (err.code == kLocked) {
        file.send("Recover=10");
        file.open(kModeShared, password);
    }

    // 3. The kinds 1 to 5 end the program inside the warning (kind 2 on the answer No).
    switch (err.code) {
    case kOk:
    case kAlreadyOpen:
        return;
    case kFileNotFound:
        if (file.create(password) != kOk) {
            sink.showWarning(err, 4, label);
            return;
        }
        if (file.open(kModeShared, password) != kOk) sink.showWarning(err, 5, label);
        return;
    case kKeyRebuild:
        sink.showWarning(err, 2, label);
        if (file.rebuildKeys(password) != kOk) {
            sink.showWarning(err, 3, label);
            return;
        }
        file.open(kModeShared, password);
        break;
    case kBadDeclaration:
        sink.showWarning(err, 1, label);
        return;
    default:
        break;
    }

    // 4. Whatever still stands cannot be mended.
    if (err.code != kOk) {
        sink.showWarning(err, 30, label);
        sink.stop("Disk Error");
    }
}

void openFiles(FileSet& fs, std::initializer_list<FileId> files, WarningSink& sink) {
    for (FileId id : files) {
        if (fs.counter(id) == 0) openOrCreate(fs, id, sink);
        ++fs.counter(id);
    }
}

void closeFiles(FileSet& fs, std::initializer_list<FileId> files) {
    for (FileId id : files)
        if (--fs.counter(id) == 0) fs.file(id).close();
}

} // namespace tarvel
