#include "records/findindex.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "records/findtext.h"

namespace tarvel::findindex {
namespace {

// Every table of the index: the full-text tables, SQLite's own tables behind them (no
// _content and no _docsize are made: the tables keep no copy of the text and no lengths; they
// are listed so that leftovers of a damaged file are removed too, and cannot stand in the way
// of the tables made anew) and the two B-tree tables.
constexpr const char* kAllTables[] = {kTable,
                                      "find_index_data",
                                      "find_index_idx",
                                      "find_index_content",
                                      "find_index_docsize",
                                      "find_index_config",
                                      kWindowTable,
                                      "find_win_data",
                                      "find_win_idx",
                                      "find_win_content",
                                      "find_win_docsize",
                                      "find_win_config",
                                      kNameTable,
                                      kGramTable};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt() = default;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt() { sqlite3_finalize(s); }
};

int exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

int drop(sqlite3* db) {
    int rc = SQLITE_OK;
    for (const char* t : kAllTables)
        if (rc == SQLITE_OK) rc = exec(db, std::string("DROP TABLE IF EXISTS ") + t);
    return rc;
}

// One entry of the index: a trigram at a place of a record's text. Summed over every entry,
// the digest shows an index that holds other entries than the records spell.
uint64_t entryHash(const unsigned char* term, size_t n, int64_t rowid, int64_t offset) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ uint64_t(rowid) * 0xD6E8FEB86659FD93ull;
    h ^= uint64_t(offset) * 0xA0761D6478BD642Full;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ term[i]) * 0x100000001B3ull;
    h ^= h >> 32;
    h *= 0xE7037ED1A0B428DBull;
    return h ^ (h >> 29);
}

