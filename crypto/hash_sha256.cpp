/*
 * Exposes HashSHA256 as a C function that turns a byte range into the lowercase hex text of its
 * SHA-256 digest with OpenSSL's one-shot EVP_Digest. A null output makes the call a length query.
 */
#include "crypto/hash_sha256.h"

#include <openssl/evp.h>

namespace {

constexpr std::int32_t kDigestTextLength = 64;  // two hexadecimal digits per digest byte
constexpr std::int32_t kBadArgument = 1;
constexpr std::int32_t kDigestFailed = 2;

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t HashSHA256(
    const unsigned char* input, std::int32_t length, char* output, std::int32_t* outputLength) {
  if (outputLength == nullptr || length < 0 || (input == nullptr && length != 0)) {
    return kBadArgument;
  }
  // The length query comes after argument checks, so bad arguments fail even here.
  if (output == nullptr) {
    *outputLength = kDigestTextLength;
    return 0;
  }
  // Gives EVP_Digest a non-null pointer when input is null and length is zero; no byte of it is
  // read.
  static const unsigned char kEmpty[1] = {0};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(input != nullptr ? input : kEmpty, static_cast<std::size_t>(length), digest,
                 &digestLength, EVP_sha256(), nullptr) != 1 ||
      digestLength * 2 != static_cast<unsigned int>(kDigestTextLength)) {
    return kDigestFailed;
  }
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < digestLength; ++i) {
    // High nibble first: byte 0xe3 writes "e3".
    output[2 * i] = kHex[digest[i] >> 4];
    output[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  *outputLength = kDigestTextLength;
  return 0;
}
