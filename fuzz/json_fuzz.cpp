// The JSON import parser on arbitrary text. The first input byte picks the file whose table
// it is read as, the rest is the text. Checked as properties: every member of every object
// that parses is a string, a number or null; every record image the table gives survives JSON
// and CSV byte for byte.
#include <cstdint>
#include <string>

#include "records/textio.h"
#include "table_roundtrip.h"

using namespace tarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const FileDef& def = fileDef(FileId(data[0] % kFileCount));
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    size_t objects = 0;
    textio::parseJsonArray(text, [&](const textio::JsonObject& o) {
        ++objects;
        fuzz::check(o.line >= 1);
        for (const auto& member : o.members) {
            const textio::JsonValue& value = member.second;
            // Strings come out as valid UTF-8: writing them again and reading them back
            // gives them unchanged.
            if (value.kind == textio::JsonValue::Kind::String) {
                std::string lit = "[{\"v\":";
                textio::appendJsonString(lit, value.text);
                lit += "}]";
                bool same = false;
                fuzz::check(textio::parseJsonArray(lit,
                                                   [&](const textio::JsonObject& back) {
                                                       same = back.members.size() == 1 &&
                                                              back.members[0].second.text ==
                                                                  value.text;
                                                       return true;
                                                   }) &&
                            same);
            }
        }
        return objects < 256;
    });
    fuzz::checkTableRoundTrip(def, textio::Format::Json, text);
    return 0;
}
