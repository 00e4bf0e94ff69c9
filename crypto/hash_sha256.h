// The crypto library's one export (libDialoraCrypto.so), loaded at run time by the settings
// program to turn the password into its digest.
#pragma once

#include <cstdint>

extern "C" {

// Computes the SHA-256 digest of `length` bytes at `input` as 64 lowercase hexadecimal digits.
// With `output` null: stores the digest text's length (64) in *outputLength and returns 0.
// With `output`: writes the 64 digits (no terminating zero) to `output`, which must hold at least
// 64 bytes, stores 64 in *outputLength and returns 0.
// Returns non-zero for bad arguments (negative length, null input with a non-zero length, null
// `outputLength`) or when the digest cannot be computed; nothing is written then.
std::int32_t HashSHA256(const unsigned char* input, std::int32_t length, char* output,
                        std::int32_t* outputLength);

// The type of the export, for callers that find it with dlsym.
using HashSHA256Function = std::int32_t (*)(const unsigned char*, std::int32_t, char*,
                                            std::int32_t*);
}
