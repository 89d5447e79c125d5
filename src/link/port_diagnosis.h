// Why a serial device will not open, decided once for every face that says it: the CLI's `ports`
// and its "cannot open ..." errors, the desktop program's Setup dialog tips and its message when
// its port does not open at start-up. What the open found (DeviceProbe) is completed with what
// the system tells of the device: which processes hold it (from /proc), and who may open it
// (its owner, group and mode).
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "link/serial_devices.h"

class SerialLink;

// A process that has the device open.
struct DeviceHolder {
    int pid = 0;
    std::string program;   // its command name as /proc gives it ("minicom"); empty when unknown
    bool locking = false;  // it holds the device's lock, which keeps every other program out
};

// Who may open a device, for one this user may not open.
struct DeviceAccess {
    bool known = false;  // the device could be looked at; nothing below is known otherwise
    mode_t mode = 0;     // its type and permission bits
    uid_t ownerId = 0;
    gid_t groupId = 0;
    std::string owner;       // the owning user's name, or its number when it has none
    std::string group;       // the owning group's name, or its number
    bool isOwner = false;    // this process's user owns it
    bool inGroup = false;    // this process is in its group
    std::string kernelName;  // the device's own name ("ttyUSB0", also behind a by-id name)
};

// What opening a device found, and why.
struct PortDiagnosis {
    std::string path;
    DeviceState state = DeviceState::Absent;
    int error = 0;                      // the system's error code of the open; 0 when none
    std::vector<DeviceHolder> holders;  // busy: the processes that have it open or locked, by
                                        // pid, as far as /proc lets this user see them
    DeviceAccess access;                // no permission: who may open it
};

// Completes what an open of `path` found (`probe`): the holders of a busy device, the access
// of one this user may not open. Nothing is opened.
PortDiagnosis DiagnoseDevice(const std::string& path, const DeviceProbe& probe);
// Opens `path` as a serial port, closes it again at once, and says what that found.
PortDiagnosis DiagnoseDevice(const std::string& path);
// Why the last OpenPort of `link` failed (its device, result and error code); nothing is
// opened again.
PortDiagnosis DiagnoseOpenFailure(const SerialLink& link);

// The processes under `procDirectory` (the system's /proc; a test gives a directory of its
// own) that have the device at `path` open, by pid: the same device (a character device by its
// number, wherever its node is), or the same file; and the one that holds its lock (from the
// locks file, which names it also where its descriptors are another user's to see). What cannot
// be read is passed over.
std::vector<DeviceHolder> FindDeviceHolders(const std::string& path,
                                            const std::string& procDirectory = "/proc");

// Why the device will not open and what to do, one sentence without its end ("busy: held by
// minicom (pid 4242); close it and try again": the holders of the lock where any is known, else
// every holder); empty for a device that opens.
std::string OpenFailureText(const PortDiagnosis& diagnosis);
// What `ports` says of a device: "present", "present, but " and why not for a device that is
// there, "absent: " and why for one that is not.
std::string PortVerdict(const PortDiagnosis& diagnosis);
// The type and permission bits as `ls -l` shows them: "crw-rw----".
std::string ModeText(mode_t mode);
