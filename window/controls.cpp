// The table of the window's controls and how each kind of control is built.
#include "controls.h"

#include "channelpanel.h"
#include "comboboxaccessible.h"
#include "presets.h"
#include "sendbox.h"
#include "tform1.h"

#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

namespace {

using enum ControlKind;
using Widgets = ChannelWidgets;

} // namespace

// What a screen reader says of each control is in its row, in French like the window. Buttons
// and labels are named by their visible text, so only their description is given; the boxes
// show no label, so they are named here.
// clang-format off
constexpr std::array<ControlDefinition, 26> ControlDefinitions = {{
    // name, channel, role, inside, left top width height, tab, initial text,
    //     accessible name, accessible description, presets, handler
    {"Host1", 1, &Widgets::hostBox, nullptr, {24, 16, 337, 21}, 12, "Host1",
        "Hôte, canal 1", "Canal 1 : hôte auquel se connecter, nom ou adresse IPv4", HostPresets, nullptr},
    {"Port1", 1, &Widgets::portBox, nullptr, {384, 16, 89, 21}, 13, "Port1",
        "Port, canal 1", "Canal 1 : port auquel se connecter", PortPresets, nullptr},
    {"Button1", 1, &Widgets::connectButton, nullptr, {24, 48, 81, 25}, 0, "Connecter",
        nullptr, "Canal 1 : ouvre la connexion", {}, &TForm1::Button1Click},
    {"Button2", 1, &Widgets::disconnectButton, nullptr, {144, 48, 75, 25}, 1, "Déconnecter",
        nullptr, "Canal 1 : ferme la connexion", {}, &TForm1::Button2Click},
    {"Label1", 1, &Widgets::ipLabel, nullptr, {24, 88, 16, 13}, NoTabStop, "IP: ",
        nullptr, "Canal 1 : adresse de l’hôte connecté", {}, nullptr},
    {"Label2", 1, &Widgets::portLabel, nullptr, {24, 104, 22, 13}, NoTabStop, "Port:",
        nullptr, "Canal 1 : port de la connexion", {}, nullptr},
    {"Label3", 1, &Widgets::stateLabel, nullptr, {24, 120, 25, 13}, NoTabStop, "Etat :",
        nullptr, "Canal 1 : état de la connexion", {}, nullptr},
    {"Panel1", 1, &Widgets::sendPanel, nullptr, {16, 144, 460, 41}, 2, "",
        "Envoi, canal 1", "Canal 1 : cadre du texte à envoyer", {}, nullptr},
    {"Edit5", 1, &Widgets::sendBox, &Widgets::sendPanel, {8, 8, 440, 21}, 0, "Texte à envoyer",
        "Texte à envoyer, canal 1", "Canal 1 : ligne qu’envoie le bouton Envoyer", {}, nullptr},
    {"Button5", 1, &Widgets::sendButton, nullptr, {16, 192, 75, 25}, 8, "Envoyer",
        nullptr, "Canal 1 : envoie le texte, suivi d’un saut de ligne", {}, &TForm1::Button5Click},
    {"Panel2", 1, &Widgets::receptionPanel, nullptr, {16, 248, 460, 150}, 3, "",
        "Réception, canal 1", "Canal 1 : cadre de la zone de réception", {}, nullptr},
    {"Memo1", 1, &Widgets::receptionArea, &Widgets::receptionPanel, {8, 8, 441, 129}, 0, "Réception\n",
        "Réception, canal 1", "Canal 1 : lignes reçues", {}, nullptr},
    {"Recevoir", 1, &Widgets::receiveButton, nullptr, {16, 408, 75, 25}, 10, "Recevoir",
        nullptr, "Canal 1 : reçoit une ligne dans la zone de réception", {}, &TForm1::RecevoirClick},
    {"Host2", 2, &Widgets::hostBox, nullptr, {528, 16, 345, 21}, 14, "Host2",
        "Hôte, canal 2", "Canal 2 : hôte auquel se connecter, nom ou adresse IPv4", HostPresets, nullptr},
    {"Port2", 2, &Widgets::portBox, nullptr, {896, 16, 89, 21}, 15, "Port2",
        "Port, canal 2", "Canal 2 : port auquel se connecter", PortPresets, nullptr},
    {"Button3", 2, &Widgets::connectButton, nullptr, {528, 56, 81, 25}, 6, "Connecter",
        nullptr, "Canal 2 : ouvre la connexion", {}, &TForm1::Button3Click},
    {"Button4", 2, &Widgets::disconnectButton, nullptr, {648, 56, 75, 25}, 7, "Déconnecter",
        nullptr, "Canal 2 : ferme la connexion", {}, &TForm1::Button4Click},
    {"Label4", 2, &Widgets::ipLabel, nullptr, {528, 88, 10, 13}, NoTabStop, "IP",
        nullptr, "Canal 2 : adresse de l’hôte connecté", {}, nullptr},
    {"Label5", 2, &Widgets::portLabel, nullptr, {528, 104, 22, 13}, NoTabStop, "Port:",
        nullptr, "Canal 2 : port de la connexion", {}, nullptr},
    {"Label6", 2, &Widgets::stateLabel, nullptr, {528, 120, 22, 13}, NoTabStop, "Etat:",
        nullptr, "Canal 2 : état de la connexion", {}, nullptr},
    {"Panel3", 2, &Widgets::sendPanel, nullptr, {528, 144, 460, 41}, 4, "",
        "Envoi, canal 2", "Canal 2 : cadre du texte à envoyer", {}, nullptr},
    {"Edit6", 2, &Widgets::sendBox, &Widgets::sendPanel, {8, 8, 440, 21}, 0, "Texte à envoyer",
        "Texte à envoyer, canal 2", "Canal 2 : ligne qu’envoie le bouton Envoyer", {}, nullptr},
    {"Button6", 2, &Widgets::sendButton, nullptr, {528, 192, 75, 25}, 9, "Envoyer",
        nullptr, "Canal 2 : envoie le texte, suivi d’un saut de ligne", {}, &TForm1::Button6Click},
    {"Panel4", 2, &Widgets::receptionPanel, nullptr, {528, 248, 460, 150}, 5, "",
        "Réception, canal 2", "Canal 2 : cadre de la zone de réception", {}, nullptr},
    {"Memo2", 2, &Widgets::receptionArea, &Widgets::receptionPanel, {8, 8, 440, 130}, 0, "Réception\n",
        "Réception, canal 2", "Canal 2 : lignes reçues", {}, nullptr},
    {"Button7", 2, &Widgets::receiveButton, nullptr, {528, 408, 75, 25}, 11, "Recevoir",
        nullptr, "Canal 2 : reçoit une ligne dans la zone de réception", {}, &TForm1::Button7Click},
}};
// clang-format on

