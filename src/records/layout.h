// The declarations of the seven data files: fields byte for byte, keys with their components
// and rules. The store, the data tool and the typed record buffers all read these tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvel {

// Order of the use counters, and of the files everywhere a list of all seven is kept.
enum class FileId : uint8_t { PORODA, ISPYT, VYSTAV, KLASS, OCENKA, OKRAS, DOGS };
constexpr int kFileCount = 7;

enum class FieldType : uint8_t { Decimal, String, Long, Byte };

struct FieldDef {
    std::string_view label; // "DOG:NAME"
    FieldType type;
    uint16_t offset;
    uint16_t width;      // bytes
    bool isDate = false; // a LONG holding a day number
};

struct KeyDef {
    std::string_view label; // "DOG:KEY_NAME"
    uint8_t components[2];  // field indexes within the file
    uint8_t componentCount;
    bool unique;
    bool optional;
};

struct FileDef {
    FileId id;
    std::string_view label;  // "DOGS"
    std::string_view prefix; // "DOG"
    uint16_t length;
    std::span<const FieldDef> fields;
    std::span<const KeyDef> keys;
    bool ownerPassword; // DOGS only
};

const FileDef& fileDef(FileId id);
// Returns nullptr when `label` names none of the seven files (exact, upper case).
const FileDef* findFile(std::string_view label);
// Field / key index by label, -1 when absent.
int fieldIndex(const FileDef& f, std::string_view label);
int keyIndex(const FileDef& f, std::string_view label);

} // namespace tarvel
