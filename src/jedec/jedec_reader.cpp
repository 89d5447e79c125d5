#include "jedec/jedec_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "catalogue/fuse_map.h"
#include "jedec/jedec_text.h"
#include "platform/system/files.h"

namespace {

// The byte that marks the end of the data: returned when the file is exhausted, and taken as
// the end where the parser meets it in the file as well.
using jedec_text::END_OF_DATA;
using jedec_text::HexValue;
using jedec_text::IsFieldSpace;
constexpr uint16_t READ_BLOCK_SIZE = 3072;
constexpr int ADDRESS_LIMIT = 15;     // characters of a fuse address that are kept
constexpr int FIELD_BIT_LIMIT = 128;  // bits of an E or U field that are taken
constexpr uint32_t FUSE_LIMIT = BUFFER_SIZE;

int UpperCase(int c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

bool EndsBitField(int c) {
    return c == '\r' || c == '\n' || c == '\t' || c == '*' || c == END_OF_DATA;
}

// One parse: the read block with its two counters (valid bytes and the position of the next
// byte, both starting at the block size so that the first request reads the first block), the
// source and the map being filled. Each load has its own, so loads may run side by side.
class JedecParser {
  public:
    JedecParser(const JedecBlockRead& source, uint8_t* map, uint8_t* timesSet = nullptr)
        : source_(source), parseMap_(map), timesSet_(timesSet) {
        std::memset(parseMap_, FUSE_0, BUFFER_SIZE);
        if (timesSet_) std::memset(timesSet_, 0, BUFFER_SIZE);
    }
    void ParseJedecFields();
    int ReadError() const { return readError_; }
    const JedecFuseData& FuseData() const { return fuseData_; }

  private:
    uint16_t FillBlock();
    int NextFileByte();
    void StoreFuse(uint32_t address, bool set);
    bool SkipToFieldEnd();
    bool ReadFuseAddress(uint32_t& address);
    bool ReadDefaultField();
    bool ReadFuseList();
    bool ReadHexFuseList();
    void ReadBitField(bool userField);
    void EndParse(char openField);

    const JedecBlockRead& source_;
    uint8_t* parseMap_;
    uint8_t* timesSet_;  // null: not counted
    uint8_t readBlock_[READ_BLOCK_SIZE];
    uint16_t blockCount_ = READ_BLOCK_SIZE;
    uint16_t blockPosition_ = READ_BLOCK_SIZE;
    int readError_ = 0;        // errno of a failed read, 0 when none failed
    size_t total_ = 0;         // bytes read so far
    bool exhausted_ = false;   // the last end-of-data came from the end of the bytes
    bool stateDigit_ = false;  // the F field being read had a state digit (or none yet)
    JedecFuseData fuseData_;
};

}  // namespace

// Fills the block as far as the source allows. A source may deliver less than asked without
// being at its end (a pipe), so only a read of nothing or a failure ends the data.
uint16_t JedecParser::FillBlock() {
    size_t filled = 0;
    while (filled < READ_BLOCK_SIZE) {
        ssize_t n = source_(readBlock_ + filled, READ_BLOCK_SIZE - filled);
        if (n < 0) {
            readError_ = errno != 0 ? errno : EIO;
            return 0;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    total_ += filled;
    if (total_ > JEDEC_SIZE_LIMIT) {
        readError_ = EFBIG;
        return 0;
    }
    return static_cast<uint16_t>(filled);
}

int JedecParser::NextFileByte() {
    if (blockPosition_ >= blockCount_) {
        // A short block, an empty one or a failed read was the last: the data has ended.
        exhausted_ = true;
        if (blockCount_ < READ_BLOCK_SIZE) return END_OF_DATA;
        blockCount_ = FillBlock();
        blockPosition_ = 0;
        if (blockCount_ == 0) return END_OF_DATA;
        exhausted_ = false;
    }
    const int c = readBlock_[blockPosition_++];
    // Where an end-of-data byte in the file ends the parse, the check of a file for a chip
    // looks at what follows it.
    if (c == END_OF_DATA) fuseData_.endByteOffset = total_ - blockCount_ + blockPosition_ - 1;
    return c;
}

void JedecParser::StoreFuse(uint32_t address, bool set) {
    if (address < FUSE_LIMIT) {
        parseMap_[address] = set ? FUSE_1 : FUSE_0;
        if (timesSet_ && timesSet_[address] < 2) ++timesSet_[address];
    }
    if (fuseData_.lastFuse < 0 || address > static_cast<uint32_t>(fuseData_.lastFuse))
        fuseData_.lastFuse = address;
}

// Reads and discards bytes up to and including the next '*'. False when the data ended.
bool JedecParser::SkipToFieldEnd() {
    for (;;) {
        int c = NextFileByte();
        if (c == END_OF_DATA) return false;
        if (c == '*') return true;
    }
}

// The address text after L or K, cut to its first 15 characters, converted as a signed 32-bit
// number that wraps like the platform's conversion: leading blanks, one sign, decimal digits.
// False when the data ended inside the address.
bool JedecParser::ReadFuseAddress(uint32_t& address) {
    char text[ADDRESS_LIMIT];
    int length = 0;
    for (;;) {
        int c = NextFileByte();
        if (c == END_OF_DATA) return false;
        if (IsFieldSpace(c) || c == '*') break;
        if (length == ADDRESS_LIMIT) break;  // the byte after the fifteenth is dropped
        text[length++] = static_cast<char>(c);
    }

    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    address = negative ? 0u - value : value;
    return true;
}

// F: the byte after the letter is the default state; only '1' changes the cleared map.
bool JedecParser::ReadDefaultField() {
    stateDigit_ = true;
    int c = NextFileByte();
    if (c == END_OF_DATA) return false;
    stateDigit_ = c == '0' || c == '1';
    if (stateDigit_) fuseData_.defaultState = true;
    if (c == '1') std::memset(parseMap_, FUSE_1, BUFFER_SIZE);
    return SkipToFieldEnd();
}

// L: one character a fuse; only '0' and '1' count and advance the address.
bool JedecParser::ReadFuseList() {
    uint32_t address;
    if (!ReadFuseAddress(address)) return false;
    for (;;) {
        int c = NextFileByte();
        if (c == END_OF_DATA) return false;
        if (c == '*') return true;
        if (c == '0' || c == '1') StoreFuse(address++, c == '1');
    }
}

// K: four fuses a hexadecimal digit, most significant bit first.
bool JedecParser::ReadHexFuseList() {
    uint32_t address;
    if (!ReadFuseAddress(address)) return false;
    for (;;) {
        int c = NextFileByte();
        if (c == END_OF_DATA) return false;
        if (c == '*') return true;
        int v = HexValue(UpperCase(c));
        if (v < 0) continue;
        for (int bit = 3; bit >= 0; --bit) StoreFuse(address++, (v >> bit) & 1);
    }
}

// E and U: the bits are only counted against their limit, nothing keeps them. The field ends at
// a line break, TAB, '*' or the end-of-data byte; the field loop then reads on, so only the true
// end of the file ends the parse.
void JedecParser::ReadBitField(bool userField) {
    int form = NextFileByte();
    int bits = 0;
    if (form == ' ' || form == '0' || form == '1') {
        if (form != ' ') ++bits;
        for (;;) {
            if (bits == FIELD_BIT_LIMIT) return;  // the rest is read as field letters
            int c = NextFileByte();
            if (EndsBitField(c)) return;
            if (c == '0' || c == '1') ++bits;
        }
    }
    int bitsPerByte;
    if (form == 'H' || form == 'h') {
        bitsPerByte = 4;
    } else if (form == 'A' && userField) {
        bitsPerByte = 8;
    } else {
        return;  // no form: the field loop goes on with the next byte
    }
    for (;;) {
        int c = NextFileByte();
        if (EndsBitField(c)) return;
        c = UpperCase(c);
        bool taken = bitsPerByte == 4 ? HexValue(c) >= 0 : c >= 0x20 && c <= 0x7E;
        if (taken && bits < FIELD_BIT_LIMIT) bits += bitsPerByte;
    }
}

void JedecParser::ParseJedecFields() {
    // The header runs up to and including the first '*'.
    if (!SkipToFieldEnd()) return EndParse('*');
    for (;;) {
        int c = NextFileByte();
        bool more = true;
        switch (c) {
            case '\t':
            case '\n':
            case '\r':
            case ' ':
            case '*':
                break;
            case END_OF_DATA:
                return EndParse(0);
            case 'F':
            case 'f':
                fuseData_.fuseFields = true;
                more = ReadDefaultField();
                break;
            case 'L':
            case 'l':
                fuseData_.fuseFields = true;
                more = ReadFuseList();
                break;
            case 'K':
            case 'k':
                fuseData_.fuseFields = true;
                more = ReadHexFuseList();
                break;
            case 'E':
            case 'e':
                ReadBitField(false);
                break;
            case 'U':
            case 'u':
                ReadBitField(true);
                break;
            default:
                more = SkipToFieldEnd();
                break;
        }
        if (!more) {
            // An F field without a state digit ("F3A2", a stray number after the last field) is
            // no fuse data that was cut.
            const int field = UpperCase(c);
            return EndParse(field == 'L' || field == 'K' || (field == 'F' && stateDigit_)
                                ? static_cast<char>(field)
                                : '*');
        }
    }
}

void JedecParser::EndParse(char openField) {
    fuseData_.openField = openField;
    fuseData_.endByte = !exhausted_;
    if (exhausted_) fuseData_.endByteOffset = 0;
}

JedecFuseData ParseJedec(const uint8_t* data, size_t size, uint8_t* buffer, uint8_t* timesSet) {
    size_t offset = 0;
    JedecBlockRead memory = [&](void* out, size_t want) -> ssize_t {
        size_t n = std::min(want, size - offset);
        if (n > 0) std::memcpy(out, data + offset, n);
        offset += n;
        return static_cast<ssize_t>(n);
    };
    JedecParser parser(memory, buffer, timesSet);
    parser.ParseJedecFields();
    return parser.FuseData();
}

JedecReadResult LoadJedec(const JedecBlockRead& read, uint8_t* buffer) {
    // Not zeroed here: the parser clears it first.
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[BUFFER_SIZE]);
    JedecParser parser(read, scratch.get());
    parser.ParseJedecFields();
    if (parser.ReadError() != 0) return {JedecReadStatus::ReadFailed, parser.ReadError(), {}};
    std::memcpy(buffer, scratch.get(), BUFFER_SIZE);
    return {JedecReadStatus::Loaded, 0, parser.FuseData()};
}

JedecReadResult LoadJedecFile(const std::string& path, FuseMap& map) {
    InputFile file;
    if (int error = file.Open(path); error != 0) return {JedecReadStatus::NotOpened, error, {}};
    if (static_cast<uint64_t>(file.Size()) > JEDEC_SIZE_LIMIT)
        return {JedecReadStatus::ReadFailed, EFBIG, {}};
    return LoadJedec([&](void* data, size_t size) { return file.Read(data, size); },
                     map.FuseBuffer.data());
}
