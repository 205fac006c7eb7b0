#include "records/kdf.h"

#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include <sys/random.h>

namespace tarvel::kdf {
namespace {

constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

struct Sha256 {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t buf[64];
    size_t used = 0;
    uint64_t total = 0;

    void block(const uint8_t* p) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
                   uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
            const uint32_t ch = (e & f) ^ (~e & g);
            const uint32_t t1 = hh + S1 + ch + kK[i] + w[i];
            const uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
            const uint32_t mj = (a & b) ^ (a & c) ^ (b & c);
            const uint32_t t2 = S0 + mj;
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += hh;
    }
    void update(std::string_view s) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data());
        size_t n = s.size();
        total += n;
        while (n > 0) {
            const size_t take = std::min(n, 64 - used);
            std::memcpy(buf + used, p, take);
            used += take;
            p += take;
            n -= take;
            if (used == 64) {
                block(buf);
                used = 0;
            }
        }
    }
    std::array<uint8_t, 32> finish() {
        const uint64_t bits = total * 8;
        const uint64_t keepTotal = total;
        buf[used++] = 0x80;
        if (used > 56) {
            std::memset(buf + used, 0, 64 - used);
            block(buf);
            used = 0;
        }
        std::memset(buf + used, 0, 56 - used);
        used = 56;
        total = keepTotal;
        uint8_t len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = uint8_t(bits >> (56 - 8 * i));
        update({reinterpret_cast<const char*>(len), 8});
        std::array<uint8_t, 32> out{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                out[size_t(4 * i + j)] = uint8_t(h[i] >> (24 - 8 * j));
        return out;
    }
};

std::string_view view(const std::array<uint8_t, 32>& a) {
    return {reinterpret_cast<const char*>(a.data()), a.size()};
}

} // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
    Sha256 s;
    s.update(data);
    return s.finish();
}

std::array<uint8_t, 32> hmacSha256(std::string_view key, std::string_view data) {
    std::string k(key);
    if (k.size() > 64) k = std::string(view(sha256(k)));
    k.resize(64, '\0');
    std::string ipad(64, '\0'), opad(64, '\0');
    for (size_t i = 0; i < 64; ++i) {
        ipad[i] = char(k[i] ^ 0x36);
        opad[i] = char(k[i] ^ 0x5c);
    }
    Sha256 inner;
    inner.update(ipad);
    inner.update(data);
    const auto ih = inner.finish();
    Sha256 outer;
    outer.update(opad);
    outer.update(view(ih));
    return outer.finish();
}

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations) {
    // The keyed inner and outer states are computed once; each round then costs two
    // compressions of one block.
    std::string k(password);
    if (k.size() > 64) k = std::string(view(sha256(k)));
    k.resize(64, '\0');
    uint8_t ipad[64], opad[64];
    for (size_t i = 0; i < 64; ++i) {
        ipad[i] = uint8_t(k[i] ^ 0x36);
        opad[i] = uint8_t(k[i] ^ 0x5c);
    }
    Sha256 innerKeyed, outerKeyed;
    innerKeyed.block(ipad);
    innerKeyed.total = 64;
    outerKeyed.block(opad);
    outerKeyed.total = 64;
    auto mac = [&](const uint8_t* msg, size_t n) {
        Sha256 in = innerKeyed;
        in.update({reinterpret_cast<const char*>(msg), n});
        const auto ih = in.finish();
        Sha256 out = outerKeyed;
        out.update(view(ih));
        return out.finish();
    };
    std::string s(salt);
    s += std::string("\0\0\0\1", 4);
    auto u = mac(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    auto t = u;
    for (uint32_t i = 1; i < iterations; ++i) {
        u = mac(u.data(), u.size());
        for (size_t j = 0; j < t.size(); ++j)
            t[j] ^= u[j];
    }
    return std::string(view(t));
}

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r <= 0) throw std::runtime_error("no random source");
        got += size_t(r);
    }
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace tarvel::kdf
