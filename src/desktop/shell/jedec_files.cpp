// Loading and saving JEDEC files from the desktop: the wait cursor while the file is worked on,
// and a box with the stop icon when it cannot be read or written, naming the error in words.
#include "catalogue/fuse_map.h"
#include "desktop/shell/desktop.h"
#include "jedec/jedec_reader.h"
#include "jedec/jedec_writer.h"
#include "platform/system/files.h"

namespace {

// "Error <what> <path>: <the system's words for the error>." with the whole path, however long.
std::string FileError(const char* what, int error, const std::string& path) {
    return std::string("Error ") + what + " " + path + ": " + ErrorText(error) + ".";
}

void ShowFileError(HWND owner, const std::string& text) {
    MessageBox(owner, text, nullptr, MB_OK | MB_ICONERROR);  // the default caption
}

}  // namespace

int ReadJedecFile(HWND owner, const std::string& path) {
    const HCURSOR saved = ShowWaitCursor();
    JedecReadResult result = LoadJedecFile(path, app.map);
    SetCursor(saved);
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
    const HCURSOR saved = ShowWaitCursor();
    JedecWriteResult result = SaveJedecFile(path, app.map, app.selection.SelectedDeviceType());
    SetCursor(saved);
    switch (result.status) {
        case JedecWriteStatus::Written:
            return 1;
        case JedecWriteStatus::NotCreated:
            // The box's own words first, then what the system said of the path.
            ShowFileError(owner, "Error filename specified.\n\n" + path + ": " +
                                     ErrorText(result.error) + ".");
            return 0;
        case JedecWriteStatus::NotWritten:
            // The file that was there is untouched.
            ShowFileError(owner, FileError("writing", result.error, path));
            return 0;
    }
    return 0;
}
