#include "records/findtext.h"

#include <array>

#include "records/codec.h"
#include "records/layout.h"
#include "records/records.h"

namespace tarvel::findtext {
namespace {

// What a byte of folded Windows-1251 text is to the search spelling.
enum Kind : uint8_t {
    kSeparator,   // ends a word
    kDigit,       // itself
    kIgnored,     // inside a word, spelt as nothing (apostrophes: GOST's ь, ъ, ы', э`)
    kLatin,       // a Latin letter without a Cyrillic twin
    kCyrillic,    // a Cyrillic letter without a Latin twin
    kLatinTwin,   // A B E K M H O P C T X
    kCyrillicTwin // А В Е К М Н О Р С Т Х
};

struct Spelling {
    std::array<Kind, 256> kind{};
    // How the byte is spelt when its word reads as Cyrillic / as Latin.
    std::array<std::string_view, 256> asCyrillic{}, asLatin{};
};

// Latin letters: themselves, except three that stand for sounds Cyrillic spells otherwise:
// x as ks (Max, Макс), j as y (GOST's й, and ja, ju for я, ю), w as v (Wolkow, Волков).
std::string_view latin(uint8_t c) {
    static constexpr std::string_view kLatin[26] = {"A", "B", "C", "D", "E", "F",  "G", "H", "I",
                                                    "Y", "K", "L", "M", "N", "O",  "P", "Q", "R",
                                                    "S", "T", "U", "V", "V", "KS", "Y", "Z"};
    return kLatin[c - 'A'];
}

const Spelling& spelling() {
    static const Spelling s = [] {
        Spelling t;
        for (int b = '0'; b <= '9'; ++b) {
            t.kind[size_t(b)] = kDigit;
            t.asCyrillic[size_t(b)] = t.asLatin[size_t(b)] =
                std::string_view("0123456789").substr(size_t(b - '0'), 1);
        }
        for (uint8_t b : {uint8_t('\''), uint8_t('`'), uint8_t(0x91), uint8_t(0x92)})
            t.kind[b] = kIgnored;
        for (int b = 'A'; b <= 'Z'; ++b) {
            t.kind[size_t(b)] = kLatin;
            t.asCyrillic[size_t(b)] = t.asLatin[size_t(b)] = latin(uint8_t(b));
        }
        // The Cyrillic capitals of the code page (the small letters fold onto them, ё onto
        // Е), transliterated after GOST 7.79 system B with the common variants: х kh, ц ts,
        // щ shch, й and ы y, ъ and ь nothing, э e.
        static constexpr struct {
            uint8_t b;
            const char* latin;
        } kCyr[] = {
            {0xC0, "A"},
            {0xC1, "B"},
            {0xC2, "V"},
            {0xC3, "G"},
            {0xC4, "D"},
            {0xC5, "E"},
            {0xC6, "ZH"},
            {0xC7, "Z"},
            {0xC8, "I"},
            {0xC9, "Y"},
            {0xCA, "K"},
            {0xCB, "L"},
            {0xCC, "M"},
            {0xCD, "N"},
            {0xCE, "O"},
            {0xCF, "P"},
            {0xD0, "R"},
            {0xD1, "S"},
            {0xD2, "T"},
            {0xD3, "U"},
            {0xD4, "F"},
            {0xD5, "KH"},
            {0xD6, "TS"},
            {0xD7, "CH"},
            {0xD8, "SH"},
            {0xD9, "SHCH"},
            {0xDA, ""},
            {0xDB, "Y"},
            {0xDC, ""},
            {0xDD, "E"},
            {0xDE, "YU"},
            {0xDF, "YA"},
            // Ђ Ѓ Љ Њ Ќ Ћ Џ Ў Ј Ґ Є Ї І Ѕ
            {0x80, "DY"},
            {0x81, "G"},
            {0x8A, "LY"},
            {0x8C, "NY"},
            {0x8D, "K"},
            {0x8E, "CH"},
            {0x8F, "DZH"},
            {0xA1, "U"},
            {0xA3, "Y"},
            {0xA5, "G"},
            {0xAA, "YE"},
            {0xAF, "YI"},
            {0xB2, "I"},
            {0xBD, "DZ"},
        };
        for (const auto& c : kCyr) {
            t.kind[c.b] = kCyrillic;
            t.asCyrillic[c.b] = t.asLatin[c.b] = c.latin;
        }
        // The look-alike pairs: a twin reads as the letter of its word's alphabet.
        static constexpr uint8_t kTwins[][2] = {{'A', 0xC0}, {'B', 0xC2}, {'E', 0xC5}, {'K', 0xCA},
                                                {'M', 0xCC}, {'H', 0xCD}, {'O', 0xCE}, {'P', 0xD0},
                                                {'C', 0xD1}, {'T', 0xD2}, {'X', 0xD5}};
        for (const auto& p : kTwins) {
            const uint8_t lat = p[0], cyr = p[1];
            const std::string_view l = t.asLatin[lat], c = t.asCyrillic[cyr];
            t.kind[lat] = kLatinTwin;
            t.kind[cyr] = kCyrillicTwin;
            t.asLatin[lat] = t.asLatin[cyr] = l;
            t.asCyrillic[lat] = t.asCyrillic[cyr] = c;
        }
        return t;
    }();
    return s;
}

bool inWord(Kind k) {
    return k != kSeparator;
}

enum class Script { Cyrillic, Latin, Own };

// Appends one word (folded bytes, no separator among them) as it reads in `script`.
void appendWord(std::string& out, std::string_view word, Script script) {
    const Spelling& s = spelling();
    for (char ch : word) {
        const uint8_t b = uint8_t(ch);
        switch (script) {
        case Script::Cyrillic:
            out += s.asCyrillic[b];
            break;
        case Script::Latin:
            out += s.asLatin[b];
            break;
        case Script::Own:
            out += s.kind[b] == kCyrillic || s.kind[b] == kCyrillicTwin ? s.asCyrillic[b]
                                                                        : s.asLatin[b];
            break;
        }
    }
}

// The readings of one word. A letter without a twin decides the alphabet of its word (both
// kinds: each letter its own). A word of twins alone reads, in the index, in the alphabet its
// letters are written in (Cyrillic when they are of both), and a query asks for both readings.
struct WordReadings {
    Script first;
    Script second; // the other reading, when `twoReadings`
    bool twoReadings;
};

WordReadings readingsOf(std::string_view word) {
    const Spelling& s = spelling();
    bool cyr = false, lat = false, latinTwins = false, cyrillicTwins = false;
    for (char ch : word) {
        const Kind k = s.kind[uint8_t(ch)];
        cyr = cyr || k == kCyrillic;
        lat = lat || k == kLatin;
        latinTwins = latinTwins || k == kLatinTwin;
        cyrillicTwins = cyrillicTwins || k == kCyrillicTwin;
    }
    if (cyr && lat) return {Script::Own, Script::Own, false};
    if (lat) return {Script::Latin, Script::Latin, false};
    if (cyr || !latinTwins) return {Script::Cyrillic, Script::Latin, !cyr && cyrillicTwins};
    if (!cyrillicTwins) return {Script::Latin, Script::Cyrillic, true};
    return {Script::Cyrillic, Script::Latin, true};
}

// Calls onWord(word) for each word of folded text.
template <class F> void forEachWord(std::string_view folded, F onWord) {
    const Spelling& s = spelling();
    size_t i = 0;
    while (i < folded.size()) {
        while (i < folded.size() && !inWord(s.kind[uint8_t(folded[i])]))
            ++i;
        const size_t start = i;
        while (i < folded.size() && inWord(s.kind[uint8_t(folded[i])]))
            ++i;
        if (i > start) onWord(folded.substr(start, i - start));
    }
}

// The index reading of `cp1251`, appended to `out` (each word preceded by a blank unless
// `compact`).
void appendIndexReading(std::string& out, std::string_view cp1251, bool compact) {
    std::string folded = codec::foldText(codec::rtrim(cp1251));
    const size_t before = out.size();
    std::string word;
    forEachWord(folded, [&](std::string_view w) {
        word.clear();
        appendWord(word, w, readingsOf(w).first);
        if (word.empty()) return; // a word of signs alone (ь) spells as nothing, as in a query
        if (!compact || out.size() == before) out += ' ';
        out += word;
    });
    if (out.size() == before) out += ' ';
}

std::string_view fieldBytes(const uint8_t* image, std::string_view label) {
    const FileDef& def = fileDef(FileId::DOGS);
    return field::getBytes(def.fields[size_t(fieldIndex(def, label))], image);
}

} // namespace

std::vector<std::string> spell(std::string_view cp1251, bool compact, Twins twins) {
    const std::string folded = codec::foldText(cp1251);
    std::vector<std::string> out{std::string()};
    forEachWord(folded, [&](std::string_view w) {
        const WordReadings r = readingsOf(w);
        const bool both = twins == Twins::Both && r.twoReadings && out.size() * 2 <= 8;
        std::string first, second;
        appendWord(first, w, r.first);
        if (both) appendWord(second, w, r.second);
        if (first.empty()) return; // a word of signs alone (ь) spells as nothing
        const size_t n = out.size();
        for (size_t i = 0; i < n; ++i) {
            const std::string sep = out[i].empty() || compact ? "" : " ";
            if (both && second != first) out.push_back(out[i] + sep + second);
            out[i] += sep + first;
        }
    });
    if (out.front().empty()) return {};
    return out;
}

std::string dogText(const uint8_t* image) {
    std::string t;
    t.reserve(160);
    std::string name;
    appendIndexReading(name, fieldBytes(image, "DOG:NAME"), false);
    t += kNameStart;
    t += nameCase(std::string_view(name).substr(1)); // without the blank before its first word
    t += kNameEnd;
    appendIndexReading(t, fieldBytes(image, "DOG:FAM"), false);
    t += " |";
    appendIndexReading(t, fieldBytes(image, "DOG:TOWN"), false);
    t += " |";
    for (std::string_view label : {"DOG:SVID", "DOG:SVIDET", "DOG:RKF", "DOG:VRKOS", "DOG:KLEYMO"})
        appendIndexReading(t, fieldBytes(image, label), true);
    t += ' ';
    return t;
}

std::string nameCase(std::string_view reading) {
    std::string s(reading);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::vector<std::string> queryReadings(std::string_view utf8) {
    // Decoded leniently: what the code page cannot hold, or malformed UTF-8, ends a word.
    std::string cp;
    cp.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t b0 = uint8_t(utf8[i]);
        int extra = b0 < 0x80             ? 0
                    : (b0 & 0xE0) == 0xC0 ? 1
                    : (b0 & 0xF0) == 0xE0 ? 2
                    : (b0 & 0xF8) == 0xF0 ? 3
                                          : -1;
        if (extra < 0) {
            cp += ' ';
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b0 : b0 & (0x3F >> extra);
        size_t j = i + 1;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= utf8.size() || (uint8_t(utf8[j]) & 0xC0) != 0x80) {
                extra = -1;
                break;
            }
            c = c << 6 | (uint8_t(utf8[j]) & 0x3F);
        }
        if (extra < 0) {
            cp += ' ';
            ++i;
            continue;
        }
        i = j;
        const auto b = codec::unicodeToCp1251(c);
        cp += b && *b >= 0x20 ? char(*b) : ' ';
    }
    return spell(cp, false, Twins::Both);
}

} // namespace tarvel::findtext
