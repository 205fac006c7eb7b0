#include "records/ownerpassword.h"

#include <stdexcept>
#include <string>

#include "records/password.h"
#include "records/storeschema.h"

namespace tarvel::store {

// The owner password against the hash the file keeps: an Argon2id text in `pwhash`, or, in a
// file written before, PBKDF2 of `pwiter` rounds with `pwsalt`. A record that is neither is a
// damaged file, refused at once rather than hashed for as long as a forged one asks.
// `*weak` is set when the hash should be made again with today's work factor.
int checkPassword(sqlite3* db, std::string_view pw, ErrorState& err, bool* weak) {
    int rc = SQLITE_OK;
    const std::string hash = readMeta(db, "pwhash", &rc);
    const std::string iter = readMeta(db, "pwiter", &rc);
    const bool legacy = rc == SQLITE_OK;
    password::Check check;
    if (legacy) {
        const std::string salt = readMeta(db, "pwsalt", &rc);
        check = password::verifyLegacy(hash, salt, iter, pw);
    } else {
        check = password::verify(hash, pw);
    }
    if (check == password::Check::Damaged) {
        err.setFileSystem(SQLITE_CORRUPT, "damaged owner password record");
        return err.code;
    }
    if (check == password::Check::Mismatch) {
        err.set(kBadPassword);
        return err.code;
    }
    *weak = legacy || password::needsRehash(hash);
    return kOk;
}

// Replaces the hash the file keeps by one made now (inside the caller's transaction).
int writePassword(sqlite3* db, std::string_view pw) {
    std::string hash;
    try {
        hash = password::hash(pw);
    } catch (const std::exception&) {
        return SQLITE_NOMEM;
    }
    int rc = writeMeta(db, "pwhash", hash);
    if (rc == SQLITE_OK)
        rc = execSql(db, "DELETE FROM meta WHERE name IN ('pwsalt', 'pwiter')") == SQLITE_OK
                 ? SQLITE_OK
                 : sqlite3_errcode(db);
    return rc;
}

} // namespace tarvel::store
