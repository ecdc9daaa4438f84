// The window's controls as one table, one row for everything about a control, and one
// function for each kind of control that builds it from its row.
#pragma once

#include <QRect>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <variant>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QString;
class QWidget;
class TForm1;

enum class ControlKind { Label, Button, Panel, Edit, Memo, ComboBox };

inline constexpr int NoTabStop = -1;

// One channel's controls, as the window keeps them while it builds them. Only pointers:
// the table's checks count them.
struct ChannelWidgets {
    QComboBox* hostBox = nullptr;
    QComboBox* portBox = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* disconnectButton = nullptr;
    QLabel* ipLabel = nullptr;
    QLabel* portLabel = nullptr;
    QLabel* stateLabel = nullptr;
    QFrame* sendPanel = nullptr;
    QLineEdit* sendBox = nullptr;
    QPushButton* sendButton = nullptr;
    QFrame* receptionPanel = nullptr;
    QPlainTextEdit* receptionArea = nullptr;
    QPushButton* receiveButton = nullptr;
};

// Where the window keeps a control of that type in each channel.
template <typename Control>
using Slot = Control* ChannelWidgets::*;

// A control's role in its channel, whose type is the control's kind. The alternatives follow
// the order of ControlKind.
using ControlSlot =
    std::variant<Slot<QLabel>, Slot<QPushButton>, Slot<QFrame>, Slot<QLineEdit>, Slot<QPlainTextEdit>, Slot<QComboBox>>;

// Positions and sizes are pixels of the window font at 96 dpi, relative to the control it is
// inside; the tab order counts within that control. Texts are UTF-8.
struct ControlDefinition {
    const char* name;
    int channel; // 1 on the left, 2 on the right
    ControlSlot slot;
    Slot<QFrame> inside; // the channel's panel around it; nullptr: the window
    QRect geometry;
    int tabOrder;
    const char* initialText; // empty for a panel
    const char* accessibleName; // nullptr: its visible text
    const char* accessibleDescription; // says the channel first
    std::span<const std::string_view> presets; // a combo box's items
    void (TForm1::*onClick)(); // a button's handler

    constexpr ControlKind kind() const { return static_cast<ControlKind>(slot.index()); }
};

extern const std::array<ControlDefinition, 26> ControlDefinitions;

// The rows of the controls that take the focus, in the order Tab visits them: by the tab
// slot on the window (a panel's, for the control inside it), then by their own.
extern const std::array<std::size_t, 16> TabOrder;

// Multiplies a length by the window font's text height over its height at 96 dpi.
struct Scale {
    int numerator = 1;
    int denominator = 1;
    int operator()(int length) const { return (length * numerator + denominator / 2) / denominator; }
    QRect operator()(const QRect& rect) const
    {
        return {(*this)(rect.left()), (*this)(rect.top()), (*this)(rect.width()), (*this)(rect.height())};
    }
};

// One function per kind: each builds the row's control inside `parent`, named, placed and
// described for assistive technology.
QLabel* createLabel(const ControlDefinition& definition, QWidget* parent, Scale scale);
QPushButton* createButton(const ControlDefinition& definition, QWidget* parent, Scale scale);
QFrame* createPanel(const ControlDefinition& definition, QWidget* parent, Scale scale);
QLineEdit* createEdit(const ControlDefinition& definition, QWidget* parent, Scale scale);
QPlainTextEdit* createMemo(const ControlDefinition& definition, QWidget* parent, Scale scale);
QComboBox* createComboBox(const ControlDefinition& definition, QWidget* parent, Scale scale);

// A label's width follows its text.
void setLabelText(QLabel* label, const QString& text);

// Adds the line below everything the memo holds, ending it with a line break. The line holds
// no line break of its own (receivedLineText shows a CR as its symbol). Works at the end of
// the document, so its cost does not grow with the text.
void appendReceivedLine(QPlainTextEdit* memo, const QString& line);
