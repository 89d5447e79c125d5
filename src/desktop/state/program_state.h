// What the desktop program holds between its windows, for the whole run: the program's paths and
// settings files, the ports and the link settings, the device selection, the session with the
// programmer, the working fuse map and what its file was refused for, the file chosen last, where
// the fuse editor was left, the steps the Program and Auto dialogs run, and the last failed
// comparison of a chip with the map. `main` owns the one instance and hands it to the windows that
// need it; the windows tell each other of a change through its signals.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "desktop/state/beeper.h"
#include "link/serial_port.h"
#include "operations/chip_differences.h"
#include "operations/steps.h"
#include "settings/settings.h"

// Where the fuse editor stood when it was last left with Exit: the next opening starts there.
struct EditorPosition {
    int32_t topRow = 0;   // the row on the first line
    int caretRow = 0;     // the caret's line
    int caretColumn = 0;  // the caret's column, counted from the first column shown
};

// The last failed comparison of a chip with the map (a blank check, a verify, a chip read back
// after its program transfer broke off): listed by the Details box and marked in the fuse editor
// until the map, the type or the chip changes.
struct Comparison {
    bool againstBlank = false;
    std::vector<FuseDifference> differences;
    std::vector<uint16_t> scrapFuses;  // programmed on the chip, intact in the map
};

// The steps a multi-step dialog runs, as bits: Program 1, Verify 2 (Program dialog); Blank 1,
// Program 2, Verify 4 (Auto dialog).
struct StepSets {
    int program = 3;
    int automatic = 15;
};

class ProgramState : public QObject {
    Q_OBJECT

  public:
    // Where start-up takes the fuse map's buffers from (a test gives memory that runs out), the
    // program's own path (empty: the running program's) and a file to load once started.
    explicit ProgramState(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~ProgramState() override;

    std::pmr::memory_resource* memory;
    std::string modulePath;
    std::string startFile;

    ProgramPaths paths;
    SettingsFiles settingsFiles;
    PortDevices portDevices;  // what COM1..COM4 stand for
    PortTable ports;
    LinkSettings linkSettings;
    Selection selection;
    SerialLink link;
    // The port the settings keep: the one they named at start-up (a port absent then gives way to
    // another for the run but stays the user's) until the user chooses another port in Setup.
    int16_t keptPort = 1;
    // Why the kept port could not be used at start-up while another stands in for it, as the link
    // says it; empty otherwise.
    std::string keptPortTrouble;

    FuseMap map;
    // What the file the map was loaded from is refused for on its way to a chip (one sentence
    // each), until the map is replaced as a whole; Program asks before such a map goes to a chip.
    std::vector<std::string> mapRefusals;
    QString fileName;  // the path chosen last, proposed at the next Load or Save

    EditorPosition editorPosition;
    StepSets stepSets;
    Comparison comparison;
    Beeper beeper;

    // ---- Changes the windows follow
    // Computes the map's checksum (which forces the type's fixed fuses) and shows it.
    void UpdateChecksum();
    // The map changed under the windows that show it (typed, filled, read, loaded).
    void MapChanged();
    // Another device type is in force: the map is blank in its geometry.
    void SelectDeviceType(int16_t manufacturer, int16_t type);
    // The port or the rate in force changed.
    void LinkChanged();
    void KeepComparison(Comparison comparison);
    void ForgetComparison();
    void ForgetMapRefusals() { mapRefusals.clear(); }

    // Reads what COM1..COM4 stand for afresh: the environment over the user's bindings (whose bad
    // lines are reported on the standard error) over the standard devices.
    void LoadPortDevices();
    // Which device a port stands for and where it was named: "COM2: /dev/ttyS1".
    std::string PortDeviceText(int16_t portIndex) const;
    // "COM2": the port in force as messages name it.
    std::string PortName() const;
    // "COM2 (/dev/ttyS1)": with the device it stands for.
    std::string PortWithDevice(int16_t portIndex) const;
    // The port in force stands in for the one the settings keep; why that one could not be used
    // is keptPortTrouble.
    bool StandsIn() const { return keptPort != linkSettings.portIndex; }

  signals:
    void checksumChanged();
    void mapChanged();
    void deviceChanged();
    void linkChanged();
    void comparisonChanged();
};
