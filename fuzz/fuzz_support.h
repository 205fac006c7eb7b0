// What the fuzz targets share: one private temporary folder per process, and a file written
// with exactly the bytes a target was given.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvel::fuzz {

// A folder of this process's own under the temporary folder, removed at exit.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvel-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string removeAtExit;
        removeAtExit = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return tmpl;
    }();
    return dir;
}

// Replaces `path` with exactly `size` bytes of `data`.
inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

} // namespace tarvel::fuzz
