#include "link/port_diagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "link/serial_port.h"
#include "platform/system/files.h"

namespace {

// A pid's directory name ("4242"); 0 for the other entries of /proc.
int PidOf(const char* name) {
    int pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > INT_MAX / 10 - 1) return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// The first line of a small file, without its line end; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return {};
    std::string line(text, static_cast<size_t>(n));
    return line.substr(0, line.find('\n'));
}

// A process's command name from its comm file, a control character in it (a process names
// itself as it likes) shown as '?'; empty when it cannot be read.
std::string ProgramName(const std::string& commFile) {
    std::string name = FirstLine(commFile);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

// Whether any descriptor in the fd directory `fdDirectory` leads to the device.
bool HasOpen(const std::string& fdDirectory, const struct stat& device) {
    const int dirFd = ::open(fdDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dirFd), ::closedir);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    const bool byNumber = S_ISCHR(device.st_mode) || S_ISBLK(device.st_mode);
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        // What the filesystem last said of the file, without asking it again: a file on a
        // network or user-space filesystem whose server hangs cannot hold the answer up.
        struct statx open;
        if (::statx(dirFd, entry->d_name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &open) != 0)
            continue;
        const bool same =
            byNumber ? (open.stx_mode & S_IFMT) == (device.st_mode & S_IFMT) &&
                           makedev(open.stx_rdev_major, open.stx_rdev_minor) == device.st_rdev
                     : makedev(open.stx_dev_major, open.stx_dev_minor) == device.st_dev &&
                           open.stx_ino == device.st_ino;
        if (same) return true;
    }
    return false;
}

// The pids of the locks file's whole-file locks (flock) on the file `device`; lines of other
// kinds, of waiters ("->") or that cannot be read are passed over. A line reads
// "1: FLOCK  ADVISORY  WRITE 4242 00:1a:3 0 EOF": the filesystem's device in hexadecimal, then
// the inode.
std::vector<int> LockingPids(const std::string& locksFile, const struct stat& device) {
    std::vector<int> pids;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(locksFile.c_str(), "re"), std::fclose);
    if (!file) return pids;
    char line[256];
    while (std::fgets(line, sizeof line, file.get())) {
        char kind[16], mode[16], access[16];
        int pid = 0;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%llu", kind, mode, access, &pid,
                        &devMajor, &devMinor, &inode) != 7)
            continue;
        if (std::string(kind) != "FLOCK" || pid <= 0) continue;
        if (makedev(devMajor, devMinor) == device.st_dev && inode == device.st_ino)
            pids.push_back(pid);
    }
    return pids;
}

std::string UserName(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry;
    passwd* result = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::to_string(uid);
    return result->pw_name;
}

std::string GroupName(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    group entry;
    group* result = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return std::to_string(gid);
    return result->gr_name;
}

bool InGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

DeviceAccess AccessOf(const std::string& path) {
    DeviceAccess access;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return access;
    access.known = true;
    access.mode = st.st_mode;
    access.ownerId = st.st_uid;
    access.groupId = st.st_gid;
    access.owner = UserName(st.st_uid);
    access.group = GroupName(st.st_gid);
    access.isOwner = ::geteuid() == st.st_uid;
    access.inGroup = InGroup(st.st_gid);
    char resolved[PATH_MAX];
    const std::string real = ::realpath(path.c_str(), resolved) ? resolved : path;
    access.kernelName = real.substr(real.rfind('/') + 1);
    return access;
}

// Read and write for one class of the mode (S_IRUSR | S_IWUSR and the like).
bool Grants(mode_t mode, mode_t readWrite) {
    return (mode & readWrite) == readWrite;
}

// The holders a message names: those that hold the lock where any is known (the others only
// have it open, which keeps no one out), else all.
std::vector<DeviceHolder> NamedHolders(const std::vector<DeviceHolder>& holders) {
    std::vector<DeviceHolder> locking;
    std::copy_if(holders.begin(), holders.end(), std::back_inserter(locking),
                 [](const DeviceHolder& h) { return h.locking; });
    return locking.empty() ? holders : locking;
}

std::string HoldersText(const std::vector<DeviceHolder>& holders) {
    constexpr size_t named = 3;  // the rest are counted
    std::string text;
    for (size_t i = 0; i < holders.size() && i < named; ++i) {
        const bool last = i + 1 == holders.size() || i + 1 == named;
        if (i > 0) text += last && holders.size() <= named ? " and " : ", ";
        const DeviceHolder& h = holders[i];
        text += h.program.empty() ? "pid " + std::to_string(h.pid)
                                  : h.program + " (pid " + std::to_string(h.pid) + ")";
    }
    if (holders.size() > named) text += " and " + std::to_string(holders.size() - named) + " more";
    return text;
}

