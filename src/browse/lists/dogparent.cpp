#include "browse/lists/dogparent.h"

namespace tarvel {

namespace {
constexpr size_t kResultWidth = 20;
} // namespace

std::string dogParent(FileSet& files, uint8_t which, uint8_t what) {
    constexpr int keyId = keyOf("DOG:KEY_ID").index;
    constexpr int keyDatar = keyOf("DOG:KEY_DATAR").index;
    StoreFile& dogs = files.file(FileId::DOGS);

    // The caller's record and the place of the view that reads DOGS in DOG:KEY_DATAR.
    const DogRec saved = files.dog;
    const Position where = dogs.position(keyDatar);

    constexpr const FieldDef& father = fieldOf("DOG:FATHER_").def();
    constexpr const FieldDef& mother = fieldOf("DOG:MOTHER_").def();
    std::string result(kResultWidth, ' ');
    // A parent number with a damaged digit names no dog (read as it stands it would name
    // another one): the result stays blank.
    bool valid = which == kParentFather || which == kParentMother;
    const int64_t number =
        valid ? field::getNumber(which == kParentFather ? father : mother, saved.data(), &valid)
              : 0;
    files.dog.clear();
    files.dog.setId(valid ? number : 0);
    if (valid && dogs.fetch(keyId, files.dog.bytes()) == kOk) {
        std::string text;
        if (what == kParentName)
            text = std::string(files.dog.nameBytes().substr(0, kResultWidth));
        else if (what == kParentOwner)
            text = ownerInitials(files.dog.famBytes(), files.dog.imBytes(), files.dog.otBytes(),
                                 kResultWidth);
        result.replace(0, text.size(), text);
    }

    // Back on the record the view read last, then the caller's bytes over it.
    dogs.fetchPosition(where, files.dog.bytes());
    files.dog = saved;
    return result;
}

} // namespace tarvel
