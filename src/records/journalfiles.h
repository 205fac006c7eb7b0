// The files the engine keeps beside a data file while it writes to it: LABEL.TPS-journal (a
// rollback journal), LABEL.TPS-wal and LABEL.TPS-shm (a write-ahead log and its index).
//
// Such a file belongs to the data file it was made with, and nothing inside it says which
// file that was: left behind by a write that was interrupted, it is rolled back into (or read
// as part of) whatever file next has that name. A new file put in that place (a restore, an
// import, a new empty file) would then become a mixture of itself and the file it replaced.
// Whoever puts a file in place therefore removes the old file's first.
#pragma once

#include <string>

namespace tarvel::journalfiles {

// The names of those files for the data file at `path`.
std::string journal(const std::string& path);
std::string wal(const std::string& path);
std::string shm(const std::string& path);

// Removes those beside `path` (that there are none is no error): 0 when none is left,
// otherwise the errno of the first that could not be removed, its name in `*failed`.
int removeBeside(const std::string& path, std::string* failed = nullptr);

// Whether the file at `path` keeps a rollback journal (its header says so) while a log that is
// not empty lies beside it. Such a log is never the file's own (the engine removes the log
// before it marks a file as keeping a journal, and marks it as keeping a log before it makes
// one), yet the engine would read it as part of the file: another file's pages mixed in.
bool strayLog(const std::string& path);

// The text of the refusal of such a file, `label` its name ("DOGS").
std::string strayLogText(const std::string& label);

// The text for a file that an interrupted write left with its journal, where the journal cannot
// be rolled back because the file or its folder may not be written.
std::string rollbackNeededText(const std::string& label);

} // namespace tarvel::journalfiles
