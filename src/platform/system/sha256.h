// SHA-256 of a file's bytes, for logs and jobs that must prove which file went onto a chip;
// computed by libcrypto (OpenSSL's EVP interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest as 64 lower-case hexadecimal digits. Throws std::runtime_error when libcrypto
// cannot compute one (a system whose OpenSSL configuration leaves no SHA-256).
std::string Sha256Hex(const uint8_t* data, size_t size);
