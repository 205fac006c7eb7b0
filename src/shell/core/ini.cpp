#include "shell/core/ini.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace tarvel {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file as lines without their line ends, and what the writer needs to give back the bytes
// it did not change: the byte order mark the file starts with, and each line's own end
// ("\r\n", "\n", or none for a last line without one). Empty when it cannot be read.
struct IniText {
    std::string bom;
    std::vector<std::string> lines;
    std::vector<std::string> ends;
    // The end a new line gets: the file's first line end, "\n" for a file without one.
    std::string newEnd = "\n";
};

IniText readText(const std::string& path) {
    IniText t;
    std::ifstream in(path, std::ios::binary);
    if (!in) return t;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && std::string_view(line).starts_with(kBom)) {
            t.bom = kBom;
            line.erase(0, kBom.size());
        }
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        std::string end = in.eof() ? (cr ? "\r" : "") : (cr ? "\r\n" : "\n");
        if (first && !end.empty()) t.newEnd = end == "\r" ? "\n" : end;
        first = false;
        t.lines.push_back(std::move(line));
        t.ends.push_back(std::move(end));
    }
    return t;
}

std::vector<std::string> readLines(const std::string& path) {
    return readText(path).lines;
}

// The name of a section header line, or nothing for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    size_t close = line.find(']');
    return trim(line.substr(0, close));
}

// The key name of a "key=value" line, or nothing for a comment or a line without '='.
std::optional<std::string_view> keyName(std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return trim(line.substr(0, eq));
}

// Where a section lies in the file: its header line and the line after its last line.
struct SectionSpan {
    size_t header;
    size_t end;
};

std::optional<SectionSpan> findSection(const std::vector<std::string>& lines,
                                       std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (!name || !sameName(*name, section)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end]))
            ++end;
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, SectionSpan span,
                              std::string_view key) {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        auto name = keyName(lines[i]);
        if (name && sameName(*name, key)) return i;
    }
    return std::nullopt;
}

std::string keyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

} // namespace

std::string readProfileString(const std::string& path, std::string_view section,
                              std::string_view key) {
    std::vector<std::string> lines = readLines(path);
    auto span = findSection(lines, section);
    if (!span) return {};
    auto at = findKey(lines, *span, key);
    if (!at) return {};
    std::string_view line = lines[*at];
    std::string_view value = trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

int readProfileInt(const std::string& path, std::string_view section, std::string_view key) {
    std::string text = readProfileString(path, section, key);
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The magnitude stops at the limit of its sign, so INT_MIN itself is reachable.
    long long value = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

void writeProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    IniText text = readText(path);
    std::vector<std::string>& lines = text.lines;
    auto insertLine = [&text](size_t at, std::string line) {
        text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        text.ends.insert(text.ends.begin() + static_cast<std::ptrdiff_t>(at), text.newEnd);
    };
    if (auto span = findSection(lines, section)) {
        if (auto at = findKey(lines, *span, key)) {
            // The key keeps the spelling the file gave it.
            lines[*at] = keyLine(*keyName(lines[*at]), value);
        } else {
            // After the section's last key, so that blank lines and comments that lead to the
            // next section stay in front of it.
            size_t insertAt = span->header + 1;
            for (size_t i = span->header + 1; i < span->end; ++i)
                if (keyName(lines[i])) insertAt = i + 1;
            insertLine(insertAt, keyLine(key, value));
        }
    } else {
        if (!lines.empty() && !trim(lines.back()).empty()) insertLine(lines.size(), {});
        insertLine(lines.size(), std::string("[").append(section).append("]"));
        insertLine(lines.size(), keyLine(key, value));
    }
    // A last line that had no end and now has lines after it gets one.
    for (size_t i = 0; i + 1 < text.ends.size(); ++i)
        if (text.ends[i].empty() || text.ends[i] == "\r") text.ends[i] += text.newEnd;

    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    fs::path temp = target;
    temp += ".~" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << text.bom;
        for (size_t i = 0; i < lines.size(); ++i)
            out << lines[i] << text.ends[i];
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}

} // namespace tarvel
