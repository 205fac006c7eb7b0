/*
 * Works in two passes over the pairs: the first opens each source and starts its read transaction,
 * the second copies each source into a new file through SQLite's backup calls. The handles stay in
 * one vector for the whole call, so an early return closes them and thereby ends the transactions.
 * A failure in either pass goes through one lambda that deletes the copies listed so far, so a
 * caller gets the full set or an error text.
 */
#include "records/snapshot.h"

#include <filesystem>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include "records/journalfiles.h"

namespace tarvel {
namespace {

struct Db {
    sqlite3* db = nullptr;
    ~Db() {
        if (db) sqlite3_close_v2(db);
    }
};

// A null handle after an open means that SQLite could not allocate one, hence the fixed text and
// SQLITE_NOMEM.
std::string engineText(sqlite3* db, const std::string& path) {
    return path + ": " + (db ? sqlite3_errmsg(db) : "out of memory") + " (" +
           std::to_string(db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM) + ")";
}

// The close stands first in the return expression, so the descriptor is released even when fsync
// failed.
bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

std::optional<std::string>
snapshotFiles(const std::vector<std::pair<std::string, std::string>>& fromTo) {
    std::vector<Db> sources(fromTo.size());
    std::vector<std::string> made;
    auto fail = [&](std::string why) {
        for (const auto& p : made)
            ::unlink(p.c_str());
        return std::optional<std::string>(std::move(why));
    };
    // Every source under a read transaction first, so that all copies show one moment.
    for (size_t i = 0; i < fromTo.size(); ++i) {
        const std::string& from = fromTo[i].first;
        if (::access(from.c_str(), R_OK) != 0) return fail("cannot read " + from);
        // Checked before the database is opened. The text takes the file name without its last
        // four characters, so "DOGS.TPS" gives "DOGS".
        if (journalfiles::strayLog(from)) {
            const std::string name = std::filesystem::path(from).filename().string();
            return fail("cannot read " + from + ": " +
                        journalfiles::strayLogText(name.substr(0, name.size() - 4)));
        }
        // Read-write where the file allows it: a hot journal can then be rolled back.
        sqlite3*& db = sources[i].db;
        int rc = sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        // SQLite usually hands back a handle even when an open fails; it must be closed before the
        // second attempt overwrites the pointer.
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(db);
            db = nullptr;
            rc = sqlite3_open_v2(from.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        }
        if (rc != SQLITE_OK) return fail("cannot read " + engineText(db, from));
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_busy_timeout(db, 10000);
        // BEGIN alone takes no lock in SQLite; the SELECT makes the first read, which fixes the
        // state this connection sees.
        if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            // Arises when only a read-only connection was possible: 776 is SQLITE_READONLY (8)
            // plus 3 * 256.
            if (sqlite3_extended_errcode(db) == SQLITE_READONLY_ROLLBACK) {
                // As the store's open says it: what happened and how to mend it.
                const std::string name = std::filesystem::path(from).filename().string();
                return fail("cannot read " + from + ": " +
                            journalfiles::rollbackNeededText(name.substr(0, name.size() - 4)) +
                            " (776)");
            }
            return fail("cannot read " + engineText(db, from));
        }
    }
    for (size_t i = 0; i < fromTo.size(); ++i) {
        const std::string& to = fromTo[i].second;
        if (::access(to.c_str(), F_OK) == 0) return fail(to + " exists already");
        Db dest;
        int rc = sqlite3_open_v2(to.c_str(), &dest.db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                     SQLITE_OPEN_EXCLUSIVE,
                                 nullptr);
        if (rc != SQLITE_OK) return fail("cannot write " + engineText(dest.db, to));
        // Listed only from here on, so a failure never deletes a target that existed before the
        // call.
        made.push_back(to);
        sqlite3_backup* b = sqlite3_backup_init(dest.db, "main", sources[i].db, "main");
        if (!b) return fail("cannot copy to " + engineText(dest.db, to));
        rc = sqlite3_backup_step(b, -1);
        // Finish runs whatever the step returned, since it frees the backup object; -1 above asks
        // for all pages in one step.
        const int finish = sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE || finish != SQLITE_OK)
            return fail("cannot copy " + fromTo[i].first + " to " + engineText(dest.db, to));
        if (sqlite3_close_v2(dest.db) != SQLITE_OK) return fail("cannot write " + to);
        // Keeps the destructor from closing the handle a second time.
        dest.db = nullptr;
        if (!syncFile(to)) return fail("cannot write " + to);
    }
    for (auto& s : sources)
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
    return std::nullopt;
}

} // namespace tarvel
