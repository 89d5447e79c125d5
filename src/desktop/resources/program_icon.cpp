// The program's icon, as the picture drawn from the installed icon at build time (when it could
// be) and the name the desktop's icon theme knows it by.
#include <cstddef>
#include <span>

#include "desktop/resources/resources.h"

#ifdef KTPROG_EMBEDDED_ICON
extern const unsigned char programIconPng[];
extern const std::size_t programIconPng_size;
#endif

ui::IconTemplate ProgramIconResource() {
#ifdef KTPROG_EMBEDDED_ICON
    return {"ktprog", std::span<const unsigned char>(programIconPng, programIconPng_size)};
#else
    return {"ktprog", {}};
#endif
}
