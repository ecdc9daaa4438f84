// The window right after start-up: texts, places, presets, focus and tab order, sizes.
#include "designedlayout.h"
#include "formdriver.h"
#include "presets.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Every letter in the other case, so that completion has to ignore it: "tQx-R" for "Tqx-r".
QString flippedCase(const QString& text)
{
    QString flipped;
    // Digits and signs have no case and come through toUpper() unchanged.
    for (const QChar character : text)
        flipped += character.isUpper() ? character.toLower() : character.toUpper();
    return flipped;
}

QString textOf(const QWidget* control)
{
    // A combo box gives the text in its edit, which need not be one of its items. The casts match
    // separate widget classes, so their order does not matter.
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* button = qobject_cast<const QPushButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText();
    // Controls without a text of their own, such as panels, give an empty string.
    return {};
}

// The named control that holds the focus widget (a combo box's focus is its line edit).
QString focusOwner(const QStringList& names)
{
    // Climbs from the focus widget to its parents and takes the nearest listed name, so the line
    // edit inside Host1 is reported as Host1.
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (names.contains(widget->objectName()))
            return widget->objectName();
    }
    // Also returned when nothing has the focus, so a failed comparison shows readable text.
    return QStringLiteral("(none)");
}

QStringList controlNames()
{
    QStringList names;
    for (const DesignedPlace& place : DesignedLayout)
        names.append(QString::fromLatin1(place.name));
    return names;
}

// Taken from DesignedLayout, so a control added there is covered by the focus and resize tests
// without a second list.
const QStringList ControlNames = controlNames();

} // namespace

