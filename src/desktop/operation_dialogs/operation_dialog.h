// The five operation dialogs: Read, Blank check and Verify (one step each), Program and Auto (the
// steps ticked in their check boxes, kept in the program's step sets for the next opening). One
// class, the step plan as data. Run, or the key Y (looked at every 300 ms), runs the plan on a
// worker thread while the dialog shows the fuse counter and the outcome lines as they come; then
// the success signal (one beep, the programmer's pass indicator on) or the failure signal (three
// beeps half a second apart), and below the controls why a run failed, as the command line says
// it, with the differences behind Details.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "catalogue/fuse_map.h"
#include "operations/chip_fate.h"
#include "operations/steps.h"

class ProgramState;
struct StepSets;
class QCheckBox;
class QLabel;
class QPushButton;
class QThread;
class QTimer;
class ReadoutLabel;
class ScreenSaverHold;
class PostedSteps;

enum class Operation { Read, Blank, Program, Verify, Auto };

// A step a multi-step dialog offers in a check box.
struct StepChoice {
    const char* text;  // the box's text
    int bit;           // in the dialog's step set
    StepKind kind;
};

struct OperationPlan {
    Operation operation;
    const char* title;
    StepKind step;                        // the one step of a one-step dialog
    std::span<const StepChoice> choices;  // a multi-step dialog's; empty for one step
    int StepSets::*stepSet;               // where the program keeps a multi-step dialog's choice
    int statusLines;                      // lines of the status box cleared at each run
    bool asksBeforeRun;                   // Read: may the map be replaced?
    bool MultiStep() const { return !choices.empty(); }
};

const OperationPlan& PlanOf(Operation operation);

class OperationDialog : public QDialog {
    Q_OBJECT

  public:
    OperationDialog(ProgramState& state, Operation operation, QWidget* parent = nullptr);
    ~OperationDialog() override;

    // A run (with its question or its failure signal) is under way.
    bool Busy() const { return busy_; }

  signals:
    // A run ended and its signal has been given.
    void runFinished();

  public slots:
    void Run();
    // Close: the pass indicator off, the dialog ends. Escape and the title bar's close are Close;
    // while a run is under way none of them does anything.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    friend class PostedSteps;
    void BuildOneStep();
    void BuildSteps();
    QWidget* BuildExplanation();
    void PollKey();
    bool MayProgramMap();
    void StartRun(const StepPlan& plan);
    void StepStarting(StepKind kind);
    void StepEnded(StepKind kind, bool ok, bool lastStep);
    void PaintCounter(const QString& text);
    void RunEnded();
    void Explain(const StepsResult& run, const ChipFate& fate);
    void FailureSignal(int beepsLeft);
    void Finish();
    void ShowDetails();
    int& StepSet();

    ProgramState& state_;
    const OperationPlan& plan_;
    std::unique_ptr<ScreenSaverHold> screenSaver_;

    ReadoutLabel* counter_ = nullptr;
    ReadoutLabel* message_ = nullptr;         // one step
    std::vector<ReadoutLabel*> statusLines_;  // several steps
    std::vector<QCheckBox*> stepBoxes_;       // in the order of plan_.choices
    QPushButton* run_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* details_ = nullptr;
    QTimer* keyPoll_ = nullptr;

    // The key Y: down now, or pressed since the last look.
    bool yDown_ = false;
    bool yPressed_ = false;
    bool busy_ = false;

    // The run on its worker: a copy of the map it works on, what it came to.
    QThread* worker_ = nullptr;
    std::unique_ptr<PostedSteps> observer_;
    FuseMap runMap_;
    StepsResult result_;
    int line_ = 0;  // the status box's next line
    // The colours the fields' next texts are shown in.
    QColor counterPen_;
    QColor statusPen_;
};
