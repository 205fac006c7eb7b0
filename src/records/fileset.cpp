#include "records/fileset.h"

namespace tarvel {

FileSet::FileSet(std::string directory, std::string ownerPassword)
    : dir_(std::move(directory)), password_(std::move(ownerPassword)) {
    for (int i = 0; i < kFileCount; ++i)
        files_[size_t(i)] = std::make_unique<StoreFile>(FileId(i), error_, dir_);
}

FileSet::~FileSet() = default;

std::span<uint8_t> FileSet::buffer(FileId id) {
    switch (id) {
    case FileId::PORODA:
        return poroda.bytes();
    case FileId::ISPYT:
        return ispyt.bytes();
    case FileId::VYSTAV:
        return vystav.bytes();
    case FileId::KLASS:
        return klass.bytes();
    case FileId::OCENKA:
        return ocenka.bytes();
    case FileId::OKRAS:
        return okras.bytes();
    case FileId::DOGS:
        return dog.bytes();
    }
    return {};
}

void FileSet::clearBuffers() {
    poroda.clear();
    ispyt.clear();
    vystav.clear();
    klass.clear();
    ocenka.clear();
    okras.clear();
    dog.clear();
}

} // namespace tarvel
