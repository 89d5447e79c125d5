/*
 * Hashes a buffer in one libcrypto call and spells the digest in hex, high nibble first, so the
 * byte 0x0A becomes "0a".
 */
#include "platform/system/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

std::string Sha256Hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length check guarantees exactly 64 digits below.
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("libcrypto computes no SHA-256 on this system");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}
