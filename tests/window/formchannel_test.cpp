// Both channels through the window's buttons, against scripted peers on 127.0.0.1.
#include "controls.h"
#include "formdriver.h"
#include "loopbackpeer.h"
#include "presentation.h"
#include "shownbytes.h"
#include "texts.h"

#include <QStyleHints>
#include <QTest>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Waits, bounded, until the peer has seen the end of the client's stream on a connection.
bool waitForEnd(const LoopbackPeer& peer, std::size_t index) { return peer.waitUntilEnded(index).endOfStream; }

// Counts the paints of a widget, so that a test clicks on what the user would have seen.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

void addChannelColumn()
{
    QTest::addColumn<int>("channel");
}

} // namespace

class FormChannelTest : public QObject {
    Q_OBJECT

    bool connectTo(FormDriver& driver, const ChannelControls& channel, const std::string& port)
    {
        return driver.connectTo(channel, port);
    }

private slots:
    void shouldShowConnectionThenDisconnection_data()
    {
        addChannelColumn();
        QTest::newRow("channel 1") << 0;
        QTest::newRow("channel 2") << 1;
    }

    void shouldShowConnectionThenDisconnection()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        QCOMPARE(driver.labelText(c.ipLabel), QStringLiteral("IP: 127.0.0.1"));
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
        for (const QString& name : {c.ipLabel, c.portLabel, c.stateLabel}) {
            const auto* label = driver.control<QLabel>(name);
            QCOMPARE(label->width(), label->sizeHint().width());
        }
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{1}; }));

        // Space clicks the focused button.
        auto* disconnect = driver.control<QPushButton>(c.disconnectButton);
        disconnect->setFocus(Qt::TabFocusReason);
        QVERIFY(!answerMessageBox([&] { QTest::keyClick(disconnect, Qt::Key_Space); }));
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Déconnecté "));
        QCOMPARE(driver.labelText(c.ipLabel), QStringLiteral("IP: 127.0.0.1"));
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
        QVERIFY(waitForEnd(peer, 0));
    }

    void shouldShowTheHostTextAsTyped_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("host");
        // Each part of an address may start with spaces; the label keeps them.
        QTest::newRow("leading space, channel 1") << 0 << QStringLiteral(" 127.0.0.1");
        QTest::newRow("spaces inside, channel 2") << 1 << QStringLiteral("127. 0.  0.1");
        QTest::newRow("capitals, channel 1") << 0 << QStringLiteral("LocalHost");
    }

    void shouldShowTheHostTextAsTyped()
    {
        QFETCH(int, channel);
        QFETCH(QString, host);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer;
        FormDriver driver;
        driver.type(c.hostBox, host);
        driver.type(c.portBox, qs(peer.portText()));
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY2(!box, qPrintable(box ? box->text : QString()));
        QCOMPARE(driver.labelText(c.ipLabel), QStringLiteral("IP: ") + host);
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{1}; }));
    }

    void shouldReportPortThatIsNoIntegerAndChangeNoLabel_data()
    {
        addChannelColumn();
        QTest::newRow("channel 1") << 0;
        QTest::newRow("channel 2") << 1;
    }

    // Right after start-up the focus is on Button1, so Enter connects channel 1.
    void shouldReportPortThatIsNoIntegerAndChangeNoLabel()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        FormDriver driver;
        QVERIFY(driver.activated());
        const QStringList labels{driver.labelText(c.ipLabel), driver.labelText(c.portLabel),
                                 driver.labelText(c.stateLabel)};
        const auto box = answerMessageBox([&] {
            if (channel == 0)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else
                driver.click(c.connectButton);
        });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("'%1' is not a valid integer value.").arg(c.portBox));
        QCOMPARE((QStringList{driver.labelText(c.ipLabel), driver.labelText(c.portLabel),
                              driver.labelText(c.stateLabel)}),
                 labels);
    }

    void shouldClickTheFocusedButtonOnItsKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers();
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }

    // Each key clicks the focused button as the mouse does: Connecter on channel 2's preset
    // port text, which is no integer.
    void shouldClickTheFocusedButtonOnItsKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        FormDriver driver;
        QVERIFY(driver.activated());
        QVERIFY(driver.tabTo(Channels[1].connectButton));
        const auto box = answerMessageBox(
            [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers); });
        QVERIFY2(box, "the key did not click the button");
        QCOMPARE(box->text, QStringLiteral("'Port2' is not a valid integer value."));
    }

    void shouldReportBoxTextsThatNameNoPeerAsTyped_data()
    {
        addChannelColumn();
        QTest::addColumn<QString>("hostText");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("shown");
        const QString loopback = QStringLiteral("127.0.0.1");
        const QString nul = QStringLiteral("14") + QChar(u'\0') + QStringLiteral("70");
        QTest::newRow("NUL inside, channel 1") << 0 << loopback << nul << "'" + nul + "' is not a valid integer value.";
        QTest::newRow("NUL inside, channel 2") << 1 << loopback << nul << "'" + nul + "' is not a valid integer value.";
        QTest::newRow("full-width digits") << 0 << loopback << QStringLiteral("１４７０")
                                           << QStringLiteral("'１４７０' is not a valid integer value.");
        QTest::newRow("out of range") << 1 << loopback << QStringLiteral("$FFFFFFFF")
                                      << QStringLiteral("Port '$FFFFFFFF' (-1) is not between 0 and 65535.");
        QTest::newRow("host without a Windows-1252 code") << 0 << QStringLiteral("tqx中.example") << QStringLiteral("1470")
            << QStringLiteral("The host text holds the character U+4E2D, which has no Windows-1252 code; "
                              "no connection was attempted.");
    }

    // Pasted, as no keyboard types some of these characters; no connection is attempted.
    void shouldReportBoxTextsThatNameNoPeerAsTyped()
    {
        QFETCH(int, channel);
        QFETCH(QString, hostText);
        QFETCH(QString, portText);
        QFETCH(QString, shown);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer;
        FormDriver driver;
        driver.paste(c.hostBox, hostText);
        driver.paste(c.portBox, portText);
        QCOMPARE(driver.control<QComboBox>(c.hostBox)->currentText(), hostText);
        QCOMPARE(driver.control<QComboBox>(c.portBox)->currentText(), portText);
        const QString state = driver.labelText(c.stateLabel);
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY(box);
        QCOMPARE(box->text, shown);
        QCOMPARE(driver.labelText(c.stateLabel), state);
        QCOMPARE(peer.connectionCount(), std::size_t{0});
    }

    void shouldRefuseSecondConnectAndKeepLabels()
    {
        const ChannelControls& c = Channels[0];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        // The peer's thread accepts in its own time; on a busy machine, after the click.
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{1}; }));
        driver.type(c.portBox, QStringLiteral("1")); // completes to a preset port
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Already connected."));
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
        QCOMPARE(peer.connectionCount(), std::size_t{1});
    }

    void shouldReportRefusedConnectionThenClosedChannel()
    {
        const ChannelControls& c = Channels[1];
        RefusingPort refusing;
        FormDriver driver;
        driver.type(c.hostBox, QStringLiteral("127.0.0.1"));
        driver.type(c.portBox, qs(refusing.portText()));
        const auto refused = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY(refused);
        QCOMPARE(refused->text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat:"));
        const auto send = answerMessageBox([&] { driver.click(c.sendButton); });
        QVERIFY(send);
        QCOMPARE(send->text, QStringLiteral("Connection Closed Gracefully."));
    }

    void shouldFailBeforeAnyConnect_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("send 1") << QStringLiteral("Button5");
        QTest::newRow("send 2") << QStringLiteral("Button6");
        QTest::newRow("receive 1") << QStringLiteral("Recevoir");
        QTest::newRow("receive 2") << QStringLiteral("Button7");
    }

    void shouldFailBeforeAnyConnect()
    {
        QFETCH(QString, button);
        FormDriver driver;
        const auto box = answerMessageBox([&] { driver.click(button); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Not Connected."));
        QCOMPARE(driver.memoText("Memo1"), QStringLiteral("Réception\n"));
        QCOMPARE(driver.memoText("Memo2"), QStringLiteral("Réception\n"));
    }

    void shouldSendSendBoxTextAsOneLine_data()
    {
        addChannelColumn();
        QTest::addColumn<bool>("retype");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("initial text") << 0 << false << QString() << QByteArray("Texte \xE0 envoyer\r\n");
        QTest::newRow("initial text, channel 2") << 1 << false << QString() << QByteArray("Texte \xE0 envoyer\r\n");
        QTest::newRow("empty box") << 0 << true << QString() << QByteArray("\r\n");
        QTest::newRow("spaces kept, euro sign") << 1 << true << QStringLiteral(" € ") << QByteArray(" \x80 \r\n");
        // The symbols a received line shows for its control bytes go out as those bytes.
        QTest::newRow("control symbols") << 0 << true << QStringLiteral("a␍b␀c␛␡␉␟")
                                         << QByteArray("a\rb\0c\x1B\x7F\t\x1F\r\n", 11);
        QTest::newRow("control symbols, channel 2") << 1 << true << QStringLiteral("␁x␊") << QByteArray("\x01x\n\r\n");
    }

    void shouldSendSendBoxTextAsOneLine()
    {
        QFETCH(int, channel);
        QFETCH(bool, retype);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        if (retype)
            driver.type(c.sendBox, typed);
        QVERIFY(!answerMessageBox([&] { driver.click(c.sendButton); }));
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        QCOMPARE(QByteArray::fromStdString(peer.connection(0).received), sent);
        QCOMPARE(driver.control<QLineEdit>(c.sendBox)->text(), retype ? typed : QStringLiteral("Texte à envoyer"));
    }

    void shouldSendLongPasteWholeAsOneLine_data()
    {
        addChannelColumn();
        QTest::addColumn<int>("length");
        QTest::newRow("channel 1") << 0 << 100000;
        QTest::newRow("channel 2") << 1 << 100000;
        // The box then draws only the part it shows; the line is still the whole text.
        QTest::newRow("10 MB, channel 1") << 0 << 10 * 1000 * 1000;
    }

    // Far longer than the 32767 characters a line edit holds by default.
    void shouldSendLongPasteWholeAsOneLine()
    {
        QFETCH(int, channel);
        QFETCH(int, length);
        const ChannelControls& c = Channels[channel];
        const QString characters = QStringLiteral("0123456789 abcdefghijklmnopqrstuvwxyz\u00E9\u20AC");
        const QByteArray bytes = QByteArray("0123456789 abcdefghijklmnopqrstuvwxyz\xE9\x80");
        QString pasted(length, Qt::Uninitialized);
        QByteArray sent(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            pasted[i] = characters[(i * 7 + i / 37) % characters.size()];
            sent[i] = bytes[(i * 7 + i / 37) % bytes.size()];
        }
        sent += "\r\n";
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        driver.paste(c.sendBox, pasted);
        QCOMPARE(driver.control<QLineEdit>(c.sendBox)->text().size(), length);
        QVERIFY(!answerMessageBox([&] { driver.click(c.sendButton); }));
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        const QByteArray received = QByteArray::fromStdString(peer.connection(0).received);
        QCOMPARE(received.size(), sent.size());
        QVERIFY2(received == sent, "the line arrived changed");
    }

    void shouldPlaceClicksInAPastedTextWhereItIsShown_data()
    {
        QTest::addColumn<int>("length");
        // Drawn by the line edit itself, and by the part shown.
        QTest::newRow("200 characters") << 200;
        QTest::newRow("40,000 characters") << 40000;
        QTest::newRow("10 MB") << 10 * 1000 * 1000;
    }

    // One letter throughout, so that a place in the box is a count of letters from its right
    // edge, where the caret stands after the paste. A click in the middle puts the caret there,
    // a drag from there to a quarter of the width selects what lies between, and Shift with a
    // click at three quarters selects from where the drag began to there.
    void shouldPlaceClicksInAPastedTextWhereItIsShown()
    {
        QFETCH(int, length);
        const ChannelControls& c = Channels[0];
        FormDriver driver;
        auto* box = driver.control<QLineEdit>(c.sendBox);
        const PaintCount painted(box);
        driver.paste(c.sendBox, QString(length, QLatin1Char('m')));
        QCOMPARE(box->cursorPosition(), length);
        // The view scrolls to the caret as it is drawn.
        const int before = painted.paints;
        QVERIFY(QTest::qWaitFor([&] { return painted.paints > before; }));
        const int letter = box->fontMetrics().horizontalAdvance(QLatin1Char('m'));
        const int y = box->height() / 2;
        // Letters from the end to a point of the box; the frame and margins are within one.
        const auto fromEnd = [&](int x) { return (box->width() - x) / letter; };
        const auto near = [&](int position, int expected) { return std::abs(position - expected) <= 1; };
        const int middle = box->width() / 2;
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(middle, y));
        QVERIFY2(near(length - box->cursorPosition(), fromEnd(middle)),
                 qPrintable(QStringLiteral("caret %1 letters from the end").arg(length - box->cursorPosition())));
        QVERIFY(!box->hasSelectedText());

        const int quarter = box->width() / 4;
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, QPoint(middle, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(quarter, y), box->mapToGlobal(QPointF(quarter, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, QPoint(quarter, y));
        QVERIFY(near(length - box->selectionStart(), fromEnd(quarter)));
        QVERIFY(near(length - box->selectionEnd(), fromEnd(middle)));
        QCOMPARE(box->cursorPosition(), box->selectionStart());

        const int threeQuarters = box->width() * 3 / 4;
        QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, QPoint(threeQuarters, y));
        QVERIFY(near(length - box->selectionStart(), fromEnd(middle)));
        QVERIFY(near(length - box->selectionEnd(), fromEnd(threeQuarters)));
        QCOMPARE(box->cursorPosition(), box->selectionEnd());

        // With the last hundred letters gone the view comes back to the text's new end.
        // Selected as a drag would select them (each Shift+Left would take Qt a pass over 10 MB).
        box->setSelection(length, -100);
        const int paints = painted.paints;
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text().size(), length - 100);
        QVERIFY(QTest::qWaitFor([&] { return painted.paints > paints; }));
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(middle, y));
        QVERIFY2(near(length - 100 - box->cursorPosition(), fromEnd(middle)),
                 qPrintable(QStringLiteral("caret %1 letters from the end").arg(length - 100 - box->cursorPosition())));
    }

    // The caret of a box holding a long text is still, each blink costing a pass over the
    // whole text; once the focus leaves, the caret of the next control blinks as before.
    void shouldStillTheCaretOfALongTextOnlyWhileItsBoxHasTheFocus()
    {
        const ChannelControls& c = Channels[1];
        FormDriver driver;
        QStyleHints* hints = QGuiApplication::styleHints();
        const int flashTime = hints->cursorFlashTime();
        QVERIFY(flashTime > 0);
        driver.paste(c.sendBox, QString(100000, QLatin1Char('x')));
        QCOMPARE(hints->cursorFlashTime(), 0);
        QTest::mouseClick(driver.control<QPlainTextEdit>(c.receptionArea)->viewport(), Qt::LeftButton);
        QCOMPARE(hints->cursorFlashTime(), flashTime);
        QVERIFY(driver.tabTo(c.sendBox));
        QCOMPARE(hints->cursorFlashTime(), 0);
        // A text that shrinks below the long ones blinks again at once.
        driver.paste(c.sendBox, QStringLiteral("short"));
        QCOMPARE(hints->cursorFlashTime(), flashTime);
        driver.paste(c.sendBox, QString(100000, QLatin1Char('x')));
        QCOMPARE(hints->cursorFlashTime(), 0);
        QTest::mouseClick(driver.control(c.hostBox), Qt::LeftButton);
        QCOMPARE(hints->cursorFlashTime(), flashTime);
    }

    void shouldConnectWithLongPastedHostAndPort_data()
    {
        addChannelColumn();
        QTest::newRow("channel 1") << 0;
        QTest::newRow("channel 2") << 1;
    }

    // Leading zeros make texts of 40,000 characters that still name the peer: cut at
    // 32767, the host would be 127.0.0.0 and the port 0.
    void shouldConnectWithLongPastedHostAndPort()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        const QString zeros(40000, QLatin1Char('0'));
        const QString host = QStringLiteral("127.0.0.") + zeros + QStringLiteral("1");
        LoopbackPeer peer;
        const QString port = zeros + qs(peer.portText());
        FormDriver driver;
        driver.paste(c.hostBox, host);
        driver.paste(c.portBox, port);
        QCOMPARE(driver.control<QComboBox>(c.hostBox)->currentText(), host);
        QCOMPARE(driver.control<QComboBox>(c.portBox)->currentText(), port);
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY2(!box, qPrintable(box ? box->text : QString()));
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{1}; }));
        QCOMPARE(driver.labelText(c.ipLabel), QStringLiteral("IP: ") + host);
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
    }

    // No button is a default button, so Enter in a send box does nothing.
    void shouldSendNothingOnEnterInSendBox()
    {
        const ChannelControls& c = Channels[0];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        driver.type(c.sendBox, QStringLiteral("typed"));
        QVERIFY(!answerMessageBox([&] { QTest::keyClick(driver.control(c.sendBox), Qt::Key_Return); }));
        driver.type(c.sendBox, QStringLiteral("clicked"));
        driver.click(c.sendButton);
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        QCOMPARE(QByteArray::fromStdString(peer.connection(0).received), QByteArray("clicked\r\n"));
    }

    void shouldRefuseTextOutsideWindows1252_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("named");
        QTest::newRow("CJK") << QStringLiteral("a\u4E2D") << QStringLiteral("U+4E2D");
        // Beside the control symbols, which are sent as their bytes.
        QTest::newRow("symbol for space") << QStringLiteral("a\u2420") << QStringLiteral("U+2420");
        // What a received line shows for a byte Windows-1252 leaves undefined.
        QTest::newRow("replacement character") << QStringLiteral("a\uFFFD") << QStringLiteral("U+FFFD");
    }

    void shouldRefuseTextOutsideWindows1252()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        const ChannelControls& c = Channels[0];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        driver.type(c.sendBox, typed);
        const auto box = answerMessageBox([&] { driver.click(c.sendButton); });
        QVERIFY(box);
        QVERIFY2(box->text.contains(named), qPrintable(box->text));
        // The channel goes on: the next line goes through alone.
        driver.type(c.sendBox, QStringLiteral("b"));
        driver.click(c.sendButton);
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        QCOMPARE(QByteArray::fromStdString(peer.connection(0).received), QByteArray("b\r\n"));
    }

    void shouldAppendReceivedLinesThenTimeOut_data()
    {
        addChannelColumn();
        QTest::newRow("channel 1") << 0;
        QTest::newRow("channel 2") << 1;
    }

    void shouldAppendReceivedLinesThenTimeOut()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer(PeerScript().send(std::string("  first\t\r\n\r\n \r\ncaf\xE9\0after\r\n", 27)));
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        QVERIFY(peer.waitUntilDone());
        const auto first = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY2(!first, qPrintable(first ? first->text : QString()));
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\n"));
        QVERIFY(!answerMessageBox([&] { driver.click(c.receiveButton); }));
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\ncafé\n"));
        const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Read Timeout."));
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\ncafé\n"));
    }

    void shouldShowReceivedBytesUpToFirstNul_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("OK") << QStringLiteral("OK");
        QTest::newRow("Windows-1252") << QByteArray("\xE9t\xE9 \x80\x9F") << QStringLiteral("été €Ÿ");
        QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
        QTest::newRow("NUL first") << QByteArray("\0cd", 3) << QString();
    }

    void shouldShowReceivedBytesUpToFirstNul()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QCOMPARE(receivedLineText(std::string_view(line.constData(), std::size_t(line.size()))), shown);
    }

    // Every byte between two letters, so that no trimming takes it: its own character, a control
    // byte's symbol, or U+FFFD for a byte Windows-1252 leaves undefined; a NUL ends the text.
    void shouldShowEveryByteOfALineAsOneVisibleCharacter()
    {
        for (int value = 0; value < 256; ++value) {
            const auto byte = static_cast<unsigned char>(value);
            const std::string line = std::string("A") + char(byte) + "B";
            const QString shown = value == 0 ? QStringLiteral("A") : QStringLiteral("A") + shownCharacterOf(byte) + u'B';
            QCOMPARE(QString::fromStdU16String(shownLineText(line)), shown);
        }
        QCOMPARE(QString::fromStdU16String(shownLineText(std::string("\r\x7F\x81\0\r", 5))), QStringLiteral("␍␡�"));
    }

    void shouldAppendBelowEverythingTheMemoHolds_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("initial text") << QStringLiteral("Réception\n") << QStringLiteral("Réception\nline\n");
        QTest::newRow("user left no line break")
            << QStringLiteral("Réception\nmine") << QStringLiteral("Réception\nmine\nline\n");
        QTest::newRow("user left a blank line")
            << QStringLiteral("Réception\n\n") << QStringLiteral("Réception\n\nline\n");
        QTest::newRow("emptied by the user") << QString() << QStringLiteral("line\n");
    }

    void shouldAppendBelowEverythingTheMemoHolds()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QPlainTextEdit memo;
        memo.setPlainText(before);
        memo.moveCursor(QTextCursor::Start);
        appendReceivedLine(&memo, QStringLiteral("line"));
        QCOMPARE(memo.toPlainText(), after);
        QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
    }

    void shouldCloseBothConnectionsWhenWindowCloses()
    {
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, Channels[0], peer.portText()));
        QVERIFY(connectTo(driver, Channels[1], peer.portText()));
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{2}; }));
        QVERIFY(!answerMessageBox([&] { QVERIFY(driver.form().close()); }));
        QVERIFY(waitForEnd(peer, 0));
        QVERIFY(waitForEnd(peer, 1));
        QCOMPARE(driver.labelText("Label3"), QStringLiteral("Etat: Connecté "));
        QCOMPARE(driver.labelText("Label6"), QStringLiteral("Etat: Connecté "));
    }
};

QTEST_MAIN(FormChannelTest)
#include "formchannel_test.moc"
