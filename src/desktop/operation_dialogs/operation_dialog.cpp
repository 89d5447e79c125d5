#include "desktop/operation_dialogs/operation_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <string>

#include "desktop/operation_dialogs/details_dialog.h"
#include "desktop/operation_dialogs/readout_label.h"
#include "desktop/operation_dialogs/screen_saver_hold.h"
#include "desktop/state/program_state.h"
#include "link/port_diagnosis.h"
#include "link/protocol.h"
#include "operations/counter_field.h"
#include "operations/outcome_texts.h"

namespace {

const QColor NAVY(0, 0, 128);
const QColor TEAL(0, 128, 128);
const QColor MAROON(128, 0, 0);

constexpr int KEY_POLL_MS = 300;
constexpr int SIGNAL_PAUSE_MS = 500;
constexpr int FAILURE_BEEPS = 3;

// The blanks each run starts its fields with, painting over what the last run left.
constexpr int COUNTER_BLANKS = 24;        // the Counter field of the one-step dialogs
constexpr int STEPS_COUNTER_BLANKS = 29;  // the Counter field of the Program and Auto dialogs
constexpr int STATUS_LINE_BLANKS = 20;    // each line of the status box

const char* const READ_QUESTION =
    "Do you want to replace the existing JEDEC file with the JEDEC file data from the part ?";
const char* const READ_QUESTION_CAPTION = "Status";
const char* const PROGRAM_QUESTION = "Program the chip all the same?";
const char* const PROGRAM_QUESTION_CAPTION = "Warning";

QString Blanks(int count) {
    return QString(count, QLatin1Char(' '));
}

constexpr StepChoice programChoices[] = {{"Program", 1, StepKind::Program},
                                         {"Verify", 2, StepKind::Verify}};
constexpr StepChoice autoChoices[] = {{"Blank", 1, StepKind::Blank},
                                      {"Program", 2, StepKind::Program},
                                      {"Verify", 4, StepKind::Verify}};

constexpr OperationPlan plans[] = {
    {Operation::Read, "Read Device", StepKind::Read, {}, nullptr, 0, true},
    {Operation::Blank, "Blank check Device", StepKind::Blank, {}, nullptr, 0, false},
    {Operation::Program, "Program Device", StepKind::Program, programChoices, &StepSets::program, 4,
     false},
    {Operation::Verify, "Verify Device", StepKind::Verify, {}, nullptr, 0, false},
    {Operation::Auto, "AUTO (B/P/V)", StepKind::Blank, autoChoices, &StepSets::automatic, 8, false},
};

// Copies the map's buffers and what describes them: the run works on a map of its own, so that
// the windows may show the program's map meanwhile.
void CopyMap(const FuseMap& from, FuseMap& to) {
    std::copy(from.FuseBuffer.begin(), from.FuseBuffer.end(), to.FuseBuffer.begin());
    std::copy(from.ReadBackBuffer.begin(), from.ReadBackBuffer.end(), to.ReadBackBuffer.begin());
    to.fuseGeometry = from.fuseGeometry;
    to.checksum = from.checksum;
    to.type = from.type;
}

}  // namespace

const OperationPlan& PlanOf(Operation operation) {
    for (const OperationPlan& plan : plans)
        if (plan.operation == operation) return plan;
    return plans[0];
}

// The run's face on the worker thread: each thing it shows is handed to the dialog, in order.
class PostedSteps : public StepObserver, public CounterField {
  public:
    explicit PostedSteps(OperationDialog* dialog) : dialog_(dialog) {}
    CounterField& StepStarting(StepKind kind, size_t, size_t) override {
        QMetaObject::invokeMethod(
            dialog_, [d = dialog_, kind] { d->StepStarting(kind); }, Qt::QueuedConnection);
        return *this;
    }
    void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) override {
        QMetaObject::invokeMethod(
            dialog_,
            [d = dialog_, kind, ok = outcome.Ok(), lastStep] { d->StepEnded(kind, ok, lastStep); },
            Qt::QueuedConnection);
    }
    void Paint(const char* text, int length) override {
        QMetaObject::invokeMethod(
            dialog_,
            [d = dialog_, shown = QString::fromLatin1(text, length)] { d->PaintCounter(shown); },
            Qt::QueuedConnection);
    }

  private:
    OperationDialog* dialog_;
};

