// A store file made of arbitrary bytes: the open procedure's store calls (open, lock
// recovery, key rebuild, a second open) and then a full read of every key in both
// directions, keyed fetches of what was read and re-reads by position. The first input byte
// picks the label, the rest is the file. Nothing may crash, hang or leak, and every record
// handed out must have the declared length.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_support.h"
#include "records/fileset.h"
#include "records/layout.h"
#include "records/store.h"
#include "shell/core/presenter.h"
#include "shell/core/warnings.h"

using namespace tarvel;

namespace {

constexpr const char* kPassword = "\xD1\xC2\xCE\xD0"; // the seeds' owner password

// Answers every box with its default, Yes to the rebuild question; the program stop becomes
// an exception that ends this input.
class Answering : public Presenter {
public:
    int show(const MessageBox& box) override {
        return box.buttons & kButtonYes ? int(kButtonYes) : box.defaultButton;
    }
    [[noreturn]] void halt(const std::string& text) override { throw ProgramStopped{text}; }
};

void check(bool ok) {
    if (!ok) std::abort();
}

// Reads every key of an open file forwards and backwards; each record read is fetched again
// by its key and by its position.
void readEverything(StoreFile& file) {
    const FileDef& def = file.def();
    const int64_t count = file.recordCount();
    // A read never yields more records than the file holds; the margin covers a damaged
    // index that names rows twice, which the engine may or may not notice.
    const int64_t limit = 2 * count + 16;
    std::vector<uint8_t> buf(def.length), again(def.length);
    for (int key = 0; key < int(def.keys.size()); ++key) {
        for (bool forward : {true, false}) {
            KeyCursor cur(file, key);
            cur.setStart();
            std::vector<Position> seen;
            for (int64_t n = 0; n < limit; ++n) {
                const int rc = forward ? cur.next(buf) : cur.previous(buf);
                if (rc != kOk) break;
                check(cur.position().bytes.size() <= kPositionSize);
                if (seen.size() < 8) seen.push_back(cur.position());
                file.fetch(key, buf);
            }
            for (const Position& p : seen) {
                if (file.fetchPosition(p, again) == kOk) {
                    cur.setPosition(p);
                    cur.next(buf);
                    cur.setPosition(p);
                    cur.previous(buf);
                }
                cur.setAt(again);
                cur.next(buf);
            }
        }
    }
    int64_t all = 0;
    file.readAll([&](std::span<const uint8_t> rec) {
        check(rec.size() == def.length);
        return ++all < limit;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const FileId id = FileId(data[0] % kFileCount);
    const std::string& dir = fuzz::scratchDir();
    const FileDef& def = fileDef(id);
    const std::string path = dir + "/" + std::string(def.label) + ".TPS";
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
    fuzz::writeBytes(path, data + 1, size - 1);

    Answering presenter;
    Warnings warnings(presenter);
    {
        FileSet fs(dir, kPassword);
        try {
            openOrCreate(fs, id, warnings);
            check(fs.file(id).isOpen());
            readEverything(fs.file(id));
        } catch (const ProgramStopped&) {
            check(!fs.error().ok());
        }
    }
    return 0;
}
