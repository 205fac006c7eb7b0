// The owner password's hash, through well-kept libraries: new files keep an Argon2id text made
// by libsodium; files written before keep PBKDF2-HMAC-SHA-256 (salt, count, 32 bytes), which is
// still accepted, checked through OpenSSL. What the file keeps never holds the password itself.
//
// A check succeeds at most once per process for one stored hash and one password: later checks
// of the same pair are answered from memory, so the slow hash is paid once, not at every open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::password {

// The work factor of a new hash: libsodium's interactive limits (2 passes over 64 MiB).
struct Cost {
    uint64_t passes;
    size_t memoryBytes;
};
Cost defaultCost();

// Hashed with a fresh random salt, as libsodium writes it ("$argon2id$v=19$m=...,t=...,p=1$...").
// Throws std::runtime_error when the library cannot (out of memory).
std::string hash(std::string_view password, Cost cost = defaultCost());

enum class Check { Match, Mismatch, Damaged };

// `stored` as hash() writes it. Damaged when it is no Argon2id text, or asks for more than
// 256 MiB, 16 passes or one lane: a forged record must not keep an open busy or take the memory.
Check verify(std::string_view stored, std::string_view password);
// Whether a stored Argon2id text was made with another work factor than defaultCost().
bool needsRehash(std::string_view stored);

// The earlier form: `hash` = PBKDF2-HMAC-SHA-256 of the password with `salt` and `count` rounds.
// `count` is the stored text, plain decimal digits within 1..1,000,000; anything else Damaged.
Check verifyLegacy(std::string_view hash, std::string_view salt, std::string_view count,
                   std::string_view password);
// The earlier form's 32 bytes (for tests and fuzz seeds that write such files).
std::string legacyHash(std::string_view password, std::string_view salt, uint32_t count);

// How many times this process has run a slow hash to check a password (hash() not counted).
uint64_t slowChecks();

} // namespace tarvel::password
