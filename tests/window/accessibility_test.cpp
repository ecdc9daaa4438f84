// What assistive technology finds in the real window, read through QAccessible; and Qt's
// own texts following the user's language while the program's stay as they are.
#include "controls.h"
#include "desktopidentity.h"
#include "formdriver.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>
#include <set>
#include <utility>

namespace {

struct Reached {
    QAccessibleInterface* interface;
    QString path;
};

// Every visible interface a screen reader reaches from the window, walking its children.
QList<Reached> reachable(QAccessibleInterface* root)
{
    QList<Reached> found;
    QList<Reached> pending{{root, QStringLiteral("Form1")}};
    // Bounded: the window's controls and their parts are far fewer.
    for (int visited = 0; !pending.isEmpty() && visited < 1000; ++visited) {
        const Reached current = pending.takeFirst();
        if (current.interface->state().invisible)
            continue;
        found << current;
        for (int i = 0; i < current.interface->childCount(); ++i) {
            QAccessibleInterface* child = current.interface->child(i);
            if (!child)
                continue;
            const QString name = child->object() ? child->object()->objectName() : QString();
            pending << Reached{child, current.path + QLatin1Char('/') + (name.isEmpty() ? QString::number(i) : name)};
        }
    }
    return found;
}

// What only lays out others (the scroll area, its viewports, the area of the controls)
// is no control: a reader passes through it and says nothing of it.
bool isControl(QAccessibleInterface* interface)
{
    return interface->role() != QAccessible::Client || interface->state().focusable;
}

QList<Reached> reachableControls(TForm1& form)
{
    QList<Reached> controls;
    for (const Reached& reached : reachable(QAccessible::queryAccessibleInterface(&form))) {
        if (isControl(reached.interface))
            controls << reached;
    }
    return controls;
}

QAccessibleInterface* accessibleOf(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// The widgets that received the focus, in order, while it is installed: where a screen reader
// is told the focus went. (QAccessible tells of it only to an active assistive technology,
// which the offscreen platform never has.)
class FocusWatch : public QObject {
public:
    FocusWatch() { QApplication::instance()->installEventFilter(this); }
    ~FocusWatch() override { QApplication::instance()->removeEventFilter(this); }
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;

    // The accessible interface of the last widget that received the focus, or nullptr.
    QAccessibleInterface* last() const
    {
        return focused_.isEmpty() || !focused_.back() ? nullptr : QAccessible::queryAccessibleInterface(focused_.back());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            focused_.append(watched);
        return false;
    }

private:
    QList<QPointer<QObject>> focused_;
};

QString visibleText(QWidget* control)
{
    if (auto* button = qobject_cast<QPushButton*>(control))
        return button->text();
    return qobject_cast<QLabel*>(control)->text();
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { loadQtTranslations(); }

    void shouldNameEveryReachableControl()
    {
        FormDriver driver;
        const QList<Reached> controls = reachableControls(driver.form());
        // The 26 controls of the table, and the edit inside each of the four combo boxes.
        QCOMPARE(controls.size(), 26 + 4);
        for (const Reached& control : controls)
            QVERIFY2(!control.interface->text(QAccessible::Name).isEmpty(), qPrintable(control.path));
    }

    void shouldTellEveryReachableControlApart()
    {
        FormDriver driver;
        // As when both channels show the same texts: the descriptions still tell them apart.
        driver.type(QStringLiteral("Host1"), QStringLiteral("127.0.0.1"));
        driver.type(QStringLiteral("Host2"), QStringLiteral("127.0.0.1"));
        const auto saidBy = [](QAccessibleInterface* interface) {
            return std::make_pair(interface->text(QAccessible::Name), interface->text(QAccessible::Description));
        };
        std::set<std::pair<QString, QString>> seen;
        for (const Reached& control : reachableControls(driver.form())) {
            const auto said = saidBy(control.interface);
            // Where Qt names a combo box by its accessible name (Windows) rather than by its text,
            // the edit inside says what its box says: one control, told apart from the others.
            auto* combo = control.interface->object() ? qobject_cast<QComboBox*>(control.interface->object()->parent()) : nullptr;
            if (combo && combo->lineEdit() == control.interface->object() && saidBy(accessibleOf(combo)) == said)
                continue;
            QVERIFY2(seen.insert(said).second,
                     qPrintable(control.path + QStringLiteral(": ") + said.first + QStringLiteral(" / ") + said.second));
        }
    }

    void shouldNameButtonsAndLabelsByTheirVisibleText()
    {
        FormDriver driver;
        for (const ControlDefinition& definition : ControlDefinitions) {
            if (definition.kind() != ControlKind::Button && definition.kind() != ControlKind::Label)
                continue;
            QWidget* control = driver.control(QString::fromLatin1(definition.name));
            QCOMPARE(accessibleOf(control)->text(QAccessible::Name), visibleText(control));
            QCOMPARE(accessibleOf(control)->text(QAccessible::Name), QString::fromUtf8(definition.initialText));
        }
        // A label's name follows its text when the channel fills it.
        auto* label = driver.control<QLabel>(QStringLiteral("Label1"));
        setLabelText(label, QStringLiteral("IP: 127.0.0.1"));
        QCOMPARE(accessibleOf(label)->text(QAccessible::Name), QStringLiteral("IP: 127.0.0.1"));
    }

    void shouldDescribeChannelAndAction_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("description");
        QTest::newRow("connect, channel 1") << "Button1" << QStringLiteral("Canal 1 : ouvre la connexion");
        QTest::newRow("connect, channel 2") << "Button3" << QStringLiteral("Canal 2 : ouvre la connexion");
        QTest::newRow("disconnect, channel 1") << "Button2" << QStringLiteral("Canal 1 : ferme la connexion");
        QTest::newRow("disconnect, channel 2") << "Button4" << QStringLiteral("Canal 2 : ferme la connexion");
        QTest::newRow("send, channel 2") << "Button6" << QStringLiteral("Canal 2 : envoie le texte, suivi d’un saut de ligne");
        QTest::newRow("receive, channel 1") << "Recevoir" << QStringLiteral("Canal 1 : reçoit une ligne dans la zone de réception");
        QTest::newRow("receive, channel 2") << "Button7" << QStringLiteral("Canal 2 : reçoit une ligne dans la zone de réception");
        QTest::newRow("state, channel 2") << "Label6" << QStringLiteral("Canal 2 : état de la connexion");
    }

    void shouldDescribeChannelAndAction()
    {
        QFETCH(QString, control);
        QFETCH(QString, description);
        FormDriver driver;
        QCOMPARE(accessibleOf(driver.control(control))->text(QAccessible::Description), description);
    }

    void shouldDescribeEveryControlByItsChannel()
    {
        FormDriver driver;
        for (const ControlDefinition& definition : ControlDefinitions) {
            const QString name = QString::fromLatin1(definition.name);
            // Channel 1 is the left half of the window.
            const int left = driver.control(name)->mapTo(&driver.form(), QPoint()).x();
            const QString channel = left < TForm1::DesignedSize.width() / 2 ? QStringLiteral("1") : QStringLiteral("2");
            QVERIFY2(accessibleOf(driver.control(name))->text(QAccessible::Description)
                         .startsWith(QStringLiteral("Canal %1 : ").arg(channel)),
                     qPrintable(name));
        }
    }

    void shouldNameBoxesByWhatTheyHoldAndTheirChannel_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("Host1") << "Host1" << QStringLiteral("Hôte, canal 1");
        QTest::newRow("Port1") << "Port1" << QStringLiteral("Port, canal 1");
        QTest::newRow("Edit5") << "Edit5" << QStringLiteral("Texte à envoyer, canal 1");
        QTest::newRow("Memo1") << "Memo1" << QStringLiteral("Réception, canal 1");
        QTest::newRow("Host2") << "Host2" << QStringLiteral("Hôte, canal 2");
        QTest::newRow("Port2") << "Port2" << QStringLiteral("Port, canal 2");
        QTest::newRow("Edit6") << "Edit6" << QStringLiteral("Texte à envoyer, canal 2");
        QTest::newRow("Memo2") << "Memo2" << QStringLiteral("Réception, canal 2");
    }

