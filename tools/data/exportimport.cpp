// export: every record of a file as CSV, JSON or a spreadsheet's CSV; import: the inverse,
// all or nothing, read as a stream.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/atomicfile.h"
#include "records/records.h"
#include "records/textio.h"
#include "tool.h"

namespace tarvel::datatool {
namespace {

using textio::Format;

// The result keeps its dot, so callers compare with ".json" or ".csv": "Dogs.CSV" gives ".csv",
// and a path with no extension gives an empty string. The cast to uint8_t matters because tolower
// is undefined for the negative values a plain char can hold.
std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    return ext;
}

// Output buffered in memory and written out in large pieces: to standard output, or to a
// file that is replaced only when the whole output has reached the disk.
class Sink {
public:
    // A null path selects standard output. A file is opened here, so an output that cannot be
    // written is refused before the first record is read.
    explicit Sink(const std::string* path) {
        if (path) {
            file_ = std::make_unique<AtomicFile>(*path);
            if (!file_->open()) throw Refusal(file_->error());
        }
    }
    // Callers append straight to this string and then call maybeFlush(). The reference stays good
    // across flushes, because flush() clears the string and does not replace it.
    std::string& buffer() { return buf_; }
    // Tested between records, so the buffer passes 1 MiB (1048576 bytes) by at most what was
    // appended since the last call.
    void maybeFlush() {
        if (buf_.size() >= (1u << 20)) flush();
    }
    // Must be the last call on a successful export: it writes the tail still in the buffer and
    // commits the file. The class has no destructor that does this, so leaving by an exception
    // skips the commit.
    void finish() {
        flush();
        // stdio may hold back what fwrite accepted, so an error such as a full disk can show up
        // only at fflush; ferror also catches an earlier failure.
        if (file_) {
            if (!file_->commit()) throw Refusal(file_->error());
        } else if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw Refusal(std::string("cannot write standard output: ") + std::strerror(errno));
        }
    }

private:
    void flush() {
        if (buf_.empty()) return;
        if (file_) {
            if (!file_->write(buf_)) throw Refusal(file_->error());
        } else if (std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size()) {
            throw Refusal(std::string("cannot write standard output: ") + std::strerror(errno));
        }
        buf_.clear();
    }
    std::unique_ptr<AtomicFile> file_;
    std::string buf_;
};

// ---- names beside numbers (export --joined) ---------------------------------------------------

// A column of names that --joined adds after the number column `after`.
struct JoinedColumn {
    // runExport finds the field's position by this label, so it must be spelled exactly as in the
    // FileDef.
    std::string after;   // the number column's label
    std::string heading; // the added column's heading
    std::function<std::string(const uint8_t* rec)> name;
};

// The label must be a field of def, since the index found is used without a check.
int64_t num(const FileDef& def, const uint8_t* rec, std::string_view label) {
    return field::getNumber(def.fields[size_t(fieldIndex(def, label))], rec);
}
std::string text(const FileDef& def, const uint8_t* rec, std::string_view label) {
    return textio::formatField(def.fields[size_t(fieldIndex(def, label))], rec).text;
}

// Names by number, read from the registry's other files.
class Names {
public:
    // Keeps a reference to the Context, which must therefore outlive this object.
    Names(Context& ctx, const std::string& dir) : ctx_(ctx), dir_(dir) {}
    using Map = std::unordered_map<int64_t, std::string>;

    // `key` of every record of `id` to the text of `label`; a file that is missing gives
    // no names (the program shows such references blank too).
    const Map& load(FileId id, const std::function<int64_t(const FileDef&, const uint8_t*)>& key,
                    std::string_view label) {
        // The maps are members, so a reference returned from here stays valid as long as the Names
        // object lives; the joined columns rely on that.
        Map& m = maps_[int(id)];
        // The cache goes by file alone: a second call for the same id returns the first map,
        // whatever key and label it passes. Each file therefore needs one fixed pair of them.
        if (loaded_[int(id)]) return m;
        // Set before the open, so a missing file is looked for once and its empty map is returned
        // from then on.
        loaded_[int(id)] = true;
        const FileDef& def = fileDef(id);
        ErrorState err;
        StoreFile f(id, err, dir_);
        if (f.open(0x20, ctx_.password(def)) != kOk) {
            if (err.code == kFileNotFound) return m;
            throw Refusal("cannot open " + f.path() + ": " + describe(err));
        }
        const int rc = f.readAll([&](std::span<const uint8_t> rec) {
            const int64_t k = key(def, rec.data());
            // Key 0 is left out, so a reference holding 0 finds no name and shows blank. When a
            // number occurs twice, emplace keeps the name read first.
            if (k != 0) m.emplace(k, text(def, rec.data(), label));
            return true;
        });
        if (rc != kOk) throw Refusal("cannot read " + f.path() + ": " + describe(err));
        return m;
    }
    static std::string find(const Map& m, int64_t k) {
        const auto it = m.find(k);
        return it == m.end() ? std::string() : it->second;
    }

private:
    Context& ctx_;
    std::string dir_;
    Map maps_[kFileCount];
    bool loaded_[kFileCount] = {};
};