// The table's rules, checked as it compiles.
namespace {

// Each row fills one role of one channel, and the rows fill every role of both.
constexpr bool fillsEveryRoleOnce()
{
    constexpr std::size_t roles = sizeof(ChannelWidgets) / sizeof(void*);
    for (int channel : {1, 2}) {
        std::size_t rows = 0;
        for (const ControlDefinition& row : ControlDefinitions)
            rows += row.channel == channel ? 1 : 0;
        if (rows != roles)
            return false;
    }
    for (std::size_t i = 0; i < ControlDefinitions.size(); ++i) {
        const ControlDefinition& row = ControlDefinitions[i];
        if (row.channel != 1 && row.channel != 2)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            const ControlDefinition& other = ControlDefinitions[j];
            if ((other.channel == row.channel && other.slot == row.slot) || std::string_view(other.name) == row.name)
                return false;
        }
    }
    return true;
}

// The row of the panel a control is inside, or nullptr for the window's own controls.
constexpr const ControlDefinition* panelOf(const ControlDefinition& row)
{
    if (!row.inside)
        return nullptr;
    for (const ControlDefinition& panel : ControlDefinitions) {
        const auto* slot = std::get_if<Slot<QFrame>>(&panel.slot);
        if (panel.channel == row.channel && slot && *slot == row.inside)
            return &panel;
    }
    return nullptr;
}

