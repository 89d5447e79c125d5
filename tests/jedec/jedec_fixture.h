// Shared pieces of the JEDEC tests: a fresh core with a selected type, a scratch directory that
// is removed afterwards, and whole-file helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/core_fixture.h"
#include "catalogue/fuse_map.h"
#include "jedec/jedec_reader.h"
#include "support/temp_dir.h"

inline std::string ReadWholeFile(const std::string& path) {
    return ReadFile(path);
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
    WriteFile(path, content);
}

inline const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// Loads `path` through a fuse map whose FuseBuffer starts as `buffer`, and gives the buffer back.
inline JedecReadResult LoadInto(const std::string& path, std::vector<uint8_t>& buffer) {
    FuseMap map;
    if (!AllocateBuffers(map)) return {JedecReadStatus::NotOpened, ENOMEM, {}};
    std::copy(buffer.begin(), buffer.end(), map.FuseBuffer.begin());
    JedecReadResult result = LoadJedecFile(path, map);
    buffer.assign(map.FuseBuffer.begin(), map.FuseBuffer.end());
    return result;
}

// The core as start-up leaves it for type `index`: buffers cleared, geometry set, checksum
// computed.
class JedecCoreTest : public CoreTest {
  protected:
    void SetUp() override { SelectType(0); }
    void SelectType(int index) {
        CoreTest::SelectType(index);
        map.checksum = ComputeChecksum(map);
    }

    TempDir scratch;
};