int insertText(sqlite3_stmt* ins, int64_t rowid, std::string_view text) {
    sqlite3_reset(ins);
    sqlite3_bind_int64(ins, 1, rowid);
    sqlite3_bind_text(ins, 2, text.data(), int(text.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(ins);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

constexpr const char* kInsert = "INSERT INTO find_index(rowid, doc) VALUES(?1, ?2)";
constexpr const char* kInsertWindows = "INSERT INTO find_win(rowid, doc) VALUES(?1, ?2)";
constexpr const char* kInsertName = "INSERT INTO find_name(name, row) VALUES(?1, ?2)";
constexpr const char* kInsertGram = "INSERT INTO find_gram(gram, docs) VALUES(?1, ?2)";
constexpr const char* kAddGram = "INSERT INTO find_gram(gram, docs) VALUES(?1, 1) ON "
                                 "CONFLICT(gram) DO UPDATE SET docs = docs + 1";

// The name in a record's index text: between the start marks and the end mark.
std::string_view nameIn(std::string_view text) {
    const size_t from = findtext::kNameStart.size();
    const size_t end = text.find(findtext::kNameEnd, from);
    return end == std::string_view::npos ? std::string_view() : text.substr(from, end - from);
}

// A trigram as a number: its three bytes, first byte highest (so numbers sort as the bytes).
uint32_t gramAt(std::string_view text, size_t i) {
    return uint32_t(uint8_t(text[i])) << 16 | uint32_t(uint8_t(text[i + 1])) << 8 |
           uint32_t(uint8_t(text[i + 2]));
}

std::string gramBytes(uint32_t g) {
    return {char(g >> 16), char(g >> 8 & 0xFF), char(g & 0xFF)};
}

// Runs `s` once with the blob ?1 and, where there is one, the number ?2. SQLite result code.
int insertRow(sqlite3* db, sqlite3_stmt* s, std::string_view blob, const int64_t* number) {
    sqlite3_reset(s);
    sqlite3_bind_blob(s, 1, blob.empty() ? "" : blob.data(), int(blob.size()), SQLITE_STATIC);
    if (number) sqlite3_bind_int64(s, 2, *number);
    return sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
}

std::string quotedGram(std::string_view gram) {
    std::string q(1, '"');
    for (char c : gram)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q += '"';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

// Two characters of a hash of the window, then the window. The full-text table gathers a
// load's terms in a hash table of its own, whose hash puts terms of a few digits on few
// places (chains of a dozen terms for a million of them); the two characters spread them.
std::string windowTerm(std::string_view window) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint32_t h = 2166136261u;
    for (char c : window)
        h = (h ^ uint8_t(c)) * 16777619u;
    std::string t{kDigits[h % 36], kDigits[h / 36 % 36]};
    return t += window;
}

namespace {

// The terms of the windows of `text`, in their order and each once: every kWindow digits of a
// run of digits.
std::vector<std::string> windowsOf(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !isDigit(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        for (size_t w = start; w + kWindow <= i; ++w) {
            std::string t = windowTerm(text.substr(w, kWindow));
            if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
        }
    }
    return out;
}

// What find_win holds of a record's index text: the terms of its windows, a blank between.
std::string windowDoc(std::string_view text) {
    std::string doc;
    for (const std::string& w : windowsOf(text)) {
        if (!doc.empty()) doc += ' ';
        doc += w;
    }
    return doc;
}

// The distinct trigrams of `text`, ascending, into `out`.
void distinctGrams(std::string_view text, std::vector<uint32_t>& out) {
    out.clear();
    for (size_t i = 0; i + 3 <= text.size(); ++i)
        out.push_back(gramAt(text, i));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The contents of the two B-tree tables, gathered record by record: every spelled name with
// its row number, and how many records hold each trigram.
class Gather {
public:
    void add(int64_t row, std::string_view text) {
        sorted_ = false;
        const std::string_view name = nameIn(text);
        names_.push_back({arena_.size(), uint32_t(name.size()), row});
        arena_.append(name);
        distinctGrams(text, grams_);
        for (uint32_t g : grams_)
            ++docs(g);
    }

    // Fills the (empty) tables of `db`: the names in the order of the table's key, so that
    // the B-tree is written front to back.
    int write(sqlite3* db) {
        sortNames();
        Stmt ins;
        int rc = sqlite3_prepare_v2(db, kInsertName, -1, &ins.s, nullptr);
        for (size_t i = 0; rc == SQLITE_OK && i < names_.size(); ++i)
            rc = insertRow(db, ins.s, view(names_[i]), &names_[i].row);
        if (rc != SQLITE_OK) return rc;
        std::vector<std::pair<uint32_t, uint32_t>> all = counts();
        Stmt gram;
        rc = sqlite3_prepare_v2(db, kInsertGram, -1, &gram.s, nullptr);
        for (size_t i = 0; rc == SQLITE_OK && i < all.size(); ++i) {
            const int64_t docs = all[i].second;
            rc = insertRow(db, gram.s, gramBytes(all[i].first), &docs);
        }
        return rc;
    }

    // Puts the names in the order of find_name's key (done once; a bulk load's thread does it
    // before the commit waits for it).
    void sortNames() {
        if (sorted_) return;
        std::sort(names_.begin(), names_.end(), [&](const NameRef& a, const NameRef& b) {
            const std::string_view x = view(a), y = view(b);
            return x != y ? x < y : a.row < b.row;
        });
        sorted_ = true;
    }

    // Every trigram held by some record with its count, ascending.
    std::vector<std::pair<uint32_t, uint32_t>> counts() const {
        std::vector<std::pair<uint32_t, uint32_t>> all(other_.begin(), other_.end());
        for (uint32_t i = 0; i < dense_.size(); ++i)
            if (dense_[i])
                all.emplace_back((i >> 14) << 16 | (i >> 7 & 0x7F) << 8 | (i & 0x7F), dense_[i]);
        std::sort(all.begin(), all.end());
        return all;
    }

    // Sum of a hash of every (name, row), and their number: what find_name must hold.
    void nameDigest(uint64_t& sum, uint64_t& count) const {
        for (const NameRef& r : names_) {
            const std::string_view n = view(r);
            sum += nameHash(reinterpret_cast<const unsigned char*>(n.data()), n.size(), r.row);
            ++count;
        }
    }

    static uint64_t nameHash(const unsigned char* name, size_t n, int64_t row) {
        return entryHash(name, n, row, -1);
    }

private:
    struct NameRef {
        size_t offset;
        uint32_t length;
        int64_t row;
    };
    std::string_view view(const NameRef& r) const {
        return std::string_view(arena_).substr(r.offset, r.length);
    }
    // Trigrams of 7-bit bytes (all the spelling writes) are counted in a table of their own.
    uint32_t& docs(uint32_t g) {
        if ((g & 0x808080) == 0) {
            if (dense_.empty()) dense_.assign(1u << 21, 0);
            return dense_[(g >> 16) << 14 | (g >> 8 & 0x7F) << 7 | (g & 0x7F)];
        }
        return other_[g];
    }

    std::string arena_;
    std::vector<NameRef> names_;
    std::vector<uint32_t> grams_;
    std::vector<uint32_t> dense_;
    std::unordered_map<uint32_t, uint32_t> other_;
    bool sorted_ = true;
};

constexpr size_t kBatch = 4096; // records handed to the thread at a time
constexpr size_t kInFlight = 8; // batches of records waiting at most
// Batches of texts waiting at most: the full-text table is filled more slowly than the records
// are loaded, and catches up while the key indexes are made; a million dogs' texts (about
// 65 MB) wait at most, so that the load itself never waits for the index.
constexpr size_t kTextsInFlight = 256;
constexpr int kHashSize = 256 << 20; // pending index data the thread keeps before writing it:
                                     // a million dogs fit, and need no merging at the end
// The windows' pending data. Their terms are each in few records, and the table keeps a
// hundred bytes or so for each term beside the data this size counts: a million dogs' windows
// held at once made an import's memory 190 MB larger. Written out a megabyte at a time (the
// table's own default) and merged on the same thread, they add none.
constexpr int kWindowHashSize = 1 << 20;

} // namespace

bool isIndexTable(std::string_view name) {
    return std::find(std::begin(kAllTables), std::end(kAllTables), name) != std::end(kAllTables);
}

bool kept(const FileDef& def) {
    return def.id == FileId::DOGS;
}

std::string signature(const FileDef& def) {
    // The spelling's version, then the layout of the index's tables.
    return kept(def) ? "|find" + std::to_string(findtext::kVersion) + "nw" : std::string();
}

const std::string& createSql() {
    static const std::string sql =
        "CREATE VIRTUAL TABLE find_index USING fts5(doc, tokenize = 'trigram case_sensitive 1', "
        "content = '', columnsize = 0, detail = full)";
    return sql;
}

const std::string& nameTableSql() {
    static const std::string sql = "CREATE TABLE find_name(name BLOB NOT NULL, row INTEGER NOT "
                                   "NULL, PRIMARY KEY(name, row)) WITHOUT ROWID";
    return sql;
}

const std::string& gramTableSql() {
    static const std::string sql = "CREATE TABLE find_gram(gram BLOB PRIMARY KEY, docs INTEGER "
                                   "NOT NULL) WITHOUT ROWID";
    return sql;
}

const std::string& windowTableSql() {
    static const std::string sql =
        "CREATE VIRTUAL TABLE find_win USING fts5(doc, tokenize = 'ascii', content = '', "
        "columnsize = 0, detail = none)";
    return sql;
}

int create(sqlite3* db) {
    int rc = drop(db);
    for (const std::string* sql :
         {&createSql(), &windowTableSql(), &nameTableSql(), &gramTableSql()})
        if (rc == SQLITE_OK) rc = exec(db, *sql);
    return rc;
}

int add(sqlite3* db, int64_t rowid, const uint8_t* image) {
    const std::string text = findtext::dogText(image);
    Stmt ins, num, name, gram;
    int rc = sqlite3_prepare_v2(db, kInsert, -1, &ins.s, nullptr);
    if (rc == SQLITE_OK) rc = insertText(ins.s, rowid, text);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kInsertWindows, -1, &num.s, nullptr);
    if (rc == SQLITE_OK) rc = insertText(num.s, rowid, windowDoc(text));
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kInsertName, -1, &name.s, nullptr);
    if (rc == SQLITE_OK) rc = insertRow(db, name.s, nameIn(text), &rowid);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kAddGram, -1, &gram.s, nullptr);
    std::vector<uint32_t> grams;
    distinctGrams(text, grams);
    for (size_t i = 0; rc == SQLITE_OK && i < grams.size(); ++i)
        rc = insertRow(db, gram.s, gramBytes(grams[i]), nullptr);
    return rc;
}

int rebuild(sqlite3* db) {
    int rc = create(db);
    if (rc != SQLITE_OK) return rc;
    const size_t length = fileDef(FileId::DOGS).length;
    Gather gather;
    {
        Stmt sel, ins, num;
        if ((rc = sqlite3_prepare_v2(db, "SELECT id, img FROM rec ORDER BY id", -1, &sel.s,
                                     nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v2(db, kInsert, -1, &ins.s, nullptr)) != SQLITE_OK ||
            (rc = sqlite3_prepare_v2(db, kInsertWindows, -1, &num.s, nullptr)) != SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const void* img = sqlite3_column_blob(sel.s, 1);
            // A row of the wrong length is the store's to report; the index leaves it out.
            if (!img || size_t(sqlite3_column_bytes(sel.s, 1)) != length) continue;
            const int64_t row = sqlite3_column_int64(sel.s, 0);
            const std::string text = findtext::dogText(static_cast<const uint8_t*>(img));
            if ((rc = insertText(ins.s, row, text)) != SQLITE_OK ||
                (rc = insertText(num.s, row, windowDoc(text))) != SQLITE_OK)
                return rc;
            gather.add(row, text);
        }
        if (rc != SQLITE_DONE) return rc;
    }
    if ((rc = gather.write(db)) != SQLITE_OK) return rc;
    // One segment: the smallest file and the fewest pages a search reads.
    if ((rc = exec(db, "INSERT INTO find_index(find_index) VALUES('optimize')")) != SQLITE_OK)
        return rc;
    return exec(db, "INSERT INTO find_win(find_win) VALUES('optimize')");
}

// ---- Builder -------------------------------------------------------------------------------

struct Builder::Gathered : Gather {};

Builder::Builder() {
    // Private databases in temporary files, removed when they close: the tables they grow to
    // (about a tenth of the records' size) stay out of memory.
    auto open = [](sqlite3*& db, const std::string& table, const char* name, int hashSize) {
        int rc = sqlite3_open_v2(
            "", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) rc = exec(db, "PRAGMA journal_mode = OFF");
        if (rc == SQLITE_OK) rc = exec(db, "PRAGMA synchronous = OFF");
        if (rc == SQLITE_OK) rc = exec(db, table);
        if (rc == SQLITE_OK)
            rc = exec(db, std::string("INSERT INTO ") + name + "(" + name +
                              ", rank) VALUES('hashsize', " + std::to_string(hashSize) + ")");
        if (rc == SQLITE_OK) rc = exec(db, "BEGIN");
        return rc;
    };
    rc_ = open(work_, createSql(), kTable, kHashSize);
    windowRc_ = open(windowWork_, windowTableSql(), kWindowTable, kWindowHashSize);
    gathered_ = std::make_unique<Gathered>();
    speller_ = std::thread([this] { spell(); });
    thread_ = std::thread([this] { fill(false); });
    windowThread_ = std::thread([this] { fill(true); });
}

Builder::~Builder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = abandoned_ = true;
        queue_.clear();
        texts_.clear();
        windowTexts_.clear();
    }
    cv_.notify_all();
    for (std::thread* t : {&speller_, &thread_, &windowThread_})
        if (t->joinable()) t->join();
    sqlite3_close_v2(work_);
    sqlite3_close_v2(windowWork_);
}