// A control inside a panel comes after it, so that the panel exists when it is built; a panel
// holds exactly one control and stands on the window itself.
constexpr bool panelsComeFirst()
{
    for (std::size_t i = 0; i < ControlDefinitions.size(); ++i) {
        const ControlDefinition& row = ControlDefinitions[i];
        if (!row.inside)
            continue;
        const ControlDefinition* panel = panelOf(row);
        if (!panel || panel >= &ControlDefinitions[i] || panel->inside)
            return false;
    }
    for (const ControlDefinition& panel : ControlDefinitions) {
        if (panel.kind() != Panel)
            continue;
        int held = 0;
        for (const ControlDefinition& row : ControlDefinitions)
            held += panelOf(row) == &panel ? 1 : 0;
        if (held != 1)
            return false;
    }
    return true;
}

// Buttons, and only they, have a handler; combo boxes, and only they, have presets; labels,
// and only they, take no focus.
constexpr bool kindsHaveTheirParts()
{
    for (const ControlDefinition& row : ControlDefinitions) {
        if ((row.kind() == Button) != (row.onClick != nullptr) || (row.kind() == ComboBox) != !row.presets.empty()
            || (row.kind() == Label) != (row.tabOrder == NoTabStop) || !row.accessibleDescription)
            return false;
    }
    return true;
}

// Where Tab puts a control: the window's slot (its panel's), then its own within the panel.
constexpr std::pair<int, int> tabPath(const ControlDefinition& row)
{
    const ControlDefinition* panel = panelOf(row);
    return panel ? std::pair{panel->tabOrder, row.tabOrder} : std::pair{row.tabOrder, NoTabStop};
}

constexpr bool isTabStop(const ControlDefinition& row) { return row.tabOrder != NoTabStop && row.kind() != Panel; }

constexpr std::array<std::size_t, 16> tabOrderOfTable()
{
    std::array<std::size_t, 16> order{};
    std::size_t stops = 0;
    for (std::size_t i = 0; i < ControlDefinitions.size(); ++i) {
        if (isTabStop(ControlDefinitions[i]) && stops < order.size())
            order[stops++] = i;
    }
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
        return tabPath(ControlDefinitions[a]) < tabPath(ControlDefinitions[b]);
    });
    return order;
}

// No two tab stops share a place in the order, and the order holds every one.
constexpr bool tabOrderIsStrict()
{
    std::size_t stops = 0;
    for (const ControlDefinition& row : ControlDefinitions)
        stops += isTabStop(row) ? 1 : 0;
    const std::array<std::size_t, 16> order = tabOrderOfTable();
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (!(tabPath(ControlDefinitions[order[i - 1]]) < tabPath(ControlDefinitions[order[i]])))
            return false;
    }
    return stops == order.size();
}

template <ControlKind kind, typename Control>
constexpr bool slotOfKind = std::is_same_v<std::variant_alternative_t<std::size_t(kind), ControlSlot>, Slot<Control>>;
static_assert(slotOfKind<Label, QLabel> && slotOfKind<Button, QPushButton> && slotOfKind<Panel, QFrame>
                  && slotOfKind<Edit, QLineEdit> && slotOfKind<Memo, QPlainTextEdit> && slotOfKind<ComboBox, QComboBox>,
              "a slot's type says its control's kind");
static_assert(fillsEveryRoleOnce(), "every role of each channel needs exactly one row, each row its own name");
static_assert(panelsComeFirst(), "a control inside a panel needs that panel of its channel in an earlier row");
static_assert(kindsHaveTheirParts(), "a row lacks what its kind needs, or has what it does not");
static_assert(tabOrderIsStrict(), "two tab stops share a place in the tab order");

} // namespace

constexpr std::array<std::size_t, 16> TabOrder = tabOrderOfTable();

