// Shared pieces of the JEDEC tests: a fresh core with a selected type, a scratch directory that
// is removed afterwards, and whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "catalogue/core_fixture.h"

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// A directory of its own under the system's temporary directory for each test.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ktprog-jedec-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) {
            // A test may have locked a directory; open everything up again so it can go.
            namespace fs = std::filesystem;
            fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
            for (fs::recursive_directory_iterator it(path_, ignored), end; it != end;
                 it.increment(ignored))
                if (it->is_directory(ignored))
                    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                                    ignored);
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

  private:
    std::string path_;
};

// The core as start-up leaves it for type `index`: buffers allocated and cleared, geometry set,
// checksum computed.
class JedecCoreTest : public CoreTest {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        SelectType(0);
    }
    void SelectType(int index) {
        CoreTest::SelectType(index);
        checksum = ComputeChecksum();
    }

    ScratchDirectory scratch;
};