void Builder::add(int64_t rowid, const uint8_t* image) {
    const size_t length = fileDef(FileId::DOGS).length;
    if (firstRow_ == 0) {
        firstRow_ = rowid;
        firstText_ = findtext::dogText(image);
        firstWindows_ = windowDoc(firstText_);
    }
    filling_.rows.push_back(rowid);
    filling_.images.append(reinterpret_cast<const char*>(image), length);
    if (filling_.rows.size() == kBatch) hand(std::exchange(filling_, {}));
}

void Builder::hand(Batch batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return queue_.size() < kInFlight; });
    queue_.push_back(std::move(batch));
    lock.unlock();
    cv_.notify_all();
}

void Builder::close() {
    if (closed_) return;
    closed_ = true;
    if (!filling_.rows.empty()) hand(std::exchange(filling_, {}));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    cv_.notify_all();
}

// The first of the three threads: spells every record handed over, gathers its name and
// trigrams, and hands the texts to the two others.
void Builder::spell() {
    const size_t length = fileDef(FileId::DOGS).length;
    for (;;) {
        Batch b;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty() || abandoned_) break;
            b = std::move(queue_.front());
            queue_.pop_front();
        }
        cv_.notify_all();
        auto made = std::make_shared<Texts>();
        Texts& t = *made;
        t.rows = std::move(b.rows);
        t.ends.reserve(t.rows.size());
        for (size_t i = 0; i < t.rows.size(); ++i) {
            const std::string text =
                findtext::dogText(reinterpret_cast<const uint8_t*>(b.images.data()) + i * length);
            gathered_->add(t.rows[i], text);
            t.texts += text;
            t.ends.push_back(t.texts.size());
            t.windows += windowDoc(text);
            t.windowEnds.push_back(t.windows.size());
        }
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] {
            return (texts_.size() < kTextsInFlight && windowTexts_.size() < kTextsInFlight) ||
                   abandoned_;
        });
        if (abandoned_) break;
        texts_.push_back(made);
        windowTexts_.push_back(std::move(made));
        lock.unlock();
        cv_.notify_all();
    }
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned = abandoned_;
    }
    if (!abandoned) gathered_->sortNames();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        spelled_ = true;
    }
    cv_.notify_all();
}