namespace {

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

// Qt's copy and drag turn each no-break space into a space; they take the text as shown, so
// that a received line pasted into a send box is sent as it came.
class CopyingMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        QString text = textCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        auto* mime = new QMimeData;
        mime->setText(text);
        return mime;
    }
};

// Qt cuts a line edit's text at 32767 characters unless told otherwise; a box holds
// all that is typed or pasted into it, and its operation uses all of it.
constexpr int WholeText = std::numeric_limits<int>::max();
// A dropped-down box shows all 7 ports, and 8 of the 12 hosts with a scroll bar.
constexpr int VisiblePresets = 8;

// Named, placed and described for assistive technology, as its row says.
template <typename Control>
Control* placed(Control* control, const ControlDefinition& definition, Scale scale)
{
    control->setObjectName(QString::fromLatin1(definition.name));
    control->setGeometry(scale(definition.geometry));
    if (definition.accessibleName)
        control->setAccessibleName(QString::fromUtf8(definition.accessibleName));
    control->setAccessibleDescription(QString::fromUtf8(definition.accessibleDescription));
    return control;
}

QString initialText(const ControlDefinition& definition) { return QString::fromUtf8(definition.initialText); }

// While the user types, the text is completed to the first preset that begins with it, letter
// case ignored, the completed part selected so that typing goes on over it.
void completeToFirstPreset(QComboBox* combo)
{
    QCompleter* completer = combo->completer();
    completer->setCompletionMode(QCompleter::InlineCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Qt keeps the letters as typed before the completed part; the box shows the preset as it is.
    QLineEdit* edit = combo->lineEdit();
    QObject::connect(completer, qOverload<const QString&>(&QCompleter::highlighted), edit, [edit](const QString& preset) {
        const int typed = edit->cursorPosition();
        if (edit->text() == preset || !preset.startsWith(edit->text().left(typed), Qt::CaseInsensitive))
            return;
        edit->setText(preset);
        edit->setSelection(int(preset.size()), typed - int(preset.size()));
    });
}

} // namespace

QLabel* createLabel(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    auto* label = placed(new QLabel(parent), definition, scale);
    setLabelText(label, initialText(definition));
    return label;
}

QPushButton* createButton(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    return placed(new PushButton(initialText(definition), parent), definition, scale);
}

QFrame* createPanel(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    return placed(new ChannelPanel(parent), definition, scale);
}

// QLineEdit selects its whole text when the keyboard gives it the focus.
QLineEdit* createEdit(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    auto* edit = placed(new SendBox(parent), definition, scale);
    edit->setMaxLength(WholeText);
    edit->setText(initialText(definition));
    return edit;
}

QPlainTextEdit* createMemo(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    auto* memo = placed(new CopyingMemo(parent), definition, scale);
    memo->setTabChangesFocus(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setPlainText(initialText(definition));
    return memo;
}

QComboBox* createComboBox(const ControlDefinition& definition, QWidget* parent, Scale scale)
{
    // Before the first box exists: Qt asks for a box's accessible interface as it builds it.
    nameComboBoxesForAssistiveTechnology();
    auto* combo = placed(new QComboBox(parent), definition, scale);
    combo->setEditable(true);
    combo->lineEdit()->setMaxLength(WholeText);
    // Enter keeps the typed text as it is instead of adding it to the presets.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(VisiblePresets);
    for (std::string_view preset : definition.presets)
        combo->addItem(QString::fromLatin1(preset.data(), static_cast<qsizetype>(preset.size())));
    completeToFirstPreset(combo);
    // The box shows its own name until the user picks or types a host.
    combo->setCurrentIndex(-1);
    combo->setEditText(initialText(definition));
    // The edit inside says what its box says, for a reader that walks into the box.
    if (definition.accessibleName)
        combo->lineEdit()->setAccessibleName(QString::fromUtf8(definition.accessibleName));
    combo->lineEdit()->setAccessibleDescription(QString::fromUtf8(definition.accessibleDescription));
    return combo;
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
