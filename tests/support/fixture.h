// Small helpers for tests: a temporary folder that removes itself, and a builder that writes
// a store file through the store's own insert operation.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/records.h"
#include "records/store.h"

namespace tarvel::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvel-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline const char* kTestPassword = "\xD1\xC2\xCE\xD0"; // "СВОР" in Windows-1251

// Creates `dir`/LABEL.TPS holding `records` in this order (the store's order). Throws on
// any error, naming it.
template <class Rec>
void writeStore(const std::string& dir, const std::vector<Rec>& records,
                const std::string& password = kTestPassword) {
    ErrorState err;
    StoreFile f(Rec::kFile, err, dir);
    if (f.create(password) != kOk && err.code != kAccessDenied)
        throw std::runtime_error("create: " + err.text + " " + err.lowText);
    if (f.open(kModeExclusive, password) != kOk)
        throw std::runtime_error("open: " + err.text + " " + err.lowText);
    for (const auto& r : records)
        if (f.insert(r.bytes()) != kOk)
            throw std::runtime_error("insert: " + err.text + " " + err.lowText);
    f.close();
}

inline std::string cp(const std::string& utf8) {
    auto r = codec::utf8ToCp1251(utf8);
    if (!r) throw std::runtime_error("not Windows-1251: " + utf8);
    return *r;
}

inline DogRec dog(int64_t id, int64_t poroda, const std::string& name,
                  const std::string& pol = "КОБЕЛЬ", const std::string& fam = "", int32_t reg = 1) {
    DogRec d;
    d.setId(id);
    d.setPoroda(poroda);
    d.setName(name);
    d.setPol(pol);
    d.setFam(fam);
    d.setReg(reg);
    return d;
}

} // namespace tarvel::test