// Loading is wrapped in lambdas so that only the files the chosen table refers to are read;
// exporting ISPYT, for instance, loads DOGS alone. The returned columns point into def and names,
// and both must outlive them.
std::vector<JoinedColumn> joinedColumns(const FileDef& def, Names& names) {
    // The label is copied into the returned function, which then does not depend on the
    // string_view it was given.
    auto plain = [](std::string_view label) {
        return
            [l = std::string(label)](const FileDef& d, const uint8_t* r) { return num(d, r, l); };
    };
    const auto& breeds = [&]() -> const Names::Map& {
        return names.load(FileId::PORODA, plain("POR:NPOR"), "POR:PORODA");
    };
    const auto& grades = [&]() -> const Names::Map& {
        return names.load(FileId::OCENKA, plain("OCE:NOCE"), "OCE:OCENKA");
    };
    const auto& classes = [&]() -> const Names::Map& {
        return names.load(FileId::KLASS, plain("KLA:NKLA"), "KLA:KLASS");
    };
    // A colour is numbered within its breed.
    const auto& colours = [&]() -> const Names::Map& {
        return names.load(
            FileId::OKRAS,
            [](const FileDef& d, const uint8_t* r) {
                // Breed and colour are packed into one number: breed 12 with colour 7 becomes
                // 120007. The pairs stay distinct as long as colour numbers are below 10000.
                return num(d, r, "OKR:PORODA_") * 10000 + num(d, r, "OKR:NOKR");
            },
            "OKR:OKRAS");
    };
    const auto& dogs = [&]() -> const Names::Map& {
        return names.load(FileId::DOGS, plain("DOG:ID"), "DOG:NAME");
    };
    // For a reference held in a single field: reads the number from the record being exported and
    // looks it up in m, which is held by reference and not copied.
    auto by = [&def](const Names::Map& m, std::string_view label) {
        return [&m, &def, l = std::string(label)](const uint8_t* r) {
            return Names::find(m, num(def, r, l));
        };
    };
    switch (def.id) {
    case FileId::DOGS: {
        const Names::Map& c = colours();
        return {
            {"DOG:PORODA_", "Порода", by(breeds(), "DOG:PORODA_")},
            {"DOG:OKRAS_", "Окрас",
             [&c, &def](const uint8_t* r) {
                 // Must use the same formula as the key built in colours(), or no colour would be
                 // found. It needs two fields of the record, which is why by() does not serve
                 // here.
                 return Names::find(c,
                                    num(def, r, "DOG:PORODA_") * 10000 + num(def, r, "DOG:OKRAS_"));
             }},
            {"DOG:OCENKA_", "Оценка", by(grades(), "DOG:OCENKA_")},
            {"DOG:KLASS_", "Класс", by(classes(), "DOG:KLASS_")},
            {"DOG:FATHER_", "Кличка отца", by(dogs(), "DOG:FATHER_")},
            {"DOG:MOTHER_", "Кличка матери", by(dogs(), "DOG:MOTHER_")},
        };
    }
    case FileId::VYSTAV:
        return {
            {"VYS:NSOB", "Кличка", by(dogs(), "VYS:NSOB")},
            {"VYS:OCENKA_", "Оценка", by(grades(), "VYS:OCENKA_")},
            {"VYS:KLASS_", "Класс", by(classes(), "VYS:KLASS_")},
        };
    case FileId::ISPYT:
        return {{"ISP:NSOB", "Кличка", by(dogs(), "ISP:NSOB")}};
    case FileId::OKRAS:
        return {{"OKR:PORODA_", "Порода", by(breeds(), "OKR:PORODA_")}};
    // Other files get no added columns, so --joined leaves their output the same as --spreadsheet
    // alone.
    default:
        return {};
    }
}

