// Loading and saving JEDEC files from the desktop: the wait cursor while the file is worked on,
// and a box with the stop icon when it cannot be read or written.
#include <cstdio>

#include "catalogue/fuse_map.h"
#include "desktop/shell/desktop.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"

namespace {

// "<what> <error> <path>." with the whole path, however long.
std::string FileError(const char* what, int error, const std::string& path) {
    char number[16];
    std::snprintf(number, sizeof number, "%d", error);
    return std::string("Error ") + number + " " + what + " " + path + ".";
}

void ShowFileError(HWND owner, const std::string& text) {
    MessageBox(owner, text, nullptr, MB_OK | MB_ICONERROR);  // the default caption
}

}  // namespace

int ReadJedecFile(HWND owner, const std::string& path) {
    app.waitCursor = LoadCursor(0, IDC_WAIT);
    app.savedCursor = SetCursor(app.waitCursor);
    JedecReadResult result = LoadJedecFile(path, app.map);
    SetCursor(app.savedCursor);
    switch (result.status) {
        case JedecReadStatus::Loaded:
            return 1;
        case JedecReadStatus::NotOpened:
            ShowFileError(owner, FileError("opening", result.error, path));
            return 0;
        case JedecReadStatus::ReadFailed:
            // The map is kept as it was: a file read in part is not loaded.
            ShowFileError(owner, FileError("reading", result.error, path));
            return 0;
    }
    return 0;
}

int WriteJedecFile(HWND owner, const std::string& path) {
    app.waitCursor = LoadCursor(0, IDC_WAIT);
    app.savedCursor = SetCursor(app.waitCursor);
    JedecWriteResult result = SaveJedecFile(path, app.map, app.selection.SelectedDeviceType());
    SetCursor(app.savedCursor);
    switch (result.status) {
        case JedecWriteStatus::Written:
            return 1;
        case JedecWriteStatus::NotCreated:
            ShowFileError(owner, "Error filename specified.");
            return 0;
        case JedecWriteStatus::NotWritten:
            // The file that was there is untouched.
            ShowFileError(owner, FileError("writing", result.error, path));
            return 0;
    }
    return 0;
}
