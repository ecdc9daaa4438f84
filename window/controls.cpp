// The table of the window's controls and how each kind of control is built.
#include "controls.h"

#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using enum ControlKind;

// A push button clicks on Enter only as a dialog's default button; ours are
// in no dialog and no button is a default, so Enter clicks the focused one.
class PushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// Qt cuts a line edit's text at 32767 characters unless told otherwise; a box holds
// all that is typed or pasted into it, and its operation uses all of it.
constexpr int WholeText = std::numeric_limits<int>::max();

const ControlDefinition* findDefinition(const char* name)
{
    const auto found = std::find_if(ControlDefinitions.begin(), ControlDefinitions.end(),
                                    [name](const ControlDefinition& d) { return std::strcmp(d.name, name) == 0; });
    return found == ControlDefinitions.end() ? nullptr : &*found;
}

// Tab slots from the window down to the control: a panel's slot comes first.
std::vector<int> tabPath(const ControlDefinition& definition)
{
    std::vector<int> path{definition.tabOrder};
    // Bounded by the table's size, whatever the table holds.
    const ControlDefinition* parent = definition.parent ? findDefinition(definition.parent) : nullptr;
    for (std::size_t depth = 0; parent && depth < ControlDefinitions.size(); ++depth) {
        path.insert(path.begin(), parent->tabOrder);
        parent = parent->parent ? findDefinition(parent->parent) : nullptr;
    }
    return path;
}

} // namespace

// clang-format off
const std::array<ControlDefinition, 26> ControlDefinitions = {{
    // name        kind      parent    left  top  width height tab  initial text
    {"Host1",    ComboBox, nullptr,   24,  16, 337,  21, 12, "Host1"},
    {"Port1",    ComboBox, nullptr,  384,  16,  89,  21, 13, "Port1"},
    {"Button1",  Button,   nullptr,   24,  48,  81,  25,  0, "Connecter"},
    {"Button2",  Button,   nullptr,  144,  48,  75,  25,  1, "Déconnecter"},
    {"Label1",   Label,    nullptr,   24,  88,  16,  13, NoTabStop, "IP: "},
    {"Label2",   Label,    nullptr,   24, 104,  22,  13, NoTabStop, "Port:"},
    {"Label3",   Label,    nullptr,   24, 120,  25,  13, NoTabStop, "Etat :"},
    {"Panel1",   Panel,    nullptr,   16, 144, 460,  41,  2, ""},
    {"Edit5",    Edit,     "Panel1",   8,   8, 440,  21,  0, "Texte à envoyer"},
    {"Button5",  Button,   nullptr,   16, 192,  75,  25,  8, "Envoyer"},
    {"Panel2",   Panel,    nullptr,   16, 248, 460, 150,  3, ""},
    {"Memo1",    Memo,     "Panel2",   8,   8, 441, 129,  0, "Réception\n"},
    {"Recevoir", Button,   nullptr,   16, 408,  75,  25, 10, "Recevoir"},
    {"Host2",    ComboBox, nullptr,  528,  16, 345,  21, 14, "Host2"},
    {"Port2",    ComboBox, nullptr,  896,  16,  89,  21, 15, "Port2"},
    {"Button3",  Button,   nullptr,  528,  56,  81,  25,  6, "Connecter"},
    {"Button4",  Button,   nullptr,  648,  56,  75,  25,  7, "Déconnecter"},
    {"Label4",   Label,    nullptr,  528,  88,  10,  13, NoTabStop, "IP"},
    {"Label5",   Label,    nullptr,  528, 104,  22,  13, NoTabStop, "Port:"},
    {"Label6",   Label,    nullptr,  528, 120,  22,  13, NoTabStop, "Etat:"},
    {"Panel3",   Panel,    nullptr,  528, 144, 460,  41,  4, ""},
    {"Edit6",    Edit,     "Panel3",   8,   8, 440,  21,  0, "Texte à envoyer"},
    {"Button6",  Button,   nullptr,  528, 192,  75,  25,  9, "Envoyer"},
    {"Panel4",   Panel,    nullptr,  528, 248, 460, 150,  5, ""},
    {"Memo2",    Memo,     "Panel4",   8,   8, 440, 130,  0, "Réception\n"},
    {"Button7",  Button,   nullptr,  528, 408,  75,  25, 11, "Recevoir"},
}};
// clang-format on

