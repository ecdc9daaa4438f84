// The window's controls as data, and the few rules that every control of a kind follows.
#pragma once

#include <QStringList>

#include <array>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QString;
class QWidget;

enum class ControlKind { Label, Button, Panel, Edit, Memo, ComboBox };

inline constexpr int NoTabStop = -1;

// Positions and sizes are pixels of the window font at 96 dpi, relative to the
// parent; the tab order counts within the parent.
struct ControlDefinition {
    const char* name;
    ControlKind kind;
    const char* parent; // nullptr: the window itself
    int left;
    int top;
    int width;
    int height;
    int tabOrder;
    const char* initialText; // UTF-8; empty for a panel
};

extern const std::array<ControlDefinition, 26> ControlDefinitions;

// What assistive technology says of a control: its accessible name (nullptr: its
// visible text) and a description that names its channel. UTF-8.
struct AccessibleText {
    std::string_view control;
    const char* name;
    const char* description;
};

extern const std::array<AccessibleText, 26> AccessibleTexts;

// The accessible texts of the control of that name, or nullptr.
const AccessibleText* accessibleTextOf(std::string_view control);

// Multiplies a length by the window font's text height over its height at 96 dpi.
struct Scale {
    int numerator = 1;
    int denominator = 1;
    int operator()(int length) const { return (length * numerator + denominator / 2) / denominator; }
};

// Builds one control, sized and placed by the scale; a combo box gets `items`.
QWidget* createControl(const ControlDefinition& definition, QWidget* parent, Scale scale, const QStringList& items);

// Focusable controls in tab order: by the parent's tab slot, then by their own.
std::vector<std::string_view> tabOrderNames();

// A label's width follows its text.
void setLabelText(QLabel* label, const QString& text);

// Adds the line below everything the memo holds, ending it with a line break.
// Works at the end of the document, so its cost does not grow with the text.
void appendReceivedLine(QPlainTextEdit* memo, const QString& line);
