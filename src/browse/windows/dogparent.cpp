#include "browse/windows/dogparent.h"

namespace tarvel {

namespace {
constexpr size_t kResultWidth = 20;
}

std::string dogParent(FileSet& files, uint8_t which, uint8_t what) {
    static const int keyId = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_ID");
    static const int keyDatar = keyIndex(fileDef(FileId::DOGS), "DOG:KEY_DATAR");
    StoreFile& dogs = files.file(FileId::DOGS);

    // The caller's record and the place of the view that reads DOGS in DOG:KEY_DATAR.
    const DogRec saved = files.dog;
    const Position where = dogs.position(keyDatar);

    std::string result(kResultWidth, ' ');
    const int64_t number = which == kParentFather   ? saved.father()
                           : which == kParentMother ? saved.mother()
                                                    : 0;
    files.dog.clear();
    files.dog.setId(number);
    if (dogs.fetch(keyId, files.dog.bytes()) == kOk) {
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
