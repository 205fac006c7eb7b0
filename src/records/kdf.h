// Password hashing for the owner password: PBKDF2 with HMAC-SHA-256, so the file keeps a
// salted, deliberately slow hash and never the password itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::kdf {

std::array<uint8_t, 32> sha256(std::string_view data);
std::array<uint8_t, 32> hmacSha256(std::string_view key, std::string_view data);
// 32 bytes derived from `password` and `salt` with `iterations` rounds.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations);
// `n` bytes from the system's random source.
std::string randomBytes(size_t n);
// Compares without leaking, through timing, where the first difference lies.
bool constantTimeEqual(std::string_view a, std::string_view b);

constexpr uint32_t kIterations = 20000;

} // namespace tarvel::kdf
