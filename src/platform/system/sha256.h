// SHA-256 (FIPS 180-4) of a file's bytes, for logs that must prove which file went onto a chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