// The second and third threads: each fills one full-text table with the texts (`windows`:
// find_win), then merges it.
void Builder::fill(bool windows) {
    sqlite3* db = windows ? windowWork_ : work_;
    int& rc = windows ? windowRc_ : rc_;
    std::deque<std::shared_ptr<const Texts>>& queue = windows ? windowTexts_ : texts_;
    Stmt ins;
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, windows ? kInsertWindows : kInsert, -1, &ins.s, nullptr);
    for (;;) {
        std::shared_ptr<const Texts> t;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [&] { return !queue.empty() || spelled_ || abandoned_; });
            if (abandoned_) return;
            if (queue.empty()) break;
            t = std::move(queue.front());
            queue.pop_front();
        }
        cv_.notify_all();
        const std::string& texts = windows ? t->windows : t->texts;
        const std::vector<size_t>& ends = windows ? t->windowEnds : t->ends;
        for (size_t i = 0; i < t->rows.size() && rc == SQLITE_OK; ++i) {
            const size_t from = i == 0 ? 0 : ends[i - 1];
            rc =
                insertText(ins.s, t->rows[i], std::string_view(texts).substr(from, ends[i] - from));
        }
    }
    const std::string name = windows ? kWindowTable : kTable;
    if (rc == SQLITE_OK) rc = exec(db, "COMMIT");
    if (rc == SQLITE_OK) rc = exec(db, "INSERT INTO " + name + "(" + name + ") VALUES('optimize')");
}