    void shouldNameBoxesByWhatTheyHoldAndTheirChannel()
    {
        QFETCH(QString, box);
        QFETCH(QString, name);
        FormDriver driver;
        QWidget* control = driver.control(box);
        QCOMPARE(control->accessibleName(), name);
        QCOMPARE(accessibleOf(control)->text(QAccessible::Name), name);
        // A reader that walks into a combo box hears the same name from its edit.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            QCOMPARE(accessibleOf(combo->lineEdit())->text(QAccessible::Name), name);
    }

    void shouldAnnounceBoxesByNameWithTheirTextAsValue_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("Host1") << "Host1" << QStringLiteral("Hôte, canal 1");
        QTest::newRow("Port1") << "Port1" << QStringLiteral("Port, canal 1");
        QTest::newRow("Host2") << "Host2" << QStringLiteral("Hôte, canal 2");
        QTest::newRow("Port2") << "Port2" << QStringLiteral("Port, canal 2");
    }

    // As a screen reader follows the keyboard: both channels hold the same texts, and the
    // object that takes the focus when Tab reaches a box still says which box it is.
    void shouldAnnounceBoxesByNameWithTheirTextAsValue()
    {
        QFETCH(QString, box);
        QFETCH(QString, name);
        FormDriver driver;
        QVERIFY(driver.activated());
        for (const char* host : {"Host1", "Host2"})
            driver.type(QString::fromLatin1(host), QStringLiteral("127.0.0.1"));
        for (const char* port : {"Port1", "Port2"})
            driver.type(QString::fromLatin1(port), QStringLiteral("1470"));
        const QString text = box.startsWith(QLatin1String("Host")) ? QStringLiteral("127.0.0.1") : QStringLiteral("1470");
        // Away from the box, then Tab until the focus comes back to it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        FocusWatch focus;
        QVERIFY(driver.tabTo(box));
        QAccessibleInterface* focused = focus.last();
        QVERIFY(focused);
        QCOMPARE(focused, accessibleOf(QApplication::focusWidget()));
        QVERIFY(focused->state().focused);
        QCOMPARE(focused->text(QAccessible::Name), name);
        QCOMPARE(focused->text(QAccessible::Value), text);
        QCOMPARE(focused->role(), QAccessible::ComboBox);
    }

    // What a reader does with a combo box: opens its list of presets, and reads and edits its text.
    void shouldOpenTheBoxListAndReachTheEditThroughTheBox()
    {
        FormDriver driver;
        auto* combo = driver.control<QComboBox>(QStringLiteral("Port2"));
        QAccessibleInterface* box = accessibleOf(combo);
        QCOMPARE(box->childCount(), 2);
        QCOMPARE(box->child(0)->object(), combo->view());
        QCOMPARE(box->child(1)->object(), combo->lineEdit());
        QCOMPARE(box->indexOfChild(accessibleOf(combo->lineEdit())), 1);
        QCOMPARE(box->indexOfChild(accessibleOf(combo->view())), 0);
        QCOMPARE(box->indexOfChild(accessibleOf(driver.control<QComboBox>(QStringLiteral("Port1")))), -1);
        QCOMPARE(box->indexOfChild(nullptr), -1);
        QCOMPARE(accessibleOf(combo->lineEdit())->parent(), box);
        // The key that opens the list, named in the user's language as Qt names keys.
        QCOMPARE(box->text(QAccessible::Accelerator), QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText));
        const QPoint inEdit = combo->lineEdit()->mapToGlobal(combo->lineEdit()->rect().center());
        QCOMPARE(box->childAt(inEdit.x(), inEdit.y()), box->child(1));
        QAccessibleActionInterface* actions = box->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QVERIFY(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
        actions->doAction(QAccessibleActionInterface::showMenuAction());
        QVERIFY(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }));
        // Pressing the box opens its list too; an action it does not name does nothing.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QCoreApplication::processEvents();
        QVERIFY(!combo->view()->isVisible());
        QVERIFY(actions->keyBindingsForAction(QAccessibleActionInterface::showMenuAction()).isEmpty());
        QCOMPARE(combo->currentText(), QStringLiteral("Port2"));
    }

    // A reader takes an object with a window's role for a window of its own, and is silent on
    // the focus inside it while that window is not the active one. AT-SPI gives Border, as
    // well as Window and Dialog, the role of a window (frame).
    void shouldGiveNoControlInsideTheWindowAWindowsRole()
    {
        FormDriver driver;
        const QList<Reached> reached = reachable(accessibleOf(&driver.form()));
        QVERIFY(reached.size() > 26);
        for (const Reached& object : reached.mid(1)) {
            const QAccessible::Role role = object.interface->role();
            QVERIFY2(role != QAccessible::Window && role != QAccessible::Dialog && role != QAccessible::Border,
                     qPrintable(object.path + QStringLiteral(": role %1").arg(role)));
        }
    }

    void shouldGroupEachBoxInAPanelNamedForItsChannel_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("box");
        QTest::newRow("Panel1") << "Panel1" << QStringLiteral("Envoi, canal 1") << "Edit5";
        QTest::newRow("Panel2") << "Panel2" << QStringLiteral("Réception, canal 1") << "Memo1";
        QTest::newRow("Panel3") << "Panel3" << QStringLiteral("Envoi, canal 2") << "Edit6";
        QTest::newRow("Panel4") << "Panel4" << QStringLiteral("Réception, canal 2") << "Memo2";
    }

    // As the focus enters the box, a reader says the group it is in: the box's channel.
    void shouldGroupEachBoxInAPanelNamedForItsChannel()
    {
        QFETCH(QString, panel);
        QFETCH(QString, name);
        QFETCH(QString, box);
        FormDriver driver;
        QAccessibleInterface* group = accessibleOf(driver.control(panel));
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), name);
        QVERIFY(!group->state().focusable);
        QCOMPARE(group->childCount(), 1);
        QCOMPARE(group->child(0), accessibleOf(driver.control(box)));
        QCOMPARE(accessibleOf(driver.control(box))->parent(), group);
    }

    // A reader says of a combo box that its text can be typed over and that it opens, and
    // whether its list shows; here the list opens and closes by the keys a user presses.
    void shouldReportTheBoxesEditableAndExpandableAndExpandedWhileTheirListShows_data()
    {
        QTest::addColumn<QString>("box");
        for (const char* box : {"Host1", "Port1", "Host2", "Port2"})
            QTest::newRow(box) << QString::fromLatin1(box);
    }

    void shouldReportTheBoxesEditableAndExpandableAndExpandedWhileTheirListShows()
    {
        QFETCH(QString, box);
        FormDriver driver;
        QVERIFY(driver.activated());
        auto* combo = driver.control<QComboBox>(box);
        QAccessibleInterface* accessible = accessibleOf(combo);
        QVERIFY(accessible->state().editable);
        QVERIFY(accessible->state().expandable);
        QVERIFY(!accessible->state().expanded);
        driver.type(box, QString());
        QTest::keyClick(combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
        QVERIFY(accessible->state().expanded);
        QVERIFY(accessible->state().expandable);
        QTest::keyClick(combo->view(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }));
        QVERIFY(!accessible->state().expanded);
        QVERIFY(accessible->state().editable);
    }

    void shouldLeaveVisibleTextsAsTheyAre()
    {
        FormDriver driver;
        for (const ControlDefinition& definition : ControlDefinitions) {
            const QString name = QString::fromLatin1(definition.name);
            const QString initial = QString::fromUtf8(definition.initialText);
            QWidget* control = driver.control(name);
            if (auto* combo = qobject_cast<QComboBox*>(control))
                QCOMPARE(combo->currentText(), initial);
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                QCOMPARE(edit->text(), initial);
            else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
                QCOMPARE(memo->toPlainText(), initial);
            else if (definition.kind() != ControlKind::Panel)
                QCOMPARE(visibleText(control), initial);
        }
    }

    // main() runs the test under a French locale.
    void shouldShowQtsOwnTextsInTheUsersLanguage()
    {
        QCOMPARE(QLocale().language(), QLocale::French);
        FormDriver driver;
        std::unique_ptr<QMenu> menu(driver.control<QLineEdit>(QStringLiteral("Edit5"))->createStandardContextMenu());
        QStringList entries;
        for (const QAction* action : menu->actions())
            entries << action->text().section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(entries.contains(QStringLiteral("&Annuler")), qPrintable(entries.join(QLatin1Char('|'))));
        QVERIFY2(entries.contains(QStringLiteral("Co&ller")), qPrintable(entries.join(QLatin1Char('|'))));
        QVERIFY2(entries.contains(QStringLiteral("Tout sélectionner")), qPrintable(entries.join(QLatin1Char('|'))));
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Annuler"));
    }

    void shouldKeepTheProgramsOwnTextsUnderAnotherLanguage()
    {
        FormDriver driver;
        QCOMPARE(driver.control<QPushButton>(QStringLiteral("Button1"))->text(), QStringLiteral("Connecter"));
        QCOMPARE(driver.control<QPushButton>(QStringLiteral("Button2"))->text(), QStringLiteral("Déconnecter"));
        QCOMPARE(driver.form().windowTitle(), QStringLiteral("TQX-R27 Test QV"));
    }
};

int main(int argc, char* argv[])
{
    // The user's language, as the desktop session gives it; Qt reads it when it starts.
    qputenv("LC_ALL", "fr_FR.UTF-8");
    qputenv("LANG", "fr_FR.UTF-8");
    qputenv("LANGUAGE", "fr");
    QApplication application(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "accessibility_test.moc"
