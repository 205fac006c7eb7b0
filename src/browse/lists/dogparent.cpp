#include "browse/lists/dogparent.h"

namespace tarvel {

namespace {
constexpr size_t kResultWidth = 20;
} // namespace

std::string dogParent(FileSet& files, uint8_t which, uint8_t what) {
    constexpr int keyId = keyOf("DOG:KEY_ID").index;
    StoreFile& dogs = files.file(FileId::DOGS);

    // The caller's record and the file's last read, which is where its position in
    // DOG:KEY_DATAR (the view's key) comes from.
    const DogRec saved = files.dog;
    StoreFile::LastRead where = dogs.lastRead();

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

    // Back on the record the view read last, then the caller's bytes over it. The file's last
    // read is put back as it was rather than read again at its position: the store's view
    // keeps its own place, so only the file's position needs it, and a re-read would cost
    // two more reads of DOGS for every row of the list.
    dogs.restoreLastRead(std::move(where));
    files.dog = saved;
    return result;
}

} // namespace tarvel
