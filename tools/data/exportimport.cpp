// export: every record of a file as CSV or JSON; import: the inverse, all or nothing.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "records/textio.h"
#include "tool.h"

namespace tarvel::datatool {
namespace {

using textio::Format;

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    return ext;
}

// Output buffered in memory and written out in large pieces.
class Sink {
public:
    explicit Sink(const std::string* path) {
        if (path) {
            f_ = std::fopen(path->c_str(), "wb");
            if (!f_) throw Refusal("cannot write " + *path + ": " + std::strerror(errno));
            own_ = true;
            name_ = *path;
        }
    }
    ~Sink() {
        if (own_) std::fclose(f_);
    }
    std::string& buffer() { return buf_; }
    void maybeFlush() {
        if (buf_.size() >= (1u << 20)) flush();
    }
    void finish() {
        flush();
        if (std::fflush(f_) != 0 || std::ferror(f_))
            throw Refusal("cannot write " + name_ + ": " + std::strerror(errno));
        if (own_) {
            own_ = false;
            if (std::fclose(f_) != 0)
                throw Refusal("cannot write " + name_ + ": " + std::strerror(errno));
        }
    }

private:
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            throw Refusal("cannot write " + name_ + ": " + std::strerror(errno));
        buf_.clear();
    }
    std::FILE* f_ = stdout;
    bool own_ = false;
    std::string name_ = "standard output";
    std::string buf_;
};

} // namespace

int runExport(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"key", "format", "output"}, 2, 2);
    const std::string& dir = args.positional[0];
    const FileDef& def = fileByLabel(args.positional[1]);
    const std::string* output = args.option("output");
    Format format = Format::Csv;
    if (const std::string* f = args.option("format")) {
        if (*f == "json")
            format = Format::Json;
        else if (*f != "csv")
            throw UsageError("--format takes csv or json");
    } else if (output && lowerExtension(*output) == ".json") {
        format = Format::Json;
    }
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

    Sink sink(output);
    std::string& out = sink.buffer();
    uint64_t count = 0;
    Progress progress("export " + std::string(def.label));
    auto emit = [&](const uint8_t* rec) {
        if (format == Format::Csv) {
            textio::appendCsvRecord(def, rec, out);
        } else {
            out += count ? ",\n" : "\n";
            textio::appendJsonRecord(def, rec, out);
        }
        progress.step(++count);
        sink.maybeFlush();
        return true;
    };
    if (format == Format::Csv)
        textio::appendCsvHeader(def, out);
    else
        out += '[';
    int rc;
    if (key < 0) {
        rc = file.readAll([&](std::span<const uint8_t> rec) { return emit(rec.data()); });
    } else {
        KeyCursor cursor(file, key);
        std::vector<uint8_t> rec(def.length);
        while ((rc = cursor.next(rec)) == kOk)
            emit(rec.data());
        if (rc == kRecordNotAvailable) rc = kOk;
    }
    if (rc != kOk) throw Refusal("cannot read " + file.path() + ": " + describe(err));
    if (format == Format::Json) out += count ? "\n]\n" : "]\n";
    sink.finish();
    return kExitOk;
}

namespace {

// Loads `text` into a new file and puts it in place of `target`.
int importInto(Context& ctx, const FileDef& def, const std::filesystem::path& dir, Format format,
               std::string_view text, const std::string& input, const std::string& target) {
    StagedFile staged(def, dir, ctx.password(def), "import");

    // A duplicate on a unique key is found here, row by row, so that the message can name
    // both rows; the store would only refuse the whole load at the end.
    struct Seen {
        int key;
        std::unordered_map<std::string, size_t> rows;
    };
    std::vector<Seen> unique;
    for (size_t k = 0; k < def.keys.size(); ++k)
        if (def.keys[k].unique) unique.push_back({int(k), {}});
    textio::TableError refused;
    uint64_t count = 0;
    Progress progress("import " + std::string(def.label));
    const bool ok = textio::readTable(
        def, format, text,
        [&](std::span<const uint8_t> rec, size_t row) {
            for (auto& u : unique) {
                bool isNull = false;
                std::string kv = staged.file().keyValue(u.key, rec.data(), &isNull);
                if (isNull) continue;
                const auto [it, fresh] = u.rows.emplace(std::move(kv), row);
                if (!fresh) {
                    const KeyDef& k = def.keys[size_t(u.key)];
                    std::string columns;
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
                refused = {row, 0, "", e.what()};
                return false;
            }
            progress.step(++count);
            return true;
        },
        &refused);
    if (!ok) throw Refusal(input + ": " + refused.describe());
    staged.commit();
    staged.install(true);
    std::printf("%s: %llu record%s imported into %s\n", std::string(def.label).c_str(),
                static_cast<unsigned long long>(count), count == 1 ? "" : "s", target.c_str());
    return kExitOk;
}

} // namespace

int runImport(Context& ctx, const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {}, 3, 3);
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

    std::string text;
    {
        std::error_code ec;
        if (std::filesystem::is_directory(input, ec)) throw Refusal(input + " is a folder");
        std::ifstream in(input, std::ios::binary);
        if (!in) throw Refusal("cannot read " + input + ": " + std::strerror(errno));
        std::ostringstream ss;
        ss << in.rdbuf();
        if (in.bad()) throw Refusal("cannot read " + input);
        text = std::move(ss).str();
    }

    makeFolder(dir);
    const std::string target = (dir / (std::string(def.label) + ".TPS")).string();
    try {
        return importInto(ctx, def, dir, format, text, input, target);
    } catch (const Refusal& e) {
        throw Refusal(std::string(e.what()) + "; " + target + " is left as it was");
    }
}

} // namespace tarvel::datatool
