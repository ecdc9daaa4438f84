// The start-up benchmark's yardstick: the program's 26 controls, at their places and with
// their texts, built as plainly as Qt builds them, in a window of the program's size. No
// icon, translations, session watch, accessible texts, fonts asked for or screen fit: what
// the program costs beyond it is what it does beyond showing its controls.
#include "controls.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <variant>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("TQX-R27 Test QV"));
    window.setGeometry(248, 156, 1010, 500);
    std::array<ChannelWidgets, 2> channels{};
    for (const ControlDefinition& definition : ControlDefinitions) {
        ChannelWidgets& channel = channels[static_cast<std::size_t>(definition.channel - 1)];
        QWidget* parent = definition.inside ? channel.*definition.inside : &window;
        const QString text = QString::fromUtf8(definition.initialText);
        QWidget* control = nullptr;
        switch (definition.kind()) {
        case ControlKind::Label:
            control = new QLabel(text, parent);
            break;
        case ControlKind::Button:
            control = new QPushButton(text, parent);
            break;
        case ControlKind::Panel: {
            auto* panel = new QFrame(parent);
            panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            channel.*std::get<Slot<QFrame>>(definition.slot) = panel;
            control = panel;
            break;
        }
        case ControlKind::Edit:
            control = new QLineEdit(text, parent);
            break;
        case ControlKind::Memo:
            control = new QPlainTextEdit(text, parent);
            break;
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setEditText(text);
            control = combo;
            break;
        }
        }
        control->setGeometry(definition.geometry);
    }
    window.show();
    return application.exec();
}
