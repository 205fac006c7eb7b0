// The lock every open of a store file holds on a descriptor of its own, besides SQLite's: the
// open mode's high nibble decides it (deny write or deny read: readers share; deny none: no
// lock; deny all: the file to itself). Internal to the store.
#pragma once

namespace tarvel::store {

// Takes the lock on `fd` that `mode` asks for, retrying every 50 ms for up to `waitSeconds`
// seconds; false when another open holds it then.
bool lockFile(int fd, int mode, int waitSeconds);

} // namespace tarvel::store
