// The CSV import parser on arbitrary text. The first input byte picks the file whose table it
// is read as, the rest is the text. Checked as properties: a text that parses, written out
// field by field again, parses to the same records; every record image the table gives
// survives CSV and JSON byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "records/textio.h"
#include "table_roundtrip.h"

using namespace tarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const FileDef& def = fileDef(FileId(data[0] % kFileCount));
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::vector<std::string>> records;
    const bool ok = textio::parseCsv(text, [&](const textio::CsvRecord& r) {
        fuzz::check(!r.fields.empty() && r.line >= 1);
        records.push_back(r.fields);
        return true;
    });
    if (ok) {
        // Written again: a record that is one empty field would be an empty line, which holds
        // no record, so it is left out of the comparison.
        std::erase_if(records, [](const auto& f) { return f.size() == 1 && f[0].empty(); });
        std::string again;
        for (const auto& fields : records) {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (i) again += ',';
                textio::appendCsvField(again, fields[i]);
            }
            again += "\r\n";
        }
        std::vector<std::vector<std::string>> reread;
        const bool ok2 = textio::parseCsv(again, [&](const textio::CsvRecord& r) {
            reread.push_back(r.fields);
            return true;
        });
        // A first field that begins with a byte order mark loses it at the start of a text,
        // and one that begins with a UTF-16 mark makes the whole text refused as UTF-16 there.
        const bool marked = again.rfind("\xEF\xBB\xBF", 0) == 0 ||
                            again.rfind("\xFE\xFF", 0) == 0 || again.rfind("\xFF\xFE", 0) == 0;
        if (!marked) fuzz::check(ok2 && reread == records);
    }
    fuzz::checkTableRoundTrip(def, textio::Format::Csv, text);
    return 0;
}