int Builder::copyInto(sqlite3* db) {
    // The full-text table's own tables are written directly, which a connection guarding
    // against a forged schema refuses: that guard is lifted for these statements only.
    int defensive = 1;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    int rc = SQLITE_OK;
    const std::pair<const char*, sqlite3*> tables[] = {{"find_index_data", work_},
                                                       {"find_index_idx", work_},
                                                       {"find_win_data", windowWork_},
                                                       {"find_win_idx", windowWork_}};
    for (const auto& [t, from] : tables) {
        Stmt sel, ins;
        rc = exec(db, std::string("DELETE FROM main.") + t);
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(from, (std::string("SELECT * FROM ") + t).c_str(), -1, &sel.s,
                                    nullptr);
        if (rc != SQLITE_OK) break;
        const int n = sqlite3_column_count(sel.s);
        std::string sql = std::string("INSERT INTO main.") + t + " VALUES(";
        for (int i = 0; i < n; ++i)
            sql += i ? ", ?" : "?";
        if ((rc = sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &ins.s, nullptr)) != SQLITE_OK)
            break;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            sqlite3_reset(ins.s);
            for (int i = 0; i < n; ++i)
                sqlite3_bind_value(ins.s, i + 1, sqlite3_column_value(sel.s, i));
            if ((rc = sqlite3_step(ins.s)) != SQLITE_DONE) break;
        }
        if (rc != SQLITE_DONE) break;
        rc = SQLITE_OK;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
    return rc;
}

int Builder::finish(sqlite3* db) {
    close();
    for (std::thread* t : {&speller_, &thread_, &windowThread_})
        t->join();
    if (rc_ != SQLITE_OK) return rc_;
    if (windowRc_ != SQLITE_OK) return windowRc_;
    int rc = create(db);
    if (rc == SQLITE_OK) rc = copyInto(db);
    if (rc == SQLITE_OK) rc = gathered_->write(db);
    if (rc != SQLITE_OK || firstRow_ == 0) return rc;
    // The copy is read by the full-text tables of this very connection, which must not have
    // kept what they knew of the tables before: asked for the first record's text, each has
    // to name that record. Should one not, the index is made anew the slow way.
    const std::pair<const char*, std::string> probes[] = {
        {kTable, firstText_.substr(0, 3)},
        {kWindowTable, firstWindows_.substr(0, firstWindows_.find(' '))}};
    for (const auto& [table, term] : probes) {
        if (term.empty()) continue;
        Stmt probe;
        const std::string t = table;
        rc = sqlite3_prepare_v2(
            db, ("SELECT 1 FROM main." + t + " WHERE " + t + " MATCH ?1 AND rowid = ?2").c_str(),
            -1, &probe.s, nullptr);
        if (rc != SQLITE_OK) return rc;
        const std::string phrase = quotedGram(term);
        sqlite3_bind_text(probe.s, 1, phrase.data(), int(phrase.size()), SQLITE_STATIC);
        sqlite3_bind_int64(probe.s, 2, firstRow_);
        rc = sqlite3_step(probe.s);
        if (rc == SQLITE_ROW) continue;
        if (rc != SQLITE_DONE) return rc;
        sqlite3_finalize(std::exchange(probe.s, nullptr));
        return rebuild(db);
    }
    return SQLITE_OK;
}