OperationDialog::OperationDialog(ProgramState& state, Operation operation, QWidget* parent)
    : QDialog(parent),
      state_(state),
      plan_(PlanOf(operation)),
      screenSaver_(std::make_unique<ScreenSaverHold>()),
      observer_(std::make_unique<PostedSteps>(this)),
      counterPen_(NAVY),
      statusPen_(TEAL) {
    setWindowTitle(plan_.title);
    setObjectName("operationDialog");
    if (plan_.MultiStep())
        BuildSteps();
    else
        BuildOneStep();
    AllocateBuffers(runMap_);
    keyPoll_ = new QTimer(this);
    keyPoll_->setInterval(KEY_POLL_MS);
    connect(keyPoll_, &QTimer::timeout, this, &OperationDialog::PollKey);
    keyPoll_->start();
}

OperationDialog::~OperationDialog() {
    if (worker_) worker_->wait();
}

// ---- The controls

namespace {

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(text));
    return button;
}

QLabel* Caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A field wide enough for `chars` of its font.
void FitChars(QWidget* field, int chars) {
    field->setMinimumWidth(
        field->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))));
}

}  // namespace

// Run and Close below the Counter and Message fields.
void OperationDialog::BuildOneStep() {
    auto* grid = new QGridLayout;
    QLabel* counterCaption = Caption("Counter :", this);
    counter_ = new ReadoutLabel("Counter", this);
    counter_->setObjectName("counter");
    counterCaption->setBuddy(counter_);
    FitChars(counter_, 8);
    QLabel* messageCaption = Caption("Message :", this);
    message_ = new ReadoutLabel("Message", this);
    message_->setObjectName("message");
    messageCaption->setBuddy(message_);
    FitChars(message_, 22);
    grid->addWidget(counterCaption, 0, 0);
    grid->addWidget(counter_, 0, 1);
    grid->addWidget(messageCaption, 1, 0);
    grid->addWidget(message_, 1, 1);

    run_ = Button("Run", "run", this);
    close_ = Button("Close", "close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run_);
    buttons->addStretch();
    buttons->addWidget(close_);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(BuildExplanation());
    close_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &OperationDialog::Run);
    connect(close_, &QPushButton::clicked, this, &OperationDialog::reject);
}

// The Counter field above, the step boxes on the left, the status box in its frame on the right,
// Run and Close below. The status box's lines are in the fixed font, one line height (the font's
// height and one pixel) apart.
void OperationDialog::BuildSteps() {
    auto* grid = new QGridLayout;
    QLabel* counterCaption = Caption("Counter :", this);
    counter_ = new ReadoutLabel("Counter", this);
    counter_->setObjectName("counter");
    counterCaption->setBuddy(counter_);
    FitChars(counter_, 8);
    grid->addWidget(counterCaption, 0, 0);
    grid->addWidget(counter_, 0, 1);

    auto* boxes = new QVBoxLayout;
    const int set = StepSet();
    for (const StepChoice& choice : plan_.choices) {
        auto* box = new QCheckBox(QString::fromLatin1(choice.text), this);
        box->setObjectName(QString::fromLatin1(choice.text).toLower() + "Step");
        box->setAccessibleName(QString::fromLatin1(choice.text));
        box->setChecked((set & choice.bit) != 0);
        boxes->addWidget(box);
        stepBoxes_.push_back(box);
    }
    boxes->addStretch();
    grid->addLayout(boxes, 1, 0);

    auto* frame = new QFrame(this);
    frame->setObjectName("statusBox");
    frame->setFrameShape(QFrame::Box);
    frame->setAccessibleName("Status");
    auto* lines = new QVBoxLayout(frame);
    lines->setSpacing(0);
    lines->setContentsMargins(2, 2, 2, 2);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const int lineHeight = QFontMetrics(fixed).height() + 1;
    for (int i = 0; i < plan_.statusLines; ++i) {
        auto* line = new ReadoutLabel("Status line " + QString::number(i + 1), frame);
        line->setObjectName("statusLine" + QString::number(i));
        line->setFont(fixed);
        line->setFixedHeight(lineHeight);
        FitChars(line, STATUS_LINE_BLANKS);
        lines->addWidget(line);
        statusLines_.push_back(line);
    }
    grid->addWidget(frame, 1, 1);

    run_ = Button("Run", "run", this);
    close_ = Button("Close", "close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(run_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(BuildExplanation());
    close_->setDefault(true);
    connect(run_, &QPushButton::clicked, this, &OperationDialog::Run);
    connect(close_, &QPushButton::clicked, this, &OperationDialog::reject);
}

// Below the controls: why the last run failed, and the Details button behind it.
QWidget* OperationDialog::BuildExplanation() {
    auto* area = new QWidget(this);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    explanation_ = new QLabel(area);
    explanation_->setObjectName("explanation");
    explanation_->setAccessibleName("Why the run failed");
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explanation_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    explanation_->setMinimumWidth(explanation_->fontMetrics().horizontalAdvance(QString(56, 'x')));
    details_ = Button("&Details", "details", area);
    details_->setAccessibleName("Details");
    details_->setEnabled(false);
    details_->setAutoDefault(false);
    row->addWidget(explanation_, 1);
    row->addWidget(details_, 0, Qt::AlignTop);
    connect(details_, &QPushButton::clicked, this, &OperationDialog::ShowDetails);
    return area;
}

int& OperationDialog::StepSet() {
    return state_.stepSets.*plan_.stepSet;
}

// ---- The key Y

void OperationDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Y &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        yPressed_ = true;
        if (!event->isAutoRepeat()) yDown_ = true;
        return;
    }
    QDialog::keyPressEvent(event);
}