// What a screen reader says of each control, in French like the window. Buttons and
// labels are named by their visible text, so only their description is given; the boxes
// show no label, so they are named here. Every description says the channel first.
// clang-format off
const std::array<AccessibleText, 26> AccessibleTexts = {{
    // control     name (nullptr: the visible text)  description
    {"Host1",    "Hôte, canal 1",            "Canal 1 : hôte auquel se connecter, nom ou adresse IPv4"},
    {"Port1",    "Port, canal 1",            "Canal 1 : port auquel se connecter"},
    {"Button1",  nullptr,                    "Canal 1 : ouvre la connexion"},
    {"Button2",  nullptr,                    "Canal 1 : ferme la connexion"},
    {"Label1",   nullptr,                    "Canal 1 : adresse de l’hôte connecté"},
    {"Label2",   nullptr,                    "Canal 1 : port de la connexion"},
    {"Label3",   nullptr,                    "Canal 1 : état de la connexion"},
    {"Panel1",   "Envoi, canal 1",           "Canal 1 : cadre du texte à envoyer"},
    {"Edit5",    "Texte à envoyer, canal 1", "Canal 1 : ligne qu’envoie le bouton Envoyer"},
    {"Button5",  nullptr,                    "Canal 1 : envoie le texte, suivi d’un saut de ligne"},
    {"Panel2",   "Réception, canal 1",       "Canal 1 : cadre de la zone de réception"},
    {"Memo1",    "Réception, canal 1",       "Canal 1 : lignes reçues"},
    {"Recevoir", nullptr,                    "Canal 1 : reçoit une ligne dans la zone de réception"},
    {"Host2",    "Hôte, canal 2",            "Canal 2 : hôte auquel se connecter, nom ou adresse IPv4"},
    {"Port2",    "Port, canal 2",            "Canal 2 : port auquel se connecter"},
    {"Button3",  nullptr,                    "Canal 2 : ouvre la connexion"},
    {"Button4",  nullptr,                    "Canal 2 : ferme la connexion"},
    {"Label4",   nullptr,                    "Canal 2 : adresse de l’hôte connecté"},
    {"Label5",   nullptr,                    "Canal 2 : port de la connexion"},
    {"Label6",   nullptr,                    "Canal 2 : état de la connexion"},
    {"Panel3",   "Envoi, canal 2",           "Canal 2 : cadre du texte à envoyer"},
    {"Edit6",    "Texte à envoyer, canal 2", "Canal 2 : ligne qu’envoie le bouton Envoyer"},
    {"Button6",  nullptr,                    "Canal 2 : envoie le texte, suivi d’un saut de ligne"},
    {"Panel4",   "Réception, canal 2",       "Canal 2 : cadre de la zone de réception"},
    {"Memo2",    "Réception, canal 2",       "Canal 2 : lignes reçues"},
    {"Button7",  nullptr,                    "Canal 2 : reçoit une ligne dans la zone de réception"},
}};
// clang-format on

const AccessibleText* accessibleTextOf(std::string_view control)
{
    const auto found = std::find_if(AccessibleTexts.begin(), AccessibleTexts.end(),
                                    [control](const AccessibleText& text) { return text.control == control; });
    return found == AccessibleTexts.end() ? nullptr : &*found;
}

QWidget* createControl(const ControlDefinition& definition, QWidget* parent, Scale scale, const QStringList& items)
{
    const QString text = QString::fromUtf8(definition.initialText);
    QWidget* control = nullptr;
    switch (definition.kind) {
    case Label:
        control = new QLabel(parent);
        break;
    case Button:
        control = new PushButton(text, parent);
        break;
    case Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(1);
        panel->setAutoFillBackground(true);
        control = panel;
        break;
    }
    case Edit: {
        // QLineEdit selects its whole text when the keyboard gives it the focus.
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(WholeText);
        edit->setText(text);
        control = edit;
        break;
    }
    case Memo: {
        auto* memo = new QPlainTextEdit(parent);
        memo->setTabChangesFocus(true);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setPlainText(text);
        control = memo;
        break;
    }
    case ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->lineEdit()->setMaxLength(WholeText);
        // Enter keeps the typed text as it is instead of adding it to the presets.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMaxVisibleItems(8);
        combo->addItems(items);
        QCompleter* completer = combo->completer();
        completer->setCompletionMode(QCompleter::InlineCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        // Qt keeps the letters as typed before the completed part; the box shows the preset as it is.
        QLineEdit* edit = combo->lineEdit();
        QObject::connect(completer, qOverload<const QString&>(&QCompleter::highlighted), edit,
                         [edit](const QString& preset) {
                             const int typed = edit->cursorPosition();
                             if (edit->text() == preset || !preset.startsWith(edit->text().left(typed), Qt::CaseInsensitive))
                                 return;
                             edit->setText(preset);
                             edit->setSelection(int(preset.size()), typed - int(preset.size()));
                         });
        // The box shows its own name until the user picks or types a host.
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
        control = combo;
        break;
    }
    }
    control->setObjectName(QString::fromLatin1(definition.name));
    control->setGeometry(scale(definition.left), scale(definition.top), scale(definition.width),
                         scale(definition.height));
    if (auto* label = qobject_cast<QLabel*>(control))
        setLabelText(label, text);
    if (const AccessibleText* accessible = accessibleTextOf(definition.name)) {
        // On Linux Qt names a combo box by its text; the name reaches the reader through its edit.
        QList<QWidget*> described{control};
        if (auto* combo = qobject_cast<QComboBox*>(control))
            described << combo->lineEdit();
        for (QWidget* widget : described) {
            if (accessible->name)
                widget->setAccessibleName(QString::fromUtf8(accessible->name));
            widget->setAccessibleDescription(QString::fromUtf8(accessible->description));
        }
    }
    return control;
}

std::vector<std::string_view> tabOrderNames()
{
    std::vector<const ControlDefinition*> stops;
    for (const ControlDefinition& definition : ControlDefinitions) {
        // A panel holds the focus for its child.
        if (definition.tabOrder != NoTabStop && definition.kind != Panel)
            stops.push_back(&definition);
    }
    std::stable_sort(stops.begin(), stops.end(), [](const ControlDefinition* a, const ControlDefinition* b) {
        return tabPath(*a) < tabPath(*b);
    });
    std::vector<std::string_view> names;
    for (const ControlDefinition* stop : stops)
        names.push_back(stop->name);
    return names;
}

void setLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->resize(label->sizeHint().width(), label->height());
}

void appendReceivedLine(QPlainTextEdit* memo, const QString& line)
{
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    // The user may have left the last line without its line break.
    if (memo->document()->lastBlock().length() > 1)
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(line + QLatin1Char('\n'));
    // As typing would, the caret moves to the new end and the view follows it.
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
}