// A spreadsheet line: the record's fields, each joined column right after its number.
void appendSpreadsheetRecord(const FileDef& def, const uint8_t* rec,
                             const std::vector<std::vector<const JoinedColumn*>>& after,
                             std::string& out) {
    // `after` runs parallel to def.fields: after[i] holds the columns that follow field i, and is
    // empty for most fields.
    for (size_t i = 0; i < def.fields.size(); ++i) {
        if (i) out += ';';
        textio::appendSpreadsheetField(def.fields[i], rec, out);
        for (const JoinedColumn* j : after[i]) {
            // The separator is written even when the name is blank, so each line has as many
            // columns as the heading.
            out += ';';
            textio::appendSpreadsheetText(out, j->name(rec));
        }
    }
    out += "\r\n";
}

} // namespace

// Options are settled first, then the store is opened, names are loaded, and the records pass
// through emit() into the sink. sink.finish() comes last, so any refusal on the way leaves before
// the output file is committed.
int runExport(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"key", "format", "output"}, 2, 2, {"spreadsheet", "joined"});
    const std::string& dir = args.positional[0];
    const FileDef& def = fileByLabel(args.positional[1]);
    const std::string* output = args.option("output");
    if (output) refuseDataFileOutput(*output);
    const bool spreadsheet = args.flag("spreadsheet");
    const bool joined = args.flag("joined");
    if (joined && !spreadsheet) throw UsageError("--joined needs --spreadsheet");
    Format format = Format::Csv;
    // An explicit --format wins; otherwise the output's extension decides, and anything but .json
    // means CSV. With --spreadsheet the extension is ignored, so "dogs.json" would receive CSV.
    if (const std::optional<Format> asked = formatOption(args)) {
        format = *asked;
        if (spreadsheet && format != Format::Csv) throw UsageError("--spreadsheet writes CSV only");
    } else if (output && lowerExtension(*output) == ".json" && !spreadsheet) {
        format = Format::Json;
    }
    // Stays -1 without --key, and the records are then read by readAll instead of through a key.
    int key = -1;
    if (const std::string* k = args.option("key")) {
        key = keyIndex(def, *k);
        if (key < 0) {
            std::string keys;
            for (const auto& kd : def.keys)
                keys += (keys.empty() ? "" : ", ") + std::string(kd.label);
            throw UsageError("\"" + *k + "\" is not a key of " + std::string(def.label) + " (" +
                             keys + ")");
        }
    }

    ErrorState err;
    StoreFile file(def.id, err, dir);
    // Reading only, while others may read too but nobody writes.
    if (file.open(0x20, ctx.password(def)) != kOk)
        throw Refusal("cannot open " + file.path() + ": " + describe(err));

    // Declared before `extra`, whose functions point into these maps, so that it is destroyed
    // after them.
    Names names(ctx, dir);
    std::vector<JoinedColumn> extra;
    if (joined) extra = joinedColumns(def, names);
    // Holds pointers to elements of `extra`, which must not grow or be reassigned once this is
    // filled.
    std::vector<std::vector<const JoinedColumn*>> after(def.fields.size());
    for (const auto& j : extra)
        after[size_t(fieldIndex(def, j.after))].push_back(&j);

    // Opened after the store and the names, so that a failure to read either one happens before
    // any output is begun.
    Sink sink(output);
    std::string& out = sink.buffer();
    uint64_t count = 0;
    Progress progress("export " + std::string(def.label));
    // Shared by both ways of reading. It returns true because readAll's callback reports whether
    // to go on; the key loop ignores the result.
    auto emit = [&](const uint8_t* rec) {
        if (spreadsheet) {
            appendSpreadsheetRecord(def, rec, after, out);
        } else if (format == Format::Csv) {
            textio::appendCsvRecord(def, rec, out);
        } else {
            // The separator goes before the record, so no comma trails the last one. It depends on
            // count still being the number already written, hence the increment further down.
            out += count ? ",\n" : "\n";
            textio::appendJsonRecord(def, rec, out);
        }
        progress.step(++count);
        sink.maybeFlush();
        return true;
    };
    if (spreadsheet) {
        // The byte order mark lets a spreadsheet program recognise the text as UTF-8.
        out += textio::kUtf8Bom;
        // Walks fields and joined columns in the same order as appendSpreadsheetRecord; the two
        // must change together or headings drift off their values.
        for (size_t i = 0; i < def.fields.size(); ++i) {
            if (i) out += ';';
            textio::appendSpreadsheetText(out, def.fields[i].label);
            for (const JoinedColumn* j : after[i])
                out.append(";").append(j->heading);
        }
        out += "\r\n";
    } else if (format == Format::Csv) {
        textio::appendCsvHeader(def, out);
    } else {
        out += '[';
    }
    int rc;
    if (key < 0) {
        rc = file.readAll([&](std::span<const uint8_t> rec) { return emit(rec.data()); });
    } else {
        KeyCursor cursor(file, key);
        std::vector<uint8_t> rec(def.length);
        while ((rc = cursor.next(rec)) == kOk)
            emit(rec.data());
        // Running out of records is how the loop normally ends; any other code is kept as a read
        // error for the check below.
        if (rc == kRecordNotAvailable) rc = kOk;
    }
    // Checked before the closing bracket and finish(), so a file cut short by a read error is not
    // committed. On standard output, pieces already flushed cannot be taken back.
    if (rc != kOk) throw Refusal("cannot read " + file.path() + ": " + describe(err));
    // An empty file gives "[]", while with records the closing bracket stands on its own line.
    if (!spreadsheet && format == Format::Json) out += count ? "\n]\n" : "]\n";
    sink.finish();
    return kExitOk;
}