bool present(sqlite3* db) {
    Stmt q;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1",
                           -1, &q.s, nullptr) != SQLITE_OK)
        return false;
    const std::pair<const char*, const std::string*> tables[] = {{kTable, &createSql()},
                                                                 {kWindowTable, &windowTableSql()},
                                                                 {kNameTable, &nameTableSql()},
                                                                 {kGramTable, &gramTableSql()}};
    for (const auto& [name, made] : tables) {
        sqlite3_reset(q.s);
        sqlite3_bind_text(q.s, 1, name, -1, SQLITE_STATIC);
        if (sqlite3_step(q.s) != SQLITE_ROW) return false;
        const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        if (!sql || *made != sql) return false;
    }
    return true;
}

namespace {

// find_at(find_index, places): 1 when the current row holds, for one piece, each of its
// trigrams at its place after one start. The trigrams are the expression's phrases in their
// order, a piece's after the previous piece's.
void findAt(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int n,
            sqlite3_value** args) {
    if (n != 1) {
        sqlite3_result_error(ctx, "find_at: one argument", -1);
        return;
    }
    const auto* places = static_cast<const uint8_t*>(sqlite3_value_blob(args[0]));
    const size_t size = size_t(sqlite3_value_bytes(args[0]));
    const int phrases = api->xPhraseCount(fts);
    std::vector<std::vector<int>> at;
    int phrase = 0;
    for (size_t i = 0; i < size;) {
        const size_t k = places[i++];
        if (k == 0 || i + k > size || phrase + int(k) > phrases) break;
        at.assign(k, {});
        for (size_t m = 0; m < k; ++m) {
            Fts5PhraseIter it;
            int col = 0, off = 0;
            for (api->xPhraseFirst(fts, phrase + int(m), &it, &col, &off); col >= 0;
                 api->xPhraseNext(fts, &it, &col, &off))
                at[m].push_back(off);
        }
        for (int first : at[0]) {
            const int start = first - int(places[i]);
            bool all = true;
            for (size_t m = 1; m < k && all; ++m)
                all = std::binary_search(at[m].begin(), at[m].end(), start + int(places[i + m]));
            if (all) {
                sqlite3_result_int(ctx, 1);
                return;
            }
        }
        i += k;
        phrase += int(k);
    }
    sqlite3_result_int(ctx, 0);
}

// Says that `table` could not be read (the engine's `rc`, returned).
int unreadable(const std::string& table, int rc, std::vector<std::string>& problems) {
    problems.push_back(table + " cannot be read");
    return rc;
}

// Compares find_name and find_gram with what `gather` gathered from the records. A table that
// cannot be read is the last finding.
int verifyTables(sqlite3* db, const Gather& gather, std::vector<std::string>& problems) {
    uint64_t expectSum = 0, expectCount = 0, sum = 0, count = 0;
    gather.nameDigest(expectSum, expectCount);
    int rc;
    {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db, "SELECT name, row FROM find_name", -1, &q.s, nullptr)) !=
            SQLITE_OK)
            return unreadable(kNameTable, rc, problems);
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            const auto* name = static_cast<const unsigned char*>(sqlite3_column_blob(q.s, 0));
            sum += Gather::nameHash(name, size_t(sqlite3_column_bytes(q.s, 0)),
                                    sqlite3_column_int64(q.s, 1));
            ++count;
        }
        if (rc != SQLITE_DONE) return unreadable(kNameTable, rc, problems);
    }
    if (count != expectCount)
        problems.push_back("find_name: " + std::to_string(count) +
                           " names where the records have " + std::to_string(expectCount));
    else if (sum != expectSum)
        problems.push_back("find_name: its names are not those of the records");

    const std::vector<std::pair<uint32_t, uint32_t>> expect = gather.counts();
    size_t wrong = 0, rows = 0;
    {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db, "SELECT gram, docs FROM find_gram", -1, &q.s, nullptr)) !=
            SQLITE_OK)
            return unreadable(kGramTable, rc, problems);
        while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
            ++rows;
            const auto* g = static_cast<const uint8_t*>(sqlite3_column_blob(q.s, 0));
            if (!g || sqlite3_column_bytes(q.s, 0) != 3 ||
                sqlite3_column_type(q.s, 1) != SQLITE_INTEGER) {
                ++wrong;
                continue;
            }
            const uint32_t gram = gramAt(std::string_view(reinterpret_cast<const char*>(g), 3), 0);
            const auto it = std::lower_bound(expect.begin(), expect.end(),
                                             std::pair<uint32_t, uint32_t>(gram, 0));
            if (it == expect.end() || it->first != gram ||
                int64_t(it->second) != sqlite3_column_int64(q.s, 1))
                ++wrong;
        }
        if (rc != SQLITE_DONE) return unreadable(kGramTable, rc, problems);
    }
    if (wrong != 0 || rows != expect.size())
        problems.push_back("find_gram: " + std::to_string(wrong) + " of " + std::to_string(rows) +
                           " trigram counts wrong, " + std::to_string(expect.size()) +
                           " trigrams in the records");
    return SQLITE_OK;
}

} // namespace

