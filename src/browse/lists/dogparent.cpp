#include "browse/lists/dogparent.h"

namespace tarvel {

namespace {
constexpr size_t kResultWidth = 20;
} // namespace

void writeDogParent(std::string& out, FileSet& files, uint8_t which, uint8_t what) {
    constexpr int keyId = keyOf("DOG:KEY_ID").index;
    StoreFile& dogs = files.file(FileId::DOGS);
    out.clear();

    // The caller's record and the file's last read, which is where its position in
    // DOG:KEY_DATAR (the view's key) comes from. The last read is exchanged with one kept
    // here from call to call rather than copied: its image's storage serves the next call.
    const DogRec saved = files.dog;
    thread_local StoreFile::LastRead aside;
    dogs.swapLastRead(aside);

    constexpr const FieldDef& father = fieldOf("DOG:FATHER_").def();
    constexpr const FieldDef& mother = fieldOf("DOG:MOTHER_").def();
    // A parent number with a damaged digit names no dog (read as it stands it would name
    // another one): the result stays blank.
    bool valid = which == kParentFather || which == kParentMother;
    const int64_t number =
        valid ? field::getNumber(which == kParentFather ? father : mother, saved.data(), &valid)
              : 0;
    // The fetch reads the number alone (DOG:KEY_ID has no other field); whatever else the
    // buffer holds until then is the caller's, put back below.
    files.dog.setId(valid ? number : 0);
    if (valid && dogs.fetch(keyId, files.dog.bytes()) == kOk) {
        if (what == kParentName)
            out.assign(files.dog.nameBytes().substr(0, kResultWidth));
        else if (what == kParentOwner)
            writeOwnerInitials(out, files.dog.famBytes(), files.dog.imBytes(), files.dog.otBytes(),
                               kResultWidth);
    }

    // Back on the record the view read last, then the caller's bytes over it. The file's last
    // read is put back as it was rather than read again at its position: the store's view
    // keeps its own place, so only the file's position needs it, and a re-read would cost
    // two more reads of DOGS for every row of the list.
    dogs.swapLastRead(aside);
    files.dog = saved;
}

std::string dogParent(FileSet& files, uint8_t which, uint8_t what) {
    std::string result;
    writeDogParent(result, files, which, what);
    result.resize(kResultWidth, ' ');
    return result;
}

} // namespace tarvel