void OperationDialog::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Y && !event->isAutoRepeat()) yDown_ = false;
    QDialog::keyReleaseEvent(event);
}

// A Y down now, or pressed since the last look, runs the dialog's operation; one pressed while a
// run is under way is looked at once it is over.
void OperationDialog::PollKey() {
    if (busy_) return;
    const bool seen = yDown_ || yPressed_;
    yPressed_ = false;
    if (seen) Run();
}

// ---- Close

void OperationDialog::reject() {
    if (busy_) return;
    SetPassIndicator(state_.link, false);
    keyPoll_->stop();
    QDialog::reject();
}

// ---- A run

// A map whose file would be refused on its way to a chip (a file cut short, a C field that
// disagrees, ...) goes to one only when the user says so once more, at every run: the desktop's
// form of --force. No sends nothing at all.
bool OperationDialog::MayProgramMap() {
    if (state_.mapRefusals.empty()) return true;
    std::string text;
    for (const std::string& refusal : state_.mapRefusals) text += refusal + ". ";
    QMessageBox box(QMessageBox::Warning, PROGRAM_QUESTION_CAPTION,
                    QString::fromStdString(text + PROGRAM_QUESTION),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void OperationDialog::Run() {
    if (busy_) return;
    busy_ = true;  // a question of the run is up, or the run itself: the key Y starts nothing
    StepPlan plan;
    if (plan_.asksBeforeRun) {
        QMessageBox box(QMessageBox::Question, READ_QUESTION_CAPTION, READ_QUESTION,
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        if (box.exec() != QMessageBox::Ok) {
            busy_ = false;
            reject();
            return;
        }
    }
    if (plan_.MultiStep()) {
        int& set = StepSet();
        set = 0;
        for (size_t i = 0; i < plan_.choices.size(); ++i)
            if (stepBoxes_[i]->isChecked()) set |= plan_.choices[i].bit;
        bool programs = false;
        for (const StepChoice& choice : plan_.choices)
            if (set & choice.bit) {
                plan.steps.push_back(choice.kind);
                programs = programs || choice.kind == StepKind::Program;
            }
        // The Auto dialog's blank check measures the chip against the map it is to take.
        plan.judgeBlankAgainstMap = true;
        if (programs && !MayProgramMap()) {
            busy_ = false;
            return;
        }
    } else {
        plan.steps = {plan_.step};
    }
    StartRun(plan);
}

void OperationDialog::StartRun(const StepPlan& plan) {
    counterPen_ = NAVY;
    statusPen_ = plan_.MultiStep() ? TEAL : NAVY;
    if (plan_.MultiStep()) {
        for (ReadoutLabel* line : statusLines_) line->Show(Blanks(STATUS_LINE_BLANKS), statusPen_);
        counter_->Show(Blanks(STEPS_COUNTER_BLANKS), counterPen_);
    } else {
        counter_->Show(Blanks(COUNTER_BLANKS), counterPen_);
        message_->Show(QString::fromLatin1(TextsOf(plan_.step, false).running), statusPen_);
    }
    line_ = 0;
    explanation_->clear();
    explanation_->setMinimumHeight(0);
    details_->setEnabled(false);
    state_.ForgetComparison();  // the chip may have changed
    for (QWidget* control : {static_cast<QWidget*>(run_), static_cast<QWidget*>(close_)})
        control->setEnabled(false);
    for (QCheckBox* box : stepBoxes_) box->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    if (!runMap_.FuseBuffer) AllocateBuffers(runMap_);
    CopyMap(state_.map, runMap_);
    worker_ = QThread::create(
        [this, plan] { result_ = RunSteps(state_.link, runMap_, plan, *observer_); });
    connect(worker_, &QThread::finished, this, &OperationDialog::RunEnded);
    worker_->start();
}

void OperationDialog::StepStarting(StepKind kind) {
    if (!plan_.MultiStep() || line_ >= static_cast<int>(statusLines_.size())) return;
    statusLines_[static_cast<size_t>(line_++)]->Show(
        QString::fromLatin1(TextsOf(kind, true).running), statusPen_);
}

// How a step ended: its line (a failure in maroon, and both fields maroon for the rest of the
// run); the success signal's beep after the last step.
void OperationDialog::StepEnded(StepKind kind, bool ok, bool lastStep) {
    const StepTexts texts = TextsOf(kind, plan_.MultiStep());
    if (!ok) {
        statusPen_ = MAROON;
        counterPen_ = MAROON;
    }
    const QString text = QString::fromLatin1(ok ? texts.success : texts.failure);
    if (plan_.MultiStep()) {
        if (line_ < static_cast<int>(statusLines_.size()))
            statusLines_[static_cast<size_t>(line_++)]->Show(text, statusPen_);
    } else {
        message_->Show(text, statusPen_);
    }
    if (ok && lastStep) state_.beeper.Beep(BeepKind::Plain);
}

void OperationDialog::PaintCounter(const QString& text) {
    counter_->Show(text, counterPen_);
}

void OperationDialog::RunEnded() {
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
    // What the run did to the map (a read filled it; a verify read the chip back) is the
    // program's now.
    CopyMap(runMap_, state_.map);
    const StepsResult run = std::move(result_);
    result_ = StepsResult();
    // What the run came to is the core's to say, as it says it to the command line.
    const ChipFate fate = FateOf(run);
    const bool passed = fate.exitClass == ExitClass::Ok;
    if (plan_.operation == Operation::Read) {
        // The map read whole is the chip's: what its file was refused for holds no more. Failed
        // or not, the Checksum panel shows the map as it is now.
        if (passed) state_.ForgetMapRefusals();
        state_.UpdateChecksum();
    }
    state_.MapChanged();
    if (passed) {
        Finish();
        return;
    }
    Explain(run, fate);
    FailureSignal(FAILURE_BEEPS);
}

// Why the run failed, in the words the command line uses: the explanation line, then what to do
// after a failure on the link's side (and, after an unplug, the state of the port now), or why
// the chip is judged as it is.
void OperationDialog::Explain(const StepsResult& run, const ChipFate& fate) {
    QStringList lines;
    lines << QString::fromStdString(ExplanationLine(run, state_.PortName()));
    if (fate.exitClass == ExitClass::LinkFailure) {
        lines << QString::fromStdString(LinkFailureAdvice(run));
        if (run.failure.fault == LinkFault::LineLost) {
            const std::string& path = state_.link.devicePath();
            lines << QString::fromStdString(state_.PortName() + " (" + path +
                                            "): " + PortVerdict(DiagnoseDevice(path)));
        }
    }
    if (const std::string why = VerdictReason(run.judgement); !why.empty())
        lines << QString::fromStdString(why);
    explanation_->setText(lines.join('\n'));
    // The dialog grows to show every line at the width it has.
    explanation_->setMinimumHeight(explanation_->heightForWidth(explanation_->width()));
    adjustSize();
    state_.KeepComparison({run.againstBlank, run.differences, ScrapFuses(run.judgement)});
}

// Three beeps half a second apart; the dialog takes nothing meanwhile.
void OperationDialog::FailureSignal(int beepsLeft) {
    state_.beeper.Beep(BeepKind::Question);
    if (beepsLeft <= 1) {
        Finish();
        return;
    }
    QTimer::singleShot(SIGNAL_PAUSE_MS, this, [this, beepsLeft] { FailureSignal(beepsLeft - 1); });
}

void OperationDialog::Finish() {
    QApplication::restoreOverrideCursor();
    run_->setEnabled(true);
    close_->setEnabled(true);
    for (QCheckBox* box : stepBoxes_) box->setEnabled(true);
    details_->setEnabled(!state_.comparison.differences.empty());
    busy_ = false;
    emit runFinished();
}

void OperationDialog::ShowDetails() {
    DetailsDialog details(state_.comparison, this);
    details.exec();
}