namespace {

// The input file, open for reading; closed when it goes.
class InputFile {
public:
    explicit InputFile(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw Refusal("cannot read " + path + ": " + std::strerror(errno));
        // open() with O_RDONLY succeeds on a folder, and the failure would come only at the first
        // read, with a less helpful message.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            throw Refusal(path + " is a folder");
        }
    }
    ~InputFile() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    int fd() const { return fd_; }
    // Back to the start, for a second reading.
    void rewind() {
        // Fails on input that cannot seek, such as a pipe. runImport calls this only when it has
        // to detect the encoding, so naming one with --encoding avoids the second reading.
        if (::lseek(fd_, 0, SEEK_SET) != 0)
            throw Refusal("cannot read " + path_ + " twice: " + std::strerror(errno));
    }

private:
    std::string path_;
    int fd_ = -1;
};

// Loads the rows of `in` into a new file and puts it in place of `target`.
int importInto(Context& ctx, const FileDef& def, const std::filesystem::path& dir, Format format,
               InputFile& in, const textio::TableOptions& options, const std::string& input,
               const std::string& target) {
    // Rows go into this staged file, and the target is not touched until install(); each refusal
    // before that leaves by an exception.
    StagedFile staged(def, dir, ctx.password(def), "import");

    // A duplicate on a unique key is found here, row by row, so that the message can name
    // both rows; the store would only refuse the whole load at the end. (The map holds one
    // entry per key value: bounded by the key's range, not by the size of the input.)
    struct Seen {
        // The index into def.keys; `rows` maps each key value to the row where it first appeared.
        int key;
        std::unordered_map<std::string, size_t> rows;
    };
    std::vector<Seen> unique;
    for (size_t k = 0; k < def.keys.size(); ++k)
        if (def.keys[k].unique) unique.push_back({int(k), {}});
    // Filled either by readTable or by the callback below, and turned into the message when
    // readTable returns false.
    textio::TableError refused;
    uint64_t count = 0;
    Progress progress("import " + std::string(def.label));
    textio::FdSource source(in.fd());
    const bool ok = textio::readTable(
        def, format, source,
        [&](std::span<const uint8_t> rec, size_t row) {
            for (auto& u : unique) {
                bool isNull = false;
                std::string kv = staged.file().keyValue(u.key, rec.data(), &isNull);
                // Null key values are not compared, so any number of rows may leave a unique key
                // empty.
                if (isNull) continue;
                // emplace leaves an existing entry alone, so it->second is the earlier row: if
                // rows 3 and 9 share a value, row 9 is refused as "the same ... as row 3".
                const auto [it, fresh] = u.rows.emplace(std::move(kv), row);
                if (!fresh) {
                    const KeyDef& k = def.keys[size_t(u.key)];
                    std::string columns;
                    // A key of several fields is named by all of its columns, joined with "+".
                    for (int c = 0; c < k.componentCount; ++c)
                        columns.append(c ? "+" : "").append(def.fields[k.components[c]].label);
                    refused = {row, 0, columns,
                               "the same " + std::string(k.label) + " as row " +
                                   std::to_string(it->second) + " (the key is unique)"};
                    return false;
                }
            }
            try {
                staged.insert(rec);
            } catch (const Refusal& e) {
                // The exception becomes an ordinary refusal here because this is where the row
                // number is known; e.what() alone would not tell the user which row to correct.
                refused = {row, 0, "", e.what()};
                return false;
            }
            progress.step(++count);
            return true;
        },
        &refused, options);
    if (!ok) throw Refusal(input + ": " + refused.describe());
    // The load is completed before the staged file is put in place; the count is printed after
    // both have succeeded.
    staged.commit();
    staged.install(true);
    std::printf("%s: %llu record%s imported into %s\n", std::string(def.label).c_str(),
                static_cast<unsigned long long>(count), count == 1 ? "" : "s", target.c_str());
    return kExitOk;
}

} // namespace

