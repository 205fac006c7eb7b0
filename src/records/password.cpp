#include "records/password.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <sodium.h>

namespace tarvel::password {
namespace {

// The password's bytes for the libraries, which take a pointer and a length and must not be
// given a null pointer even for no bytes (an empty view has none to point at).
const char* bytes(std::string_view password) {
    return password.empty() ? "" : password.data();
}

constexpr uint64_t kMaxPasses = 16;
constexpr uint64_t kMaxMemoryKiB = 256 * 1024;
constexpr uint64_t kMaxLegacyCount = 1'000'000;
// The least the library's Argon2id takes: 8 KiB for one lane, a salt of 8 bytes, a hash of 16.
constexpr uint64_t kMinMemoryKiB = 8;
constexpr size_t kMinSaltBytes = 8;
constexpr size_t kMinHashBytes = 16;

std::atomic<uint64_t> gSlowChecks{0};

void initOnce() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot start");
}

// Pairs (stored hash, password) that matched in this process, as keyed digests: the memory
// keeps no second copy of any password, and a pair never seen is always hashed.
class Verified {
public:
    using Digest = std::array<unsigned char, 32>;

    Digest digest(char kind, std::string_view stored, std::string_view password) {
        std::lock_guard lock(mutex_);
        if (!keyed_) {
            randombytes_buf(key_.data(), key_.size());
            keyed_ = true;
        }
        crypto_generichash_state st;
        crypto_generichash_init(&st, key_.data(), key_.size(), 32);
        const uint64_t n = stored.size();
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&kind), 1);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(&n), sizeof n);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(stored.data()),
                                  stored.size());
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(bytes(password)),
                                  password.size());
        Digest d;
        crypto_generichash_final(&st, d.data(), d.size());
        return d;
    }
    bool seen(const Digest& d) {
        std::lock_guard lock(mutex_);
        for (const Digest& e : seen_)
            if (sodium_memcmp(e.data(), d.data(), d.size()) == 0) return true;
        return false;
    }
    void add(const Digest& d) {
        std::lock_guard lock(mutex_);
        if (seen_.size() >= 64) seen_.erase(seen_.begin());
        seen_.push_back(d);
    }

private:
    std::mutex mutex_;
    bool keyed_ = false;
    std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
    std::vector<Digest> seen_;
};

Verified& verified() {
    static Verified v;
    return v;
}

// Reads the decimal digits at the front of `s` (at least one, no sign, no blanks) into `out`,
// refusing values above `max`.
bool takeNumber(std::string_view& s, uint64_t max, uint64_t& out) {
    size_t n = 0;
    while (n < s.size() && n < 20 && s[n] >= '0' && s[n] <= '9')
        ++n;
    if (n == 0 || n >= 20) return false;
    const auto r = std::from_chars(s.data(), s.data() + n, out);
    if (r.ec != std::errc() || out > max) return false;
    s.remove_prefix(n);
    return true;
}

bool take(std::string_view& s, std::string_view prefix) {
    if (s.substr(0, prefix.size()) != prefix) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Whether `s` is base64 (no padding, as the library writes it) of at least `least` bytes.
bool base64Of(std::string_view s, size_t least) {
    unsigned char buf[crypto_pwhash_STRBYTES];
    size_t n = 0;
    const char* end = nullptr;
    return !s.empty() && s.size() < sizeof buf &&
           sodium_base642bin(buf, sizeof buf, s.data(), s.size(), nullptr, &n, &end,
                             sodium_base64_VARIANT_ORIGINAL_NO_PADDING) == 0 &&
           end == s.data() + s.size() && n >= least;
}

// The parameters of an Argon2id text, within the bounds above, with a salt and a hash the
// library can read; false for anything else. (The library answers a text it cannot read, or
// one below its least memory, as it answers a wrong password: such a record would be taken
// for a wrong password instead of a damaged file.)
bool parameters(std::string_view s, uint64_t& memoryKiB, uint64_t& passes) {
    uint64_t version = 0, lanes = 0;
    if (!(take(s, "$argon2id$v=") && takeNumber(s, 19, version) && version == 19 &&
          take(s, "$m=") && takeNumber(s, kMaxMemoryKiB, memoryKiB) && memoryKiB >= kMinMemoryKiB &&
          take(s, ",t=") && takeNumber(s, kMaxPasses, passes) && passes >= 1 && take(s, ",p=") &&
          takeNumber(s, 1, lanes) && lanes == 1 && take(s, "$") &&
          s.find('\0') == std::string_view::npos && s.size() < crypto_pwhash_STRBYTES))
        return false;
    const size_t cut = s.find('$');
    return cut != std::string_view::npos && base64Of(s.substr(0, cut), kMinSaltBytes) &&
           base64Of(s.substr(cut + 1), kMinHashBytes);
}

} // namespace

Cost defaultCost() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::string hash(std::string_view password, Cost cost) {
    initOnce();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, bytes(password), password.size(), cost.passes, cost.memoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the owner password cannot be hashed (out of memory)");
    std::string stored(out);
    // The file that is about to be opened with it need not hash it again.
    verified().add(verified().digest('a', stored, password));
    return stored;
}

Check verify(std::string_view stored, std::string_view password) {
    initOnce();
    uint64_t memoryKiB = 0, passes = 0;
    if (!parameters(stored, memoryKiB, passes)) return Check::Damaged;
    const auto d = verified().digest('a', stored, password);
    if (verified().seen(d)) return Check::Match;
    const std::string text(stored); // libsodium reads a NUL-terminated text
    ++gSlowChecks;
    // The password may hold NUL bytes; libsodium takes its length.
    if (crypto_pwhash_str_verify(text.c_str(), bytes(password), password.size()) != 0)
        return Check::Mismatch;
    verified().add(d);
    return Check::Match;
}

bool needsRehash(std::string_view stored) {
    initOnce();
    const Cost c = defaultCost();
    const std::string text(stored);
    return crypto_pwhash_str_needs_rehash(text.c_str(), c.passes, c.memoryBytes) != 0;
}

std::string legacyHash(std::string_view password, std::string_view salt, uint32_t count) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(bytes(password), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          int(count), EVP_sha256(), int(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("the owner password cannot be hashed");
    return out;
}

Check verifyLegacy(std::string_view hashBytes, std::string_view salt, std::string_view count,
                   std::string_view password) {
    initOnce();
    uint64_t n = 0;
    std::string_view rest = count;
    if (!takeNumber(rest, kMaxLegacyCount, n) || !rest.empty() || n < 1) return Check::Damaged;
    // PBKDF2 here always kept 32 bytes: another length is a damaged record, not another password.
    if (hashBytes.size() != 32) return Check::Damaged;
    std::string key;
    key.append(salt).append(1, '\0').append(count).append(1, '\0').append(hashBytes);
    const auto d = verified().digest('p', key, password);
    if (verified().seen(d)) return Check::Match;
    ++gSlowChecks;
    const std::string got = legacyHash(password, salt, uint32_t(n));
    if (sodium_memcmp(got.data(), hashBytes.data(), 32) != 0) return Check::Mismatch;
    verified().add(d);
    return Check::Match;
}

uint64_t slowChecks() {
    return gSlowChecks;
}

} // namespace tarvel::password
