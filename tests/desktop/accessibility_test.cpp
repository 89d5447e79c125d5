// Every window of the program as a screen reader and a keyboard user meet it, and as it is laid
// out (this program runs once more at 200 % scale): every control has an accessible name, every
// control a user acts on takes the keyboard's focus, and no text is cut off by its control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <memory>

#include "desktop/editor/editor_window.h"
#include "desktop/operation_dialogs/details_dialog.h"
#include "desktop/operation_dialogs/operation_dialog.h"
#include "desktop/setup_dialogs/about_box.h"
#include "desktop/setup_dialogs/device_dialog.h"
#include "desktop/setup_dialogs/port_dialog.h"
#include "desktop_fixture.h"

namespace {

class AccessibilityTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWithoutProgrammer());
        state->KeepComparison({false, {{100, {4, 12}, 1, 0}}, {100}});
    }

    // Each window of the program, shown, with a name for the failure messages.
    std::vector<std::pair<std::string, std::unique_ptr<QWidget>>> Windows() {
        std::vector<std::pair<std::string, std::unique_ptr<QWidget>>> windows;
        for (Operation operation : {Operation::Read, Operation::Blank, Operation::Program,
                                    Operation::Verify, Operation::Auto})
            windows.emplace_back(PlanOf(operation).title, std::make_unique<OperationDialog>(
                                                              *state, operation, window.get()));
        windows.emplace_back("Device", std::make_unique<DeviceDialog>(*state, window.get()));
        windows.emplace_back("Setup", std::make_unique<PortDialog>(*state, window.get()));
        windows.emplace_back("About", std::make_unique<AboutBox>(*state, window.get()));
        windows.emplace_back("Editor", std::make_unique<EditorWindow>(*state, window.get()));
        windows.emplace_back("Fill", std::make_unique<FillDialog>(*state, window.get()));
        windows.emplace_back("Details",
                             std::make_unique<DetailsDialog>(state->comparison, window.get()));
        for (auto& [name, shown] : windows) {
            shown->setAttribute(Qt::WA_DeleteOnClose, false);
            shown->show();
        }
        QApplication::processEvents();
        return windows;
    }

    template <class Check>
    void ForEveryWindow(Check check) {
        check("Main window", window.get());
        for (auto& [name, shown] : Windows()) check(name, shown.get());
    }
};

// What a control is for, as a screen reader says it.
std::string AccessibleName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).toStdString() : "";
}

bool IsControl(QWidget* widget) {
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractScrollArea*>(widget) || qobject_cast<QGroupBox*>(widget) ||
           (qobject_cast<QLabel*>(widget) && !widget->objectName().isEmpty());
}

TEST_F(AccessibilityTest, EveryControlHasANameAndTakesTheKeyboard) {
    ForEveryWindow([](const std::string& name, QWidget* shown) {
        SCOPED_TRACE(name);
        for (QWidget* widget : shown->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(shown) || !IsControl(widget)) continue;
            if (widget->inherits("QScrollBar")) continue;
            EXPECT_FALSE(AccessibleName(widget).empty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
            // Of a group of radio buttons the checked one takes the Tab key, the arrows the rest.
            const bool acts =
                (qobject_cast<QAbstractButton*>(widget) && !widget->inherits("QRadioButton")) ||
                qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractScrollArea*>(widget);
            if (acts) {
                EXPECT_TRUE(widget->focusPolicy() & Qt::TabFocus)
                    << widget->objectName().toStdString();
            }
        }
    });
}

// Every text shown fits its control: a label as wide as its text (or wrapping it), a button as
// large as it asks to be.
TEST_F(AccessibilityTest, LayoutKeepsEveryTextWhole) {
    ForEveryWindow([](const std::string& name, QWidget* shown) {
        SCOPED_TRACE(name);
        for (QWidget* widget : shown->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(shown)) continue;
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
                for (const QString& line : label->text().split('\n'))
                    EXPECT_GE(label->contentsRect().width(),
                              label->fontMetrics().horizontalAdvance(line))
                        << label->objectName().toStdString() << " \"" << line.toStdString() << "\"";
                EXPECT_GE(label->height(), label->fontMetrics().height())
                    << label->objectName().toStdString();
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                EXPECT_GE(button->width(), button->minimumSizeHint().width())
                    << button->text().toStdString();
                EXPECT_GE(button->height(), button->minimumSizeHint().height())
                    << button->text().toStdString();
            }
        }
    });
}

// The longest values the fields get fit as well: the longest type name, a five-digit rate, a
// port number with its address, the longest outcome texts.
TEST_F(AccessibilityTest, LayoutFitsTheLongestValues) {
    state->SelectDeviceType(0, 4);  // "KT5540F14 (14 PIN)"
    state->linkSettings.activeBaudRate = 57600;
    state->LinkChanged();
    QApplication::processEvents();
    for (const char* field : {"type", "rate", "port", "checksum"}) {
        auto* label = Child<QLabel>(window.get(), field);
        EXPECT_GE(label->contentsRect().width(),
                  label->fontMetrics().horizontalAdvance(label->text()))
            << field;
    }
    OperationDialog blank(*state, Operation::Blank, window.get());
    blank.show();
    QApplication::processEvents();
    auto* message = Child<QLabel>(&blank, "message");
    for (const char* text : {"Blank checking now...", "Blank OK !                   "})
        EXPECT_GE(message->contentsRect().width(), message->fontMetrics().horizontalAdvance(text))
            << text;
    OperationDialog automatic(*state, Operation::Auto, window.get());
    automatic.show();
    QApplication::processEvents();
    auto* line = Child<QLabel>(&automatic, "statusLine0");
    EXPECT_GE(line->contentsRect().width(),
              line->fontMetrics().horizontalAdvance("Blank check error !"));
}

}  // namespace
