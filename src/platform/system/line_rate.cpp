/*
 * Converts line rates between 16-bit baud values, plain rates in baud and the kernel's termios2
 * record, and puts such a record into raw mode. Two constant tables drive the lookups, one for
 * rate codes and one for the B constants. The termios functions only change or read the record
 * they are given; nothing reaches a port until the caller hands that record to the driver.
 */
#include "platform/system/line_rate.h"

#include "platform/system/termios_rate.h"

namespace {

struct RateCode {
    uint16_t code;
    uint32_t rate;
};
// The conventional rate codes; 0xFF1F and 0xFF20 both stand for 57600.
constexpr RateCode RATE_CODES[] = {
    {0xFF10, 110},      {0xFF11, 300},    {0xFF12, 600},      {0xFF13, 1200},
    {0xFF14, 2400},     {0xFF15, 4800},   {CBR_9600, 9600},   {0xFF17, 14400},
    {CBR_19200, 19200}, {0xFF1B, 38400},  {CBR_57600, 57600}, {CBR_57600_FIRST, 57600},
    {0xFF23, 128000},   {0xFF27, 256000},
};

struct RateConstant {
    unsigned int constant;
    uint32_t rate;
};
constexpr RateConstant RATE_CONSTANTS[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},         {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

}  // namespace

uint32_t CommRateOf(uint16_t baudValue) {
    // Below 0xFF10 (65296) the value is the rate itself, so 28800 passes through without a row.
    if (baudValue < 0xFF10) return baudValue;
    for (const RateCode& c : RATE_CODES)
        if (c.code == baudValue) return c.rate;
    return 0;
}

uint16_t BaudValueOf(uint32_t rate) {
    // Rates below 65296 come back as themselves, 57600 included, so of the table's rates only
    // 128000 and 256000 yield a code. 115200 neither fits nor has a row and gives 0.
    if (rate < 0xFF10) return static_cast<uint16_t>(rate);
    for (const RateCode& c : RATE_CODES)
        if (c.rate == rate) return c.code;
    return 0;
}

int CharTimeUs(uint32_t rate) {
    if (rate == 0) rate = 9600;
    // Ten bits per character; adding rate - 1 rounds up, so 9600 gives 1042 rather than 1041.
    return static_cast<int>((10u * 1000000u + rate - 1) / rate);
}

uint32_t TermiosRate(const termios2& t) {
    // The speed field wins whenever it is filled; the B constant is consulted only when it is
    // zero.
    if ((t.c_cflag & CBAUD) == BOTHER || t.c_ospeed != 0) return t.c_ospeed;
    for (const RateConstant& c : RATE_CONSTANTS)
        if ((t.c_cflag & CBAUD) == c.constant) return c.rate;
    return 0;
}

bool SetTermiosRate(termios2& t, uint32_t rate) {
    if (rate == 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // the input rate follows the output rate
    // A rate without a constant, such as 28800, stays BOTHER and is carried by the speed fields
    // alone.
    unsigned int bits = BOTHER;
    for (const RateConstant& c : RATE_CONSTANTS)
        if (c.rate == rate) bits = c.constant;
    t.c_cflag |= bits;
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return true;
}

void MakeTermiosRaw(termios2& t) {
    t.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // A blocking read returns as soon as one byte is there, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}
