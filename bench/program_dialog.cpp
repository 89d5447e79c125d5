// Program + Verify of an 884-fuse type (KT5530A) through the desktop program's real Program
// dialog (offscreen unless a display is chosen), beside the same operation through ktprog-cli,
// each against its own paced ktprog-sim at 57600 baud, in turns in one run. The dialog paints
// its counter after every byte from the run's worker; its run should take at most 1.05 times the
// command's transfer (the command's time without its link bring-up, which the desktop program did
// once at start-up). Prints the medians and their ratios, and the same two operations called in the
// desktop program's process with a counter that paints nothing, which shows what the painting
// costs. Never fails.
// Run: bench_program_dialog [runs]   (default 7)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/main_window/main_window.h"
#include "desktop/operation_dialogs/operation_dialog.h"
#include "desktop/state/program_state.h"
#include "jedec/jedec_writer.h"
#include "operations/transfers.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int16_t TYPE = 2;          // KT5530A: 884 fuses
constexpr int BAUD_INDEX_57600 = 0;  // in the settings file
const std::string RATE = "57600";

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A map with random fuses for the type, as a JEDEC file.
std::string WriteMap(const TempDir& directory) {
    FuseMap map;
    AllocateBuffers(map);
    ClearBuffers(map);
    Selection selection;
    selection.SelectType(TYPE);
    SetGeometry(map, selection);
    std::mt19937 random(884);
    for (int n = 0; n < map.fuseGeometry.totalFuses; ++n)
        map.FuseBuffer[n] = random() % 2 ? '1' : '0';
    map.checksum = ComputeChecksum(map);
    return directory.Write("map.jed", FormatJedecFile(map, selection.SelectedDeviceType()));
}

bool StartSim(SimProcess& sim) {
    if (sim.Start({"--rate", RATE, "--pace"})) return true;
    std::fprintf(stderr, "bench_program_dialog: %s\n", sim.Error().c_str());
    return false;
}

// One Run of the Program dialog with both steps, clicked as a person clicks it, until the dialog
// has shown how it ended: the time it took, or -1 when it failed.
double DialogRun(ProgramState& state, QWidget* owner) {
    OperationDialog dialog(state, Operation::Program, owner);
    for (const char* step : {"programStep", "verifyStep"})
        dialog.findChild<QCheckBox*>(step)->setChecked(true);
    dialog.show();
    QEventLoop ended;
    QObject::connect(&dialog, &OperationDialog::runFinished, &ended, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    dialog.findChild<QPushButton*>("run")->click();
    if (dialog.Busy()) ended.exec();
    const double ms = MsSince(start);
    const bool passed = dialog.findChild<QLabel*>("statusLine3")->text().startsWith("Verify OK");
    dialog.reject();
    return passed ? ms : -1;
}

// The two operations on the desktop program's link and map, showing nothing.
double UnpaintedRun(ProgramState& state) {
    class NoCounter : public CounterField {
      public:
        void Paint(const char*, int) override {}
    } counter;
    Clock::time_point start = Clock::now();
    if (!ProgramDevice(state.link, state.map, counter).Ok() ||
        !VerifyDevice(state.link, state.map, counter).Ok())
        return -1;
    return MsSince(start);
}

double CliRun(const std::string& link, const std::string& map, bool& ok) {
    Clock::time_point start = Clock::now();
    ProgramRun run =
        RunProgram(std::string(KTPROG_BIN_DIR) + "/ktprog-cli",
                   {"-q", "-p", link, "-b", RATE, "-t", std::to_string(TYPE), "program", map});
    double ms = MsSince(start);
    ok = run.exitCode == 0;
    if (!ok)
        std::fprintf(stderr, "bench_program_dialog: ktprog-cli program: exit %d: %s", run.exitCode,
                     run.err.c_str());
    return ms;
}

double CliBringUp(const std::string& link) {
    Clock::time_point start = Clock::now();
    RunProgram(std::string(KTPROG_BIN_DIR) + "/ktprog-cli",
               {"-q", "-p", link, "-b", RATE, "-t", std::to_string(TYPE), "ident"});
    return MsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir directory;
    std::string map = WriteMap(directory);

    SimProcess desktopSim("desktop-line");
    SimProcess cliSim("cli-line");
    if (!StartSim(desktopSim) || !StartSim(cliSim)) return 0;

    // The desktop program "installed" in the directory: COM2 at 57600, the 884-fuse type.
    ProgramState state;
    state.modulePath = directory.File("KT_FTG1.EXE");
    directory.Write("KT_FTG1.DAT", "1\r\n0\r\n" + std::to_string(TYPE) + "\r\n" +
                                       std::to_string(BAUD_INDEX_57600) + "\r\n");
    for (int port = 1; port <= 4; ++port) {
        std::string name = "KTPROG_COM" + std::to_string(port);
        std::string path =
            port == 2 ? desktopSim.LinkPath() : directory.File("no-port-" + std::to_string(port));
        setenv(name.c_str(), path.c_str(), 1);
    }

    int qtArgc = 1;
    char name[] = "bench_program_dialog";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    MainWindow window(state);
    // A question at start-up means no programmer: it is answered with Cancel.
    QTimer::singleShot(2000, &window, [] {
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    if (!window.Start() || !state.link.IsOpen()) {
        std::fprintf(stderr, "bench_program_dialog: the desktop program found no programmer\n");
        return 0;
    }
    window.LoadMapFile(QString::fromStdString(map));

    std::vector<double> dialog, unpainted, cli, bringUp;
    for (int i = 0; i < runs; ++i) {
        double ms = DialogRun(state, &window);
        if (ms < 0 || !desktopSim.WaitForLogLines("indicator on", i + 1)) {
            std::fprintf(stderr, "bench_program_dialog: the dialog's run %d failed\n", i + 1);
            return 0;
        }
        dialog.push_back(ms);
        unpainted.push_back(UnpaintedRun(state));
        bool ok = false;
        double cliMs = CliRun(cliSim.LinkPath(), map, ok);
        if (!ok) return 0;
        cli.push_back(cliMs);
        bringUp.push_back(CliBringUp(cliSim.LinkPath()));
    }
    window.close();

    double dialogMs = Median(dialog);
    double cliMs = Median(cli);
    double bringUpMs = Median(bringUp);
    std::printf("Program + Verify, KT5530A (884 fuses), paced ktprog-sim at 57600 baud, %d runs:\n",
                runs);
    std::printf("  Program dialog, Run            %8.1f ms (median)\n", dialogMs);
    std::printf("  the same, painting nothing     %8.1f ms (median)\n", Median(unpainted));
    std::printf("  ktprog-cli program             %8.1f ms (median, whole command)\n", cliMs);
    std::printf("  ktprog-cli ident (bring-up)    %8.1f ms (median)\n", bringUpMs);
    // Like with like: the dialog's run is the transfer alone (the desktop program brought the link
    // up at start-up), so it is held against the command's time without its bring-up.
    if (cliMs > bringUpMs)
        std::printf("  ratio dialog / (cli - bring-up) %7.3f   (goal: at most 1.05)\n",
                    dialogMs / (cliMs - bringUpMs));
    std::printf("  ratio dialog / whole cli        %7.3f   (the command brings the link up too)\n",
                dialogMs / cliMs);
    std::printf("  ratio dialog / painting nothing %7.3f\n", dialogMs / Median(unpainted));
    return 0;
}