// The input is opened and its encoding settled before the folder is touched, so a mistyped path or
// option changes nothing there. importInto then does the loading.
int runImport(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"encoding"}, 3, 3, {"transliterate"});
    const std::filesystem::path dir = args.positional[0];
    const FileDef& def = fileByLabel(args.positional[1]);
    const std::string& input = args.positional[2];
    const std::string ext = lowerExtension(input);
    Format format;
    if (ext == ".csv")
        format = Format::Csv;
    else if (ext == ".json")
        format = Format::Json;
    else
        throw UsageError("the input file must end in .csv or .json");
    textio::TableOptions options;
    // Null means the user named no encoding, which is what turns on the detection below. An
    // explicit utf-8 therefore also suppresses the fallback to Windows-1251.
    const std::string* encoding = args.option("encoding");
    if (encoding) {
        if (*encoding == "cp1251" || *encoding == "windows-1251")
            options.encoding = textio::Encoding::Cp1251;
        else if (*encoding != "utf-8" && *encoding != "utf8")
            throw UsageError("--encoding takes utf-8 or cp1251");
        if (format == Format::Json && options.encoding != textio::Encoding::Utf8)
            throw UsageError("JSON is always UTF-8");
    }
    options.transliterate = args.flag("transliterate");
    std::vector<std::string> replaced;
    // Replacements are collected, not printed at once, so they are reported only for an import
    // that succeeded. `replaced` is captured by reference and must live as long as `options`.
    options.onReplaced = [&](size_t row, std::string_view column, const std::string& from,
                             const std::string& to) {
        replaced.push_back("row " + std::to_string(row) + ", column " + std::string(column) +
                           ": \"" + from + "\" -> \"" + to + "\"");
    };

    InputFile in(input);
    // Text that is not UTF-8 throughout is taken for Windows-1251, as spreadsheets and older
    // programs of a Russian locale write it.
    if (format == Format::Csv && !encoding) {
        textio::FdSource probe(in.fd());
        const bool utf8 = textio::isUtf8(probe);
        // Tested before the answer is used: after a failed read, isUtf8 has not seen the whole
        // text.
        if (!probe.error().empty()) throw Refusal("cannot read " + input + ": " + probe.error());
        if (!utf8) options.encoding = textio::Encoding::Cp1251;
        // The probe read through the same descriptor and moved its position; without this the
        // import would start where the probe stopped.
        in.rewind();
    }

    makeFolder(dir);
    sweepStaging(dir);
    // Used for messages only; the staged file is given the folder and the definition, not this
    // path.
    const std::string target = (dir / (std::string(def.label) + ".TPS")).string();
    try {
        const int rc = importInto(ctx, def, dir, format, in, options, input, target);
        // Cp1251 without --encoding can only come from the detection above, so the user is told of
        // a choice they did not make.
        if (options.encoding == textio::Encoding::Cp1251 && !encoding)
            std::printf("%s: read as Windows-1251 (it is not UTF-8)\n", input.c_str());
        for (const auto& r : replaced)
            std::printf("replaced: %s\n", r.c_str());
        return rc;
    } catch (const Refusal& e) {
        // Adds the state of the target to whatever was refused, whether a bad row, a duplicate key
        // or a failed write.
        throw Refusal(std::string(e.what()) + "; " + target + " is left as it was");
    }
}

} // namespace tarvel::datatool