std::string PermissionText(const PortDiagnosis& d) {
    const DeviceAccess& a = d.access;
    if (!a.known)
        return "no permission (" + ErrorText(d.error ? d.error : EACCES) +
               "); ask the administrator for access";
    const bool ownerMay = Grants(a.mode, S_IRUSR | S_IWUSR);
    const bool groupMay = Grants(a.mode, S_IRGRP | S_IWGRP);
    const bool othersMay = Grants(a.mode, S_IROTH | S_IWOTH);
    const std::string mode = ModeText(a.mode) + " " + a.owner + " " + a.group;
    // The mode's owner class decides for the owner, the group class for a member, the others'
    // class for everyone else.
    if (a.isOwner ? ownerMay : a.inGroup ? groupMay : othersMay)
        return "no permission, although its mode (" + mode +
               ") lets this user open it: an access control list or a security policy keeps it "
               "closed; ask the administrator";
    if (a.isOwner)
        return "no permission: its mode (" + mode +
               ") keeps out even its owner; as its owner you may give yourself access with "
               "'chmod u+rw " +
               d.path + "'";
    // Joining the group helps only where the group may read and write it.
    if (groupMay)
        return "no permission: add your user to the '" + a.group + "' group (then log in again)";
    const std::string who = ownerMay && a.ownerId != 0
                                ? "only its owner '" + a.owner + "' and root may open it"
                                : "only root may open it";
    const std::string group = a.groupId != 0 ? a.group : "dialout";
    return "no permission: " + who + " (" + mode +
           "); ask the administrator for access, or give it to a group with a udev rule in "
           "/etc/udev/rules.d/ such as KERNEL==\"" +
           a.kernelName + "\", GROUP=\"" + group +
           "\", MODE=\"0660\", and add your user to that group";
}

// The system's text for an error code as words inside a sentence: "too many levels of symbolic
// links".
std::string ErrorWords(int error) {
    std::string text = ErrorText(error);
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

std::vector<DeviceHolder> FindDeviceHolders(const std::string& path,
                                            const std::string& procDirectory) {
    std::vector<DeviceHolder> holders;
    struct stat device;
    if (::stat(path.c_str(), &device) != 0) return holders;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir(procDirectory.c_str()), ::closedir);
    if (!proc) return holders;
    while (const dirent* entry = ::readdir(proc.get())) {
        const int pid = PidOf(entry->d_name);
        if (pid <= 0) continue;
        const std::string process = procDirectory + "/" + entry->d_name;
        if (HasOpen(process + "/fd", device))
            holders.push_back({pid, ProgramName(process + "/comm"), false});
    }
    for (int pid : LockingPids(procDirectory + "/locks", device)) {
        auto holder = std::find_if(holders.begin(), holders.end(),
                                   [pid](const DeviceHolder& h) { return h.pid == pid; });
        if (holder != holders.end())
            holder->locking = true;
        else
            holders.push_back(
                {pid, ProgramName(procDirectory + "/" + std::to_string(pid) + "/comm"), true});
    }
    std::sort(holders.begin(), holders.end(),
              [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}

PortDiagnosis DiagnoseDevice(const std::string& path, const DeviceProbe& probe) {
    PortDiagnosis diagnosis;
    diagnosis.path = path;
    diagnosis.state = probe.state;
    diagnosis.error = probe.error;
    if (probe.state == DeviceState::Busy) diagnosis.holders = FindDeviceHolders(path);
    if (probe.state == DeviceState::NoPermission) diagnosis.access = AccessOf(path);
    return diagnosis;
}

PortDiagnosis DiagnoseDevice(const std::string& path) {
    return DiagnoseDevice(path, ProbeDevice(path));
}

PortDiagnosis DiagnoseOpenFailure(const SerialLink& link) {
    return DiagnoseDevice(link.devicePath(), DescribeOpen(link.portHandle(), link.openError()));
}

std::string OpenFailureText(const PortDiagnosis& d) {
    switch (d.state) {
        case DeviceState::Present:
            return {};
        case DeviceState::Absent:
            return "no such device; connect the adapter, or bind the port to it with "
                   "'ktprog-cli ports --bind COMn DEVICE'";
        case DeviceState::Busy:
            if (d.holders.empty())
                return "busy: another program holds the port; close it and try again";
            {
                const std::vector<DeviceHolder> named = NamedHolders(d.holders);
                return "busy: held by " + HoldersText(named) + "; close " +
                       (named.size() == 1 ? "it" : "them") + " and try again";
            }
        case DeviceState::NoHardware:
            return "no serial hardware answers at this device";
        case DeviceState::NoPermission:
            return PermissionText(d);
        case DeviceState::NotSerial:
            return "not a serial device; give the serial port or USB adapter the programmer is on";
        case DeviceState::Failed:
            break;
    }
    return d.error ? ErrorWords(d.error) : "cannot be opened";
}

std::string PortVerdict(const PortDiagnosis& d) {
    switch (d.state) {
        case DeviceState::Present:
            return "present";
        case DeviceState::Absent:
        case DeviceState::NoHardware:
            return "absent: " + OpenFailureText(d);
        case DeviceState::Failed:
            // The system's words need the sentence around them.
            return d.error ? "present, but it cannot be opened: " + ErrorWords(d.error)
                           : "present, but it cannot be opened";
        case DeviceState::Busy:
        case DeviceState::NoPermission:
        case DeviceState::NotSerial:
            break;
    }
    // A device that is there, only not for this user now.
    return "present, but " + OpenFailureText(d);
}

std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode)    ? "c"
                       : S_ISBLK(mode)  ? "b"
                       : S_ISDIR(mode)  ? "d"
                       : S_ISFIFO(mode) ? "p"
                       : S_ISSOCK(mode) ? "s"
                       : S_ISLNK(mode)  ? "l"
                                        : "-";
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP,
                           S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    for (size_t i = 0; i < 9; ++i) text += (mode & bits[i]) ? "rwx"[i % 3] : '-';
    return text;
}
