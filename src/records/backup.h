// Backups of a whole registry: the seven files of one folder, taken at one moment, in one
// archive (a gzip-compressed tar) with a manifest; and their restoring, all or nothing.
//
// The archive holds "MANIFEST" first, then LABEL.TPS of every file the folder had:
//   TARVEL-BACKUP 1
//   created 2026-12-21T13:30:22Z
//   registry <SHA-256 of the registry folder's full path, hexadecimal>
//   file DOGS.TPS <records> <bytes> <SHA-256 of the file, hexadecimal>
//   absent KLASS.TPS
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/layout.h"

namespace tarvel::backup {

struct Entry {
    std::string name; // "DOGS.TPS"
    bool present = false;
    int64_t records = 0;
    uint64_t bytes = 0;
    std::string sha256; // hexadecimal
};
struct Manifest {
    std::string created;  // UTC, ISO 8601
    std::string registry; // the folder it was taken of, as registryId() gives it
    std::vector<Entry> files;
};

// The owner password a file is opened with (empty for every file but DOGS).
using PasswordFn = std::function<std::string(const FileDef&)>;

// Writes the archive `archive` of the registry in `dir`: one consistent snapshot of its
// files through SQLite's online backup, so the program may have them open meanwhile. The
// archive replaces `archive` only when it is complete (AtomicFile). Returns the reason on
// failure; `made` (when given) gets the manifest.
std::optional<std::string> writeBackup(const std::string& dir, const std::string& archive,
                                       const PasswordFn& password, Manifest* made = nullptr);

// Restores the archive into `dir` (made when missing): every file is read whole, checked
// against the manifest (size, SHA-256, record count, opened by the store) in a staging
// folder inside `dir`, and only then are all put in place (and the files the archive lacks
// removed). Refused, with `dir` left as it was, for a damaged or foreign archive or a file
// in use. A restore killed while putting the files in place is finished by the next
// finishRestores() of that folder.
std::optional<std::string> restoreBackup(const std::string& archive, const std::string& dir,
                                         const PasswordFn& password, Manifest* restored = nullptr);

// Finishes the restores that a killed process had committed in `dir` and removes the
// staging folders of those it had not; returns how many it found.
size_t finishRestores(const std::string& dir);

// Whether `dir` holds a restore that was committed and not finished.
bool hasUnfinishedRestore(const std::string& dir);

// Which registry folder a backup is of: the SHA-256 of its full path (without the path
// itself, which may say more than the backup should).
std::string registryId(const std::string& dir);

// Writes a new backup "tarvel-YYYYMMDD-HHMMSS.tar.gz" of `dir` into `folder` (made when
// missing) and removes the oldest backups of `dir` there beyond the newest `keep`. Only
// files of exactly that name whose manifest names `dir` go: the backups of another registry
// kept in the same folder, and any other file, stay.
std::optional<std::string> keepBackups(const std::string& dir, const std::string& folder, int keep,
                                       const PasswordFn& password);

// The backups the user's settings ask for when the program ends: "Backups=N" in tarvel.conf
// keeps the newest N backups of the registry in `dir`, in the folder that "BackupFolder="
// names (by default the folder "backups" inside `dir`). Nothing without the setting or for
// N = 0; a value that is no whole number from 0 to 1000 is refused with its reason.
std::optional<std::string> backupOnExit(const std::string& configDir, const std::string& dir,
                                        const PasswordFn& password);

} // namespace tarvel::backup
