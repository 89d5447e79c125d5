// Any bytes as the bindings file: what it binds is a full path on one line, without a control
// character; the lines it reports are few, in order, and cannot forge a line of their own; and
// binding a port in it changes that port alone, to exactly the device given.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/port_bindings.h"

namespace {

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PortBindings bindings = ParsePortBindings(text);

    for (const std::string& device : bindings.device) {
        if (device.empty()) continue;
        if (!BindingDeviceProblem(device).empty()) __builtin_trap();
        if (HasControl(device) || device.front() != '/' || device.back() == ' ') __builtin_trap();
    }
    if (bindings.problems.size() > BINDING_PROBLEMS_REPORTED || bindings.moreProblems < 0)
        __builtin_trap();
    if (bindings.moreProblems > 0 && bindings.problems.size() != BINDING_PROBLEMS_REPORTED)
        __builtin_trap();
    const long lines = std::count(text.begin(), text.end(), '\n') + 1;
    int previous = 0;
    for (const BindingProblem& problem : bindings.problems) {
        if (problem.line <= previous || problem.line > lines) __builtin_trap();
        previous = problem.line;
        if (HasControl(BindingProblemText("/p", problem))) __builtin_trap();
    }

    // A port chosen by the input, bound to a device made of the input's last bytes (or unbound).
    const int port = 1 + static_cast<int>(size % portCount);
    std::string device;
    if (size % 5 != 0) device = "/" + std::string(text.substr(size - std::min<size_t>(size, 12)));
    if (!device.empty() && !BindingDeviceProblem(device).empty()) return 0;
    const PortBindings again = ParsePortBindings(RebindPortText(text, port, device));
    for (int i = 0; i < portCount; ++i) {
        const std::string& expected = i == port - 1 ? device : bindings.device[i];
        if (again.device[i] != expected) __builtin_trap();
    }
    return 0;
}
