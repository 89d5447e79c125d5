/*
 * Looks exit codes up in the EXIT_CODES table: a code is first turned into its class, and its word
 * or weight is then read from that class's row.
 */
#include "outcomes/exit_codes.h"

namespace {

// A code of no row weighs just above success.
int Weight(int code) {
    const std::optional<ExitClass> exitClass = ExitClassOf(code);
    return exitClass ? ExitRowOf(*exitClass).weight : 1;
}

}  // namespace

std::optional<ExitClass> ExitClassOf(int code) {
    // Tested before the table, so 130 (128 + SIGINT's 2) is an interrupt although no row holds it.
    if (code >= EXIT_SIGNAL_BASE && code < 256) return ExitClass::Interrupted;
    for (const ExitCodeRow& row : EXIT_CODES)
        if (row.exitClass != ExitClass::Interrupted && row.code == code) return row.exitClass;
    return std::nullopt;
}

const char* ResultWord(int code) {
    const std::optional<ExitClass> exitClass = ExitClassOf(code);
    return exitClass ? ExitRowOf(*exitClass).word : "error";
}

int WorstExitCode(std::span<const int> codes) {
    int worst = EXIT_OK;
    // Only a greater weight replaces the worst so far: 2 then 1 ends as 1 (weight 3 against 2).
    for (int code : codes)
        if (Weight(code) > Weight(worst)) worst = code;
    return worst;
}