namespace {

using Firsts = std::vector<std::pair<std::string, int64_t>>; // each term and its first record

// Every entry of the full-text table `table`, read one after the other: the sum of their
// hashes, their number, and each term with its first record.
int readEntries(sqlite3* db, const std::string& table, uint64_t& sum, uint64_t& count,
                Firsts& firsts) {
    int rc = exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.find_entries USING "
                      "fts5vocab(main, '" +
                          table + "', 'instance')");
    if (rc != SQLITE_OK) return rc;
    {
        Stmt q;
        if ((rc = sqlite3_prepare_v2(db, "SELECT term, doc, offset FROM temp.find_entries", -1,
                                     &q.s, nullptr)) == SQLITE_OK)
            while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
                const auto* term = sqlite3_column_text(q.s, 0);
                const size_t n = size_t(sqlite3_column_bytes(q.s, 0));
                const int64_t doc = sqlite3_column_int64(q.s, 1);
                // find_win keeps no places: its offsets read as 0.
                sum += entryHash(term, n, doc, sqlite3_column_int64(q.s, 2));
                ++count;
                const std::string_view t(reinterpret_cast<const char*>(term), n);
                if (firsts.empty() || firsts.back().first != t) firsts.emplace_back(t, doc);
            }
    }
    exec(db, "DROP TABLE IF EXISTS temp.find_entries");
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The entries are read one after the other; a search looks a term up instead (through the
// table's own index of its pages): each must lead to its first record. How many do not.
int lookUp(sqlite3* db, const std::string& table, const Firsts& firsts, size_t& lost) {
    Stmt q;
    int rc = sqlite3_prepare_v2(
        db,
        ("SELECT rowid FROM main." + table + " WHERE " + table + " MATCH ?1 ORDER BY rowid LIMIT 1")
            .c_str(),
        -1, &q.s, nullptr);
    if (rc != SQLITE_OK) return rc;
    for (const auto& [term, doc] : firsts) {
        const std::string phrase = quotedGram(term);
        sqlite3_reset(q.s);
        sqlite3_bind_text(q.s, 1, phrase.data(), int(phrase.size()), SQLITE_STATIC);
        rc = sqlite3_step(q.s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
        if (rc != SQLITE_ROW || sqlite3_column_int64(q.s, 0) != doc) ++lost;
    }
    return SQLITE_OK;
}

// Compares the full-text table `table` with the entries the records spell (`expectSum`,
// `expectCount`); `what` names a term in the findings. A table that cannot be read is the
// last finding.
int verifyEntries(sqlite3* db, const std::string& table, const char* what, uint64_t expectSum,
                  uint64_t expectCount, std::vector<std::string>& problems) {
    uint64_t sum = 0, count = 0;
    Firsts firsts;
    size_t lost = 0;
    int rc = readEntries(db, table, sum, count, firsts);
    if (rc == SQLITE_OK) rc = lookUp(db, table, firsts, lost);
    if (rc != SQLITE_OK) return unreadable(table, rc, problems);
    if (lost != 0)
        problems.push_back(table + ": " + std::to_string(lost) + " of " +
                           std::to_string(firsts.size()) + " " + what + " cannot be looked up");
    if (count != expectCount)
        problems.push_back(table + ": " + std::to_string(count) +
                           " entries where the records spell " + std::to_string(expectCount));
    else if (sum != expectSum)
        problems.push_back(table + ": its entries are not the text of the records");
    return SQLITE_OK;
}

} // namespace

int verify(sqlite3* db, std::vector<std::string>& problems) {
    // What the records spell: every trigram at its place, every window.
    uint64_t expectSum = 0, expectCount = 0, winSum = 0, winCount = 0;
    const size_t length = fileDef(FileId::DOGS).length;
    Gather gather;
    int rc;
    {
        Stmt sel;
        if ((rc = sqlite3_prepare_v2(db, "SELECT id, img FROM rec", -1, &sel.s, nullptr)) !=
            SQLITE_OK)
            return rc;
        while ((rc = sqlite3_step(sel.s)) == SQLITE_ROW) {
            const void* img = sqlite3_column_blob(sel.s, 1);
            if (!img || size_t(sqlite3_column_bytes(sel.s, 1)) != length) continue;
            const int64_t id = sqlite3_column_int64(sel.s, 0);
            const std::string t = findtext::dogText(static_cast<const uint8_t*>(img));
            const auto* p = reinterpret_cast<const unsigned char*>(t.data());
            for (size_t i = 0; i + 3 <= t.size(); ++i, ++expectCount)
                expectSum += entryHash(p + i, 3, id, int64_t(i));
            for (const std::string& w : windowsOf(t)) {
                winSum +=
                    entryHash(reinterpret_cast<const unsigned char*>(w.data()), w.size(), id, 0);
                ++winCount;
            }
            gather.add(id, t);
        }
        if (rc != SQLITE_DONE) return rc;
    }
    if ((rc = verifyEntries(db, kTable, "trigrams", expectSum, expectCount, problems)) !=
            SQLITE_OK ||
        (rc = verifyEntries(db, kWindowTable, "windows", winSum, winCount, problems)) != SQLITE_OK)
        return rc;
    return verifyTables(db, gather, problems);
}

Question askWith(const std::vector<std::string>& pieces,
                 const std::vector<std::pair<std::string, int64_t>>& docs) {
    Question q;
    std::unordered_map<std::string_view, int64_t> known;
    for (const auto& [gram, n] : docs)
        known.emplace(gram, n);
    for (const std::string& piece : pieces) {
        if (piece.size() < 3 || piece.size() > 255) continue;
        // A number of six digits or more: asked of its windows, which few records hold. A
        // record that holds the piece holds each of them (the piece's runs of digits are parts
        // of its own); four are asked for, spread over the piece, the reader compares the rest.
        if (const std::vector<std::string> windows = windowsOf(piece); !windows.empty()) {
            const size_t n = windows.size(), asked = std::min<size_t>(n, 4);
            q.windows += q.windows.empty() ? "(" : " OR (";
            for (size_t k = 0; k < asked; ++k)
                q.windows += (k ? " AND " : "") +
                             quotedGram(windows[asked == 1 ? 0 : k * (n - 1) / (asked - 1)]);
            q.windows += ')';
            continue;
        }
        const size_t grams = piece.size() - 2;
        std::vector<int64_t> count(grams, 0);
        bool held = true;
        for (size_t i = 0; i < grams && held; ++i) {
            const auto it = known.find(std::string_view(piece).substr(i, 3));
            // A count read from the file is capped far above any registry, so that no sum of
            // them can overflow (a tampered file may say anything).
            count[i] = it == known.end() ? 0 : std::min<int64_t>(it->second, int64_t(1) << 40);
            held = count[i] > 0;
        }
        if (!held) continue;
        // The cover of least records: best[i] is the least sum of a cover of the characters up
        // to the end of the trigram at i that takes that trigram; the one before it starts at
        // most three places earlier, so that no character between is left out.
        std::vector<int64_t> best(grams);
        std::vector<size_t> before(grams, grams);
        for (size_t i = 0; i < grams; ++i) {
            best[i] = count[i];
            if (i == 0) continue;
            size_t pick = i - 1;
            for (size_t j = i >= 3 ? i - 3 : 0; j < i; ++j)
                if (best[j] < best[pick]) pick = j;
            best[i] += best[pick];
            before[i] = pick;
        }
        // The rarest trigram is always asked for. One far commoner than it costs the table
        // more than the few records it keeps out (every registration number begins "RKF"):
        // it is left out, and its characters are compared in the record instead.
        const size_t rarest = size_t(std::min_element(count.begin(), count.end()) - count.begin());
        std::vector<size_t> cover{rarest};
        for (size_t i = grams - 1; i != grams; i = before[i])
            if (i != rarest && count[i] <= 16 * count[rarest]) cover.push_back(i);
        std::sort(cover.begin(), cover.end());
        q.match += q.match.empty() ? "(" : " OR (";
        q.places += char(cover.size());
        for (size_t k = 0; k < cover.size(); ++k) {
            q.match += (k ? " AND " : "") + quotedGram(std::string_view(piece).substr(cover[k], 3));
            q.places += char(cover[k]);
        }
        q.match += ')';
    }
    return q;
}

int addFunctions(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(s, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(s);
        rc = sqlite3_finalize(s);
    }
    if (rc != SQLITE_OK) return rc;
    if (!api || api->iVersion < 2) return SQLITE_ERROR;
    return api->xCreateFunction(api, "find_at", nullptr, findAt, nullptr);
}

} // namespace tarvel::findindex
