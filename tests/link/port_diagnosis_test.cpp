/*
 * Tests how a device that will not open is explained to the user. The first tests need no device:
 * hand-built PortDiagnosis values go through OpenFailureText and PortVerdict, and raw handle and
 * error pairs through DescribeOpen. The MadeDevices tests diagnose a pseudo-terminal, while a
 * forked child holds its lock or from a forked child that has given up root. The DeviceHolders
 * tests point FindDeviceHolders at a small /proc tree built in a temporary directory, so the test
 * decides which process has what open. Tests that need root skip themselves for other users.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "link/port_diagnosis.h"
#include "link/serial_port.h"
#include "platform/system/serial.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

namespace {

// Expected for a device of mode 0600 that belongs to root and group root. The rule it suggests
// offers dialout there, while the device of alice and group tty further down is offered its own
// group, tty.
constexpr const char* ONLY_ROOT =
    "no permission: only root may open it (crw------- root root); ask the administrator for "
    "access, or give it to a group with a udev rule in /etc/udev/rules.d/ such as "
    "KERNEL==\"ttyS0\", GROUP=\"dialout\", MODE=\"0660\", and add your user to that group";

PortDiagnosis Busy(std::vector<DeviceHolder> holders) {
    PortDiagnosis d;
    d.path = "/dev/ttyUSB0";
    d.state = DeviceState::Busy;
    d.error = EWOULDBLOCK;
    d.holders = std::move(holders);
    return d;
}

// The mode comes as permission bits alone; S_IFCHR is added here so that the mode text starts with
// 'c'. The values of access are given by position, so a change to the order of its fields must be
// followed here. The last one, ttyS0, is the name the udev rule matches and has to agree with the
// path.
PortDiagnosis Denied(mode_t mode, uid_t uid, const char* owner, gid_t gid, const char* group,
                     bool isOwner = false, bool inGroup = false) {
    PortDiagnosis d;
    d.path = "/dev/ttyS0";
    d.state = DeviceState::NoPermission;
    d.error = EACCES;
    d.access = {true, S_IFCHR | mode, uid, gid, owner, group, isOwner, inGroup, "ttyS0"};
    return d;
}

// Leaves holders and access at their defaults. With NoPermission this gives the "not looked at"
// case, where the sentence can rest on the error code alone.
PortDiagnosis Plain(DeviceState state, int error) {
    PortDiagnosis d;
    d.path = "/dev/ttyUSB0";
    d.state = state;
    d.error = error;
    return d;
}

// One sentence for each reason a device will not open, and what `ports` says of it. A group is
// named only where joining it gives access.
TEST(PortDiagnosis, EachReasonHasItsSentenceAndVerdict) {
    // An empty verdict means that PortVerdict is not checked for that row. An empty text is still
    // compared: a free port must give no failure sentence.
    struct Case {
        const char* name;
        PortDiagnosis diagnosis;
        std::string text;
        std::string verdict;
    } cases[] = {
        {"free", Plain(DeviceState::Present, 0), "", "present"},
        {"missing", Plain(DeviceState::Absent, ENOENT),
         "no such device; connect the adapter, or bind the port to it with 'ktprog-cli ports "
         "--bind COMn DEVICE'",
         "absent: no such device; connect the adapter, or bind the port to it with 'ktprog-cli "
         "ports --bind COMn DEVICE'"},
        {"busy, the holder hidden", Busy({}),
         "busy: another program holds the port; close it and try again",
         "present, but busy: another program holds the port; close it and try again"},
        {"busy, one holder", Busy({{4242, "minicom"}}),
         "busy: held by minicom (pid 4242); close it and try again",
         "present, but busy: held by minicom (pid 4242); close it and try again"},
        {"busy, two holders, one without a name", Busy({{4242, "minicom"}, {4250, ""}}),
         "busy: held by minicom (pid 4242) and pid 4250; close them and try again", ""},
        {"busy, one of them holding the lock",
         Busy({{900, "ModemManager", false}, {4242, "minicom", true}}),
         "busy: held by minicom (pid 4242); close it and try again", ""},
        {"busy, many holders", Busy({{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}}),
         "busy: held by a (pid 1), b (pid 2), c (pid 3) and 2 more; close them and try again", ""},
        {"only root may", Denied(0600, 0, "root", 0, "root"), ONLY_ROOT,
         std::string("present, but ") + ONLY_ROOT},
        {"the group may", Denied(0660, 0, "root", 20, "dialout"),
         "no permission: add your user to the 'dialout' group (then log in again)", ""},
        {"the group may read only", Denied(0640, 0, "root", 20, "dialout"),
         "no permission: only root may open it (crw-r----- root dialout); ask the administrator "
         "for access, or give it to a group with a udev rule in /etc/udev/rules.d/ such as "
         "KERNEL==\"ttyS0\", GROUP=\"dialout\", MODE=\"0660\", and add your user to that group",
         ""},
        {"another user's", Denied(0620, 1000, "alice", 5, "tty"),
         "no permission: only its owner 'alice' and root may open it (crw--w---- alice tty); ask "
         "the administrator for access, or give it to a group with a udev rule in "
         "/etc/udev/rules.d/ such as KERNEL==\"ttyS0\", GROUP=\"tty\", MODE=\"0660\", and add "
         "your user to that group",
         ""},
        {"in the group, and still refused", Denied(0660, 0, "root", 20, "dialout", false, true),
         "no permission, although its mode (crw-rw---- root dialout) lets this user open it: an "
         "access control list or a security policy keeps it closed; ask the administrator",
         ""},
        {"the owner's own, closed to all", Denied(0060, 1000, "alice", 20, "dialout", true, true),
         "no permission: its mode (c---rw---- alice dialout) keeps out even its owner; as its "
         "owner you may give yourself access with 'chmod u+rw /dev/ttyS0'",
         ""},
        {"not looked at", Plain(DeviceState::NoPermission, EACCES),
         "no permission (Permission denied); ask the administrator for access", ""},
        {"not serial", Plain(DeviceState::NotSerial, ENOTTY),
         "not a serial device; give the serial port or USB adapter the programmer is on",
         "present, but not a serial device; give the serial port or USB adapter the programmer "
         "is on"},
        {"no hardware", Plain(DeviceState::NoHardware, EIO),
         "no serial hardware answers at this device",
         "absent: no serial hardware answers at this device"},
        {"another failure, in words", Plain(DeviceState::Failed, ELOOP),
         "too many levels of symbolic links",
         "present, but it cannot be opened: too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenFailureText(c.diagnosis), c.text);
        if (!c.verdict.empty()) {
            EXPECT_EQ(PortVerdict(c.diagnosis), c.verdict);
        }
        // Holds for every row, also those whose device belongs to group root: the user must not be
        // told to join that group.
        EXPECT_EQ(OpenFailureText(c.diagnosis).find("'root' group"), std::string::npos);
    }
}

// The open's raw results as states: an error code that says the device is no serial port is
// that, not a number.
TEST(PortDiagnosis, TheOpensErrorCodesBecomeStates) {
    // The handle alone does not settle the state: IE_OTHER comes with EACCES as NoPermission, with
    // ENOTTY as NotSerial and with ELOOP as Failed, so the error code has to be looked at too.
    struct Case {
        int handle, error;
        DeviceState state;
    } cases[] = {
        {0, 0, DeviceState::Present},
        {IE_BADID, ENOENT, DeviceState::Absent},
        {IE_OPEN, EWOULDBLOCK, DeviceState::Busy},
        {IE_OPEN, EBUSY, DeviceState::Busy},
        {IE_HARDWARE, EIO, DeviceState::NoHardware},
        {IE_OTHER, EACCES, DeviceState::NoPermission},
        {IE_OTHER, EPERM, DeviceState::NoPermission},
        {IE_OTHER, ENOTTY, DeviceState::NotSerial},
        {IE_OTHER, EINVAL, DeviceState::NotSerial},
        {IE_OTHER, EISDIR, DeviceState::NotSerial},
        {IE_OTHER, ELOOP, DeviceState::Failed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeOpen(c.handle, c.error).state, c.state) << c.handle << " " << c.error;
}

TEST(PortDiagnosis, ModeTextIsAsLsShowsIt) {
    // The first character is the file type, the other nine are three sets of rwx. 0660 is 110 110
    // 000 in binary, hence rw-, rw- and ---.
    EXPECT_EQ(ModeText(S_IFCHR | 0660), "crw-rw----");
    EXPECT_EQ(ModeText(S_IFCHR | 0600), "crw-------");
    EXPECT_EQ(ModeText(S_IFREG | 0755), "-rwxr-xr-x");
    EXPECT_EQ(ModeText(S_IFDIR | 0), "d---------");
}

// Runs `diagnose` in a child process that is the unprivileged user "nobody" (65534) and in no
// group but its own; what it returns comes back through a pipe. Only root can become it.
std::string AsNobody(const std::function<std::string()>& diagnose) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child has a copy of the parent's memory, so what diagnose captured by reference can
    // still be read there. It leaves through _exit, which runs no exit handlers and does not flush
    // its copy of the parent's output buffers a second time.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The order matters: setgroups and setgid need root's rights, which setuid gives away, so
        // the user is changed last. If one of the three fails, diagnose is not run and the text
        // says so, which makes the caller's comparison fail instead of passing with root's rights.
        std::string text =
            ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0
                ? diagnose()
                : "could not become nobody";
        (void)!::write(pipeEnds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char block[512];
    // read returns 0 once no write end is open. The parent has therefore closed its own copy
    // first; with that still open, this loop would wait for ever after the child had gone.
    for (ssize_t n; (n = ::read(pipeEnds[0], block, sizeof block)) > 0;)
        text.append(block, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

// Devices the test makes, each diagnosed as a program finds it: a free port, a missing one, one
// held by another process (named), a plain file, and, for a user who is not root, a device only
// root may open and one a group may open.
class MadeDevices : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can use the
    // pseudo-terminal's path without checking it again.
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    void TearDown() override {
        // The child pauses for ever, so it has to be killed, and the wait then reaps it. The test
        // for a positive pid matters: kill with 0 would signal the test's whole process group, and
        // with -1, a failed fork, every process it may signal.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    }
    // A process of its own name that opens the device, takes its lock and keeps it.
    void HoldInAnotherProcess(const std::string& path) {
        // Carries one byte from the child once it has tried to take the lock, so that the test
        // does not look at the device too early.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder = ::fork();
        ASSERT_GE(holder, 0);
        // The name set next is the one the diagnosis is expected to show. Linux keeps 15
        // characters of such a name, and "ktprog-holder" has 13, so it is not cut short.
        if (holder == 0) {
            ::prctl(PR_SET_NAME, "ktprog-holder");
            // O_NOCTTY keeps the terminal from becoming the child's controlling terminal, and
            // O_NONBLOCK keeps the open from waiting for a carrier.
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // LOCK_NB makes a lock that is already taken fail at once, so the parent gets its 'n'
            // instead of waiting on a blocked child.
            const char done = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &done, 1);
            // The lock lasts as long as the open file does, so the child must neither close the
            // descriptor nor exit.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char done = 0;
        // Waits for the child's byte. As the parent's write end is closed, a child that died early
        // gives 0 bytes and fails the assertion instead of hanging the test.
        ASSERT_EQ(::read(ready[0], &done, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(done, 'y');
    }

    TempDir dir;
    PtyPeer pty;
    // The child that holds the device; 0 while there is none.
    pid_t holder = 0;
};

TEST_F(MadeDevices, FreeMissingHeldAndPlain) {
    // Has to come before HoldInAnotherProcess: the same path is Busy from then on.
    PortDiagnosis free = DiagnoseDevice(pty.Path());
    EXPECT_EQ(free.state, DeviceState::Present);
    EXPECT_EQ(PortVerdict(free), "present");

    PortDiagnosis missing = DiagnoseDevice(dir.File("ttyUSB7"));
    EXPECT_EQ(missing.state, DeviceState::Absent);
    // rfind with position 0 can match at the start alone, so this asks whether the text begins
    // with these words.
    EXPECT_EQ(OpenFailureText(missing).rfind("no such device; ", 0), 0u);

    PortDiagnosis plain = DiagnoseDevice(dir.Write("plain", ""));
    EXPECT_EQ(plain.state, DeviceState::NotSerial);
    // A directory opened for writing fails with EISDIR, one of the codes DescribeOpen turns into
    // NotSerial.
    PortDiagnosis directory = DiagnoseDevice(dir.Path());
    EXPECT_EQ(directory.state, DeviceState::NotSerial);

    HoldInAnotherProcess(pty.Path());
    PortDiagnosis held = DiagnoseDevice(pty.Path());
    EXPECT_EQ(held.state, DeviceState::Busy);
    // The child alone is expected: the test's own process must not be listed, although it has just
    // diagnosed the same device.
    ASSERT_EQ(held.holders.size(), 1u);
    EXPECT_EQ(held.holders[0].pid, holder);
    EXPECT_EQ(held.holders[0].program, "ktprog-holder");
    EXPECT_TRUE(held.holders[0].locking);
    EXPECT_EQ(OpenFailureText(held), "busy: held by ktprog-holder (pid " + std::to_string(holder) +
                                         "); close it and try again");
}

// What the link says after its open failed is the same answer, without opening again.
TEST_F(MadeDevices, AFailedOpenOfTheLinkIsDiagnosedAsTheDeviceIs) {
    HoldInAnotherProcess(pty.Path());
    SerialLink link;
    ASSERT_EQ(OpenPort(link, pty.Path()), 0);
    // Gets nothing but the link, so the path and the reason must come from what the failed
    // OpenPort left in it.
    PortDiagnosis held = DiagnoseOpenFailure(link);
    EXPECT_EQ(held.path, pty.Path());
    EXPECT_EQ(held.state, DeviceState::Busy);
    ASSERT_EQ(held.holders.size(), 1u);
    EXPECT_EQ(held.holders[0].pid, holder);
}

TEST_F(MadeDevices, OnlyRootMayOpenARootDeviceOfMode600) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes a device root's and gives it away";
    ASSERT_EQ(::chown(pty.Path().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(pty.Path().c_str(), 0600), 0);
    const std::string path = pty.Path();
    // Asked as nobody because root passes over the permission bits: in this process the device
    // would open in spite of its mode 0600.
    const std::string text = AsNobody([&] { return OpenFailureText(DiagnoseDevice(path)); });
    // The part after the last slash, which the udev rule matches: a path ending in /pts/4 gives 4.
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_EQ(text,
              "no permission: only root may open it (crw------- root root); ask the administrator "
              "for access, or give it to a group with a udev rule in /etc/udev/rules.d/ such as "
              "KERNEL==\"" +
                  name + "\", GROUP=\"dialout\", MODE=\"0660\", and add your user to that group");
}

TEST_F(MadeDevices, AGroupThatMayReadAndWriteIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a device to a group it is not in";
    constexpr gid_t GROUP = 20;  // dialout on Debian; named by whatever the system calls it
    ASSERT_EQ(::chown(pty.Path().c_str(), 0, GROUP), 0);
    ASSERT_EQ(::chmod(pty.Path().c_str(), 0660), 0);
    // Null where the system has no group of this number; the sentence is then expected to show the
    // number itself.
    const group* entry = ::getgrgid(GROUP);
    const std::string name = entry ? entry->gr_name : std::to_string(GROUP);
    const std::string path = pty.Path();
    // AsNobody drops the extra groups as well, so membership of this group cannot let the child in
    // and turn the refusal into a successful open.
    EXPECT_EQ(AsNobody([&] { return OpenFailureText(DiagnoseDevice(path)); }),
              "no permission: add your user to the '" + name + "' group (then log in again)");
}

// Holders from a /proc of the test's own: every process whose descriptors lead to the device is
// one, by pid, named where it says its name, and so is every process the locks file says holds
// its lock; what cannot be read is passed over.
TEST(DeviceHolders, EveryProcessThatHasTheDeviceOpenWhateverCannotBeRead) {
    TempDir dir;
    PtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    const std::string proc = dir.File("proc");
    auto make = [&](const std::string& name) {
        ASSERT_EQ(::mkdir((proc + "/" + name).c_str(), 0755), 0) << name;
    };
    auto link = [&](const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (proc + "/" + name).c_str()), 0) << name;
    };
    // The empty name makes the proc directory itself. It must come first, and below each parent is
    // listed before its fd directory, since mkdir creates one level at a time.
    make("");
    for (const char* name : {"100", "100/fd", "200", "200/fd", "300", "400", "400/fd", "self",
                             "self/fd", "700", "700/fd"})
        make(name);
    link(dir.Write("other", ""), "200/fd/0");  // another file
    link(pty.Path(), "100/fd/3");              // the device
    link(dir.File("gone"), "100/fd/4");        // a descriptor whose file is gone
    WriteFile(proc + "/100/comm", "minicom\n");
    link(pty.Path(), "self/fd/1");         // not a process
    link(pty.Path(), "700/fd/9");          // no name to read
    // A plain file where a link is expected, so there is no target to read; the entry must be
    // skipped without ending the search.
    WriteFile(proc + "/400/fd/junk", "");  // not the device
    // 300 has no descriptors to look at.
    // The locks: 700's on the device, 800's too (its descriptors hidden), the rest not whole-file
    // locks on it.
    struct stat device, other;
    ASSERT_EQ(::stat(pty.Path().c_str(), &device), 0);
    ASSERT_EQ(::stat(dir.File("other").c_str(), &other), 0);
    // Builds a line in the form of /proc/locks, such as "1: FLOCK  ADVISORY  WRITE 700 00:18:5 0
    // EOF". A lock is identified there by the file system's device number in hex and the inode,
    // hence st_dev here and not st_rdev.
    auto lock = [](int n, const char* kind, int pid, const struct stat& st) {
        char line[128];
        std::snprintf(line, sizeof line, "%d: %s  ADVISORY  WRITE %d %02x:%02x:%llu 0 EOF\n", n,
                      kind, pid, major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino));
        return std::string(line);
    };
    WriteFile(proc + "/locks", lock(1, "FLOCK", 700, device) + lock(2, "FLOCK", 800, device) +
                                   lock(3, "POSIX", 900, device) +
                                   lock(4, "-> FLOCK", 901, device) + lock(5, "FLOCK", 902, other) +
                                   "garbage\n");
    // Has a name but no fd directory, so the locks file is the one way to find it.
    make("800");
    WriteFile(proc + "/800/comm", "picocom\n");
    std::vector<DeviceHolder> holders = FindDeviceHolders(pty.Path(), proc);
    // 700 is found twice, by its descriptor and by its lock, but must be listed once; 100 has the
    // device open without a lock.
    ASSERT_EQ(holders.size(), 3u);
    EXPECT_EQ(holders[0].pid, 100);
    EXPECT_EQ(holders[0].program, "minicom");
    EXPECT_FALSE(holders[0].locking);
    EXPECT_EQ(holders[1].pid, 700);
    EXPECT_EQ(holders[1].program, "");
    EXPECT_TRUE(holders[1].locking);
    EXPECT_EQ(holders[2].pid, 800);
    EXPECT_EQ(holders[2].program, "picocom");
    EXPECT_TRUE(holders[2].locking);

    // A missing device and a missing proc directory both give an empty list, not an error.
    EXPECT_TRUE(FindDeviceHolders(dir.File("none"), proc).empty());
    EXPECT_TRUE(FindDeviceHolders(pty.Path(), dir.File("no-proc")).empty());
}

// A character device is the same device by its number wherever its node is: a node made
// elsewhere for the same device counts.
TEST(DeviceHolders, ACharacterDeviceIsKnownByItsNumber) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
    TempDir dir;
    PtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    struct stat st;
    ASSERT_EQ(::stat(pty.Path().c_str(), &st), 0);
    const std::string node = dir.File("node");
    // Even root can be refused this, in a container for instance, so a failure skips the test. The
    // new node has the terminal's st_rdev but a path and inode of its own.
    if (::mknod(node.c_str(), S_IFCHR | 0600, st.st_rdev) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    ASSERT_EQ(::mkdir(dir.File("proc").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("proc/55").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.File("proc/55/fd").c_str(), 0755), 0);
    // Leads to the new node while the search is for the pseudo-terminal's path, so comparing paths
    // or inodes would miss it. This tree has no locks file either, which leaves the descriptor as
    // the only trace.
    ASSERT_EQ(::symlink(node.c_str(), dir.File("proc/55/fd/0").c_str()), 0);
    std::vector<DeviceHolder> holders = FindDeviceHolders(pty.Path(), dir.File("proc"));
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, 55);
}

}  // namespace
