/*
 * Takes the overriding capabilities out of the calling thread's effective set and puts them back
 * at the end. The destructor acts only if the drop succeeded, and must run on the thread that ran
 * the constructor.
 */
#include "support/permissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The capabilities through which root writes where the permissions say no.
constexpr unsigned OVERRIDING =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool Get(__user_cap_data_struct (&data)[2]) {
    // Pid 0 means the calling thread; version 3 needs two data elements, the low 32 capabilities
    // in the first.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

PermissionsBind::PermissionsBind() {
    __user_cap_data_struct data[2] = {};
    if (!Get(data)) {
        holds_ = ::geteuid() != 0;
        return;
    }
    // Nothing to lay aside: holds_ stays true and dropped_ false.
    if (!(data[0].effective & OVERRIDING)) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    data[0].effective &= ~OVERRIDING;
    dropped_ = Set(data);
    holds_ = dropped_;
}

PermissionsBind::~PermissionsBind() {
    if (!dropped_) return;
    __user_cap_data_struct data[2] = {};
    if (!Get(data)) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    Set(data);
}