// Each test opens a new window through FormDriver, so none sees text, focus or size left by
// another.
class FormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void shouldShowInitialTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QString reception = QStringLiteral("Réception\n");
        const QString toSend = QStringLiteral("Texte à envoyer");
        // The texts are compared exactly, and the channels differ in small ways: "Etat :" against
        // "Etat:", and "IP: " with a trailing space against "IP". The host and port boxes start
        // with their own names as text.
        const std::pair<const char*, QString> rows[] = {
            {"Host1", "Host1"},        {"Port1", "Port1"},       {"Button1", "Connecter"},
            {"Button2", "Déconnecter"}, {"Label1", "IP: "},       {"Label2", "Port:"},
            {"Label3", "Etat :"},      {"Edit5", toSend},        {"Button5", "Envoyer"},
            {"Memo1", reception},      {"Recevoir", "Recevoir"}, {"Host2", "Host2"},
            {"Port2", "Port2"},        {"Button3", "Connecter"}, {"Button4", "Déconnecter"},
            {"Label4", "IP"},          {"Label5", "Port:"},      {"Label6", "Etat:"},
            {"Edit6", toSend},         {"Button6", "Envoyer"},   {"Memo2", reception},
            {"Button7", "Recevoir"},
        };
        for (const auto& [name, text] : rows)
            QTest::newRow(name) << QString::fromLatin1(name) << text;
    }

    void shouldShowInitialTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        FormDriver driver;
        QCOMPARE(textOf(driver.control(name)), text);
    }

    void shouldPlaceControlsAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        for (const DesignedPlace& place : DesignedLayout)
            QTest::newRow(place.name) << QString::fromLatin1(place.name) << QString::fromLatin1(place.parent) << place.geometry;
    }

    // At 96 dpi, where the offscreen platform runs, the layout is not scaled.
    void shouldPlaceControlsAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        FormDriver driver;
        const QWidget* control = driver.control(name);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // A control that set its own font would change its text width and no longer follow the
        // window's font.
        QCOMPARE(control->font(), driver.form().font());
        if (auto* label = qobject_cast<const QLabel*>(control)) {
            // A label is as wide as its text.
            QCOMPARE(control->pos(), geometry.topLeft());
            QCOMPARE(control->height(), geometry.height());
            // The designed width is not compared for labels, since they follow their text.
            // Position and height must still match.
            QCOMPARE(control->width(), label->sizeHint().width());
        } else {
            QCOMPARE(control->geometry(), geometry);
        }
        // Labels and memos are QFrame subclasses too, so the cast alone would let them in; the
        // name keeps the frame checks to the panels.
        if (auto* panel = qobject_cast<const QFrame*>(control); panel && name.startsWith("Panel")) {
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Raised);
            QCOMPARE(panel->lineWidth(), 1);
        }
    }

    void shouldOfferPresetsWithNothingSelected_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Host1") << QStringLiteral("Host1");
        QTest::newRow("Host2") << QStringLiteral("Host2");
        QTest::newRow("Port1") << QStringLiteral("Port1");
        QTest::newRow("Port2") << QStringLiteral("Port2");
    }

    void shouldOfferPresetsWithNothingSelected()
    {
        QFETCH(QString, name);
        FormDriver driver;
        const auto* box = driver.control<QComboBox>(name);
        // The box shows its own name, which is not an item, so no preset may count as the current
        // one.
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->currentText(), name);
        QVERIFY(box->isEditable());
        QCOMPARE(box->maxVisibleItems(), 8);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items.append(box->itemText(i));
        if (name.startsWith("Port")) {
            QCOMPARE(items, (QStringList{"1470", "1471", "1472", "1473", "1474", "1475", "23"}));
            // The port boxes are done here; what follows describes the host list only.
            return;
        }
        // One host name, six addresses of one network ending 40 to 45, five of another ending 28 to 32.
        QCOMPARE(items.size(), 12);
        QVERIFY2(!items[0].front().isDigit(), "the first host is a name");
        for (int i = 1; i < 12; ++i) {
            // Index of the first address in the group that item i belongs to: 1 for items 1 to 6,
            // and 7 for items 7 to 11. Item 0 is the host name.
            const int first = i <= 6 ? 1 : 7;
            const QString network = items[first].section('.', 0, 2);
            QCOMPARE(items[i].section('.', 0, 2), network);
            // For i = 6 the last part must be 40 + 5 = 45, and for i = 11 it must be 28 + 4 = 32,
            // the ends of the two ranges.
            QCOMPARE(items[i].section('.', 3).toInt(), (i <= 6 ? 40 + i - 1 : 28 + i - 7));
        }
    }

    void shouldCompleteTypedTextToFirstPreset_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        // Taken from the presets instead of being written out, and built with its size, so the
        // data needs no closing NUL.
        const QString firstHost = QString::fromLatin1(HostPresets[0].data(), qsizetype(HostPresets[0].size()));
        // Of the ports that start with 1, the first in the list wins. The added "470" is selected,
        // so the next key replaces it.
        QTest::newRow("first of several") << "Port1" << "1" << "1470" << "470";
        QTest::newRow("longer prefix") << "Port2" << "147" << "1470" << "0";
        // Each key replaces the selected rest: "147" still shows 1470, then "5" turns it into
        // 1475, and nothing remains to select.
        QTest::newRow("whole preset") << "Port1" << "1475" << "1475" << "";
        QTest::newRow("last preset") << "Port1" << "2" << "23" << "3";
        QTest::newRow("no preset") << "Port1" << "9" << "9" << "";
        // The typed capitals give way to the preset's own letter case, as the whole text must
        // equal the preset.
        QTest::newRow("letter case ignored") << "Host1" << firstHost.left(2).toUpper() << firstHost << firstHost.mid(2);
        QTest::newRow("other case, five letters, channel 2") << "Host2" << flippedCase(firstHost.left(5)) << firstHost << firstHost.mid(5);
        QTest::newRow("preset's own case, channel 2") << "Host2" << firstHost.left(3) << firstHost << firstHost.mid(3);
        QTest::newRow("port, channel 2") << "Port2" << "2" << "23" << "3";
    }

    void shouldCompleteTypedTextToFirstPreset()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        FormDriver driver;
        driver.type(box, typed);
        const QLineEdit* edit = driver.control<QComboBox>(box)->lineEdit();
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->selectedText(), selected);
    }

    void shouldKeepPresetsWhenEnterPressedInBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("new host") << "Host1" << "example-host" << "example-host";
        QTest::newRow("new port") << "Port2" << "8080" << "8080";
        QTest::newRow("completed port") << "Port1" << "147" << "1470";
    }

    void shouldKeepPresetsWhenEnterPressedInBox()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        FormDriver driver;
        auto* combo = driver.control<QComboBox>(box);
        // An editable combo box adds the typed text to its list on Enter unless its insert policy
        // forbids it, so the count is compared before and after.
        const int count = combo->count();
        driver.type(box, typed);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(combo->count(), count);
        // For the row with "147", Enter accepts the completed text 1470 and not only the typed
        // part.
        QCOMPARE(combo->currentText(), text);
    }

    void shouldStartWithFocusOnButton1()
    {
        FormDriver driver;
        // Without an active window focusWidget() is null, and the comparison would fail for a
        // reason that has nothing to do with the tab order.
        QVERIFY(driver.activated());
        QCOMPARE(QApplication::focusWidget(), driver.control(QStringLiteral("Button1")));
    }

    void shouldMoveFocusInTabOrder()
    {
        FormDriver driver;
        QVERIFY(driver.activated());
        // The starting control is recorded before any key, so the list ends up one entry longer
        // than the tab order.
        QStringList visited{focusOwner(ControlNames)};
        for (int step = 0; step < DesignedTabOrder.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(focusOwner(ControlNames));
            // Keyboard focus selects a send box's whole text, so typing replaces it.
            if (visited.back() == QLatin1String("Edit5"))
                QCOMPARE(driver.control<QLineEdit>("Edit5")->selectedText(), QStringLiteral("Texte à envoyer"));
        }
        // After as many presses as there are entries the focus is back where it began, so the
        // first name must appear again at the end.
        QCOMPARE(visited, DesignedTabOrder + QStringList{DesignedTabOrder.front()});
        // Tab left the memos as they were.
        QCOMPARE(driver.memoText("Memo1"), QStringLiteral("Réception\n"));
        // The focus is on the first control again, so one step back has to wrap round to the last.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focusOwner(ControlNames), DesignedTabOrder.back());
    }

    void shouldOpenAtDesignedPlaceAndSize()
    {
        FormDriver driver;
        const TForm1& form = driver.form();
        QCOMPARE(form.windowTitle(), QStringLiteral("TQX-R27 Test QV"));
        // The outer rectangle, frame included, is compared, as in the shrinking test below.
        QCOMPARE(form.frameGeometry(), QRect(248, 156, 1010, 500));
        // The window background uses the same colour as the button faces.
        QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
        const auto* scrollArea = form.findChild<QScrollArea*>();
        QVERIFY(!scrollArea->horizontalScrollBar()->isVisible());
        QVERIFY(!scrollArea->verticalScrollBar()->isVisible());
    }

    void shouldRefuseToShrinkBelowDesignedSize_data()
    {
        QTest::addColumn<QSize>("requested");
        // Each of the first two rows is one pixel short in one direction, so a minimum that is
        // missing for the width or the height alone is found.
        QTest::newRow("narrower") << QSize(1009, 500);
        QTest::newRow("lower") << QSize(1010, 499);
        QTest::newRow("both") << QSize(400, 300);
    }

    void shouldRefuseToShrinkBelowDesignedSize()
    {
        QFETCH(QSize, requested);
        FormDriver driver;
        TForm1& form = driver.form();
        // The sizes are outer ones, frame included.
        const QSize frame = form.frameGeometry().size() - form.size();
        // resize() takes the size without the frame, so the frame's share is subtracted to make
        // the outer size the requested one.
        form.resize(requested - frame);
        // Both directions are checked in every row: a request for 1009 by 500 must give 1010 by
        // 500 and leave the height alone.
        QCOMPARE(form.frameGeometry().size(), QSize(1010, 500));
    }

    void shouldKeepControlsInPlaceWhenGrowing()
    {
        FormDriver driver;
        TForm1& form = driver.form();
        QHash<QString, QRect> before;
        for (const QString& name : ControlNames) {
            const QWidget* control = driver.control(name);
            // Positions are mapped to the window because geometry() is relative to the parent. A
            // panel that moved with its contents would go unnoticed otherwise.
            before.insert(name, QRect(control->mapTo(&form, QPoint(0, 0)), control->size()));
        }
        form.resize(1400, 760);
        // The new size may arrive only after some events have run, and positions read earlier
        // would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return form.size() == QSize(1400, 760); }));
        for (const QString& name : ControlNames) {
            const QWidget* control = driver.control(name);
            QCOMPARE(QRect(control->mapTo(&form, QPoint(0, 0)), control->size()), before.value(name));
        }
    }

    // A larger frame or a higher resolution leaves less room than the controls need.
    void shouldScrollToControlsThatDoNotFit()
    {
        FormDriver driver;
        TForm1& form = driver.form();
        // Lifts the designed minimum first; with it in force the window could not become small
        // enough to need scroll bars.
        form.setMinimumSize(0, 0);
        form.resize(500, 300);
        const auto* scrollArea = form.findChild<QScrollArea*>();
        // The scroll bars appear once the smaller size has been laid out, so the test waits for
        // one before it checks the other.
        QVERIFY(QTest::qWaitFor([&] { return scrollArea->horizontalScrollBar()->isVisible(); }));
        QVERIFY(scrollArea->verticalScrollBar()->isVisible());
        QVERIFY(driver.tabTo("Button7"));
        QWidget* button7 = driver.control("Button7");
        QCOMPARE(QApplication::focusWidget(), button7);
        QVERIFY2(driver.inView("Button7"), "the focused button was not scrolled into view");
    }
};

// As in the channel tests, the moc output for the Q_OBJECT class above is included at the end of
// the .cpp file.
QTEST_MAIN(FormLayoutTest)
#include "formlayout_test.moc"
