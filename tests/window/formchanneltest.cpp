// Both channels through the window's buttons, against scripted peers on 127.0.0.1.
#include "controls.h"
#include "formdriver.h"
#include "loopbackpeer.h"
#include "texts.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Peers hand out ports and received data as std::string, while widgets and QCOMPARE work with
// QString; the bytes are read as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Waits, bounded, until the peer has seen the end of the client's stream on a connection.
bool waitForEnd(const LoopbackPeer& peer, std::size_t index)
{
    // Returns false once PeerWaitLimit has passed, so a stream that never ends fails the calling
    // test instead of hanging it.
    QDeadlineTimer deadline(PeerWaitLimit);
    while (!peer.connection(index).endOfStream) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps the event loop running between looks, so the window can still do its part of
        // the closing while the test waits.
        QTest::qWait(5);
    }
    return true;
}

void addChannelColumn()
{
    // The value is an index into Channels, so 0 stands for channel 1 and 1 for channel 2.
    QTest::addColumn<int>("channel");
}

} // namespace

// Each test builds its own peer and window, so no connection or label carries over. Where both
// exist, the peer is declared before the driver: locals are destroyed in reverse order, so the
// window goes first and the peer outlives its client. Tests that compare what the peer received
// first disconnect and wait for the end of the stream, because before that more bytes could still
// be on their way.
class FormChannelTest : public QObject {
    Q_OBJECT

    bool connectTo(FormDriver& driver, const ChannelControls& channel, const std::string& port)
    {
        // False means that an error box came up and has already been answered, so a caller wraps
        // the call in QVERIFY before it relies on the connection.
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
        // The trailing space belongs to the label text and the comparison is exact, so trimming it
        // in the window would fail here.
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
        for (const QString& name : {c.ipLabel, c.portLabel, c.stateLabel}) {
            const auto* label = driver.control<QLabel>(name);
            // The labels must resize when their text changes; one that kept its start-up width
            // would cut off the longer text it shows after connecting.
            QCOMPARE(label->width(), label->sizeHint().width());
        }
        // The labels change on the client's side alone. This waits for the peer's own count, which
        // may lag behind the click.
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{1}; }));

        // Space clicks the focused button.
        auto* disconnect = driver.control<QPushButton>(c.disconnectButton);
        disconnect->setFocus(Qt::TabFocusReason);
        // An empty result means that no modal box opened, so the negation checks that
        // disconnecting reports no error.
        QVERIFY(!answerMessageBox([&] { QTest::keyClick(disconnect, Qt::Key_Space); }));
        // After a disconnection the state stands without the "Etat: " prefix it has while
        // connected. The address and port labels keep the values of the connection that ended.
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Déconnecté "));
        QCOMPARE(driver.labelText(c.ipLabel), QStringLiteral("IP: 127.0.0.1"));
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
        // The label alone would not prove that the socket was closed; the peer has to see the end
        // of the stream too.
        QVERIFY(waitForEnd(peer, 0));
    }

    void shouldShowTheHostTextAsTyped_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("host");
        // Each part of an address may start with spaces; the label keeps them.
        QTest::newRow("leading space, channel 1") << 0 << QStringLiteral(" 127.0.0.1");
        QTest::newRow("spaces inside, channel 2") << 1 << QStringLiteral("127. 0.  0.1");
        // Shows that the label repeats the typed letters and not a resolved address or a
        // lower-cased name.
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
        // The message argument may be evaluated even when the check passes, so an empty optional
        // must not be dereferenced in it. On failure the text of the unexpected box is printed.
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
        // focusWidget() is null while no window of the application is active, and the channel 1
        // row sends its key to that widget.
        QVERIFY(driver.activated());
        // The start-up texts differ between the channels, so they are read from the window rather
        // than written out here.
        const QStringList labels{driver.labelText(c.ipLabel), driver.labelText(c.portLabel),
                                 driver.labelText(c.stateLabel)};
        const auto box = answerMessageBox([&] {
            if (channel == 0)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            else
                driver.click(c.connectButton);
        });
        QVERIFY(box);
        // Nothing was typed, so the port box still shows its start-up text, which equals its
        // object name: for channel 1 the message reads "'Port1' is not a valid integer value."
        QCOMPARE(box->text, QStringLiteral("'%1' is not a valid integer value.").arg(c.portBox));
        QCOMPARE((QStringList{driver.labelText(c.ipLabel), driver.labelText(c.portLabel),
                              driver.labelText(c.stateLabel)}),
                 labels);
    }

    void shouldReportBoxTextsThatNameNoPeerAsTyped_data()
    {
        addChannelColumn();
        QTest::addColumn<QString>("hostText");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("shown");
        const QString loopback = QStringLiteral("127.0.0.1");
        // The NUL is joined in as a separate QChar because "14\070" in one literal would be read
        // as the octal escape \070, which is the digit 8. The result has five characters.
        const QString nul = QStringLiteral("14") + QChar(u'\0') + QStringLiteral("70");
        // The expected message repeats the text past the NUL; code that handled it as a C string
        // would stop after "14".
        QTest::newRow("NUL inside, channel 1") << 0 << loopback << nul << "'" + nul + "' is not a valid integer value.";
        QTest::newRow("NUL inside, channel 2") << 1 << loopback << nul << "'" + nul + "' is not a valid integer value.";
        // These characters are digits to Unicode, but the port must be written with ASCII digits
        // to count as an integer.
        QTest::newRow("full-width digits") << 0 << loopback << QStringLiteral("１４７０")
                                           << QStringLiteral("'１４７０' is not a valid integer value.");
        // The $ prefix marks hexadecimal. $FFFFFFFF fills 32 bits and reads as -1 when signed, so
        // the text passes as an integer and fails only the range check, which is why the message
        // gives both the text and the value.
        QTest::newRow("out of range") << 1 << loopback << QStringLiteral("$FFFFFFFF")
                                      << QStringLiteral("Port '$FFFFFFFF' (-1) is not between 0 and 65535.");
        // The port is valid here, so the host text is the only reason for the refusal.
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
        // Checked before the click: if a box had dropped or changed a character while pasting, the
        // message below would be about another text than the row's.
        QCOMPARE(driver.control<QComboBox>(c.hostBox)->currentText(), hostText);
        QCOMPARE(driver.control<QComboBox>(c.portBox)->currentText(), portText);
        const QString state = driver.labelText(c.stateLabel);
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY(box);
        QCOMPARE(box->text, shown);
        QCOMPARE(driver.labelText(c.stateLabel), state);
        // The peer listens on the loopback address that most rows name, but their port texts do
        // not give its port. A count above zero would mean that a connection was made despite the
        // error.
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
        // Typing "1" completes to 1470, so the port box now differs from the port in use and the
        // label check below can tell whether the second attempt changed it.
        driver.type(c.portBox, QStringLiteral("1")); // completes to a preset port
        const auto box = answerMessageBox([&] { driver.click(c.connectButton); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Already connected."));
        QCOMPARE(driver.labelText(c.portLabel), QStringLiteral("Port: ") + qs(peer.portText()));
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
        // The count was already 1 before the second click, so it shows that the refusal came
        // without opening another connection.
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
        // This is the start-up text of channel 2's state label, so a failed attempt leaves it as
        // it was.
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat:"));
        const auto send = answerMessageBox([&] { driver.click(c.sendButton); });
        QVERIFY(send);
        // The failed attempt leaves a trace: sending now reports a closed connection, whereas a
        // channel that was never asked to connect answers "Not Connected.", as
        // shouldFailBeforeAnyConnect shows.
        QCOMPARE(send->text, QStringLiteral("Connection Closed Gracefully."));
    }

    void shouldFailBeforeAnyConnect_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("send 1") << QStringLiteral("Button5");
        QTest::newRow("send 2") << QStringLiteral("Button6");
        // The receive buttons are named unevenly: Recevoir belongs to channel 1 and Button7 to
        // channel 2.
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
        // Both memos are checked for each button, so a failure that wrote into the other channel's
        // memo would show as well.
        QCOMPARE(driver.memoText("Memo1"), QStringLiteral("Réception\n"));
        QCOMPARE(driver.memoText("Memo2"), QStringLiteral("Réception\n"));
    }

    void shouldSendSendBoxTextAsOneLine_data()
    {
        addChannelColumn();
        // An empty "typed" cannot stand for "leave the box alone", since emptying the box is a
        // case of its own. This flag tells the two apart.
        QTest::addColumn<bool>("retype");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        // The text goes out in Windows-1252, one byte for each character: à is E0, followed by CR
        // LF as the line end.
        QTest::newRow("initial text") << 0 << false << QString() << QByteArray("Texte \xE0 envoyer\r\n");
        QTest::newRow("initial text, channel 2") << 1 << false << QString() << QByteArray("Texte \xE0 envoyer\r\n");
        QTest::newRow("empty box") << 0 << true << QString() << QByteArray("\r\n");
        // The euro sign is byte 80 in Windows-1252 and has no Latin-1 code, so this row fails if
        // the text is encoded as Latin-1. The spaces on both sides must not be trimmed.
        QTest::newRow("spaces kept, euro sign") << 1 << true << QStringLiteral(" € ") << QByteArray(" \x80 \r\n");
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
        // Disconnecting ends the stream, which makes the received bytes complete and lets them be
        // compared exactly, with nothing extra after the line.
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        QCOMPARE(QByteArray::fromStdString(peer.connection(0).received), sent);
        // Sending does not clear or change the box.
        QCOMPARE(driver.control<QLineEdit>(c.sendBox)->text(), retype ? typed : QStringLiteral("Texte à envoyer"));
    }

    void shouldSendLongPasteWholeAsOneLine_data()
    {
        addChannelColumn();
        QTest::newRow("channel 1") << 0;
        QTest::newRow("channel 2") << 1;
    }

    // Far longer than the 32767 characters a line edit holds by default.
    void shouldSendLongPasteWholeAsOneLine()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        // Both strings hold 39 entries in the same order, é and € being E9 and 80 in Windows-1252,
        // so one index picks a character and the byte expected for it.
        const QString characters = QStringLiteral("0123456789 abcdefghijklmnopqrstuvwxyz\u00E9\u20AC");
        const QByteArray bytes = QByteArray("0123456789 abcdefghijklmnopqrstuvwxyz\xE9\x80");
        constexpr int Length = 100000;
        QString pasted;
        QByteArray sent;
        for (int i = 0; i < Length; ++i) {
            // Steps of 7 through 39 characters reach every one of them, and i / 37 shifts the
            // pattern as it goes. Without the shift the text would repeat every 39 characters: i =
            // 0 and i = 39 would both give index 0, but with it i = 39 gives (273 + 1) % 39 = 1. A
            // block that is lost, doubled or moved is therefore more likely to show.
            pasted += characters[(i * 7 + i / 37) % characters.size()];
            sent += bytes[(i * 7 + i / 37) % bytes.size()];
        }
        sent += "\r\n";
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        driver.paste(c.sendBox, pasted);
        // Tells a box that cut the paste apart from a fault in sending.
        QCOMPARE(driver.control<QLineEdit>(c.sendBox)->text().size(), Length);
        QVERIFY(!answerMessageBox([&] { driver.click(c.sendButton); }));
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        const QByteArray received = QByteArray::fromStdString(peer.connection(0).received);
        // The size comes first, so a shortened line is reported as such and the check below is
        // left with changed bytes.
        QCOMPARE(received.size(), sent.size());
        QVERIFY2(received == sent, "the line arrived changed");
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
        // The last part is 40,000 zeros and a 1, which still has the value 1, so the whole text
        // means 127.0.0.1.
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
        // The two labels differ in kind: the address label repeats the host text with all its
        // zeros, while the port label shows the number that was read, without them.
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
        // "typed" is overwritten before the click. Had Enter sent it, the peer would hold
        // "typed\r\n" ahead of "clicked\r\n" and the exact comparison would fail.
        driver.type(c.sendBox, QStringLiteral("clicked"));
        driver.click(c.sendButton);
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        QCOMPARE(QByteArray::fromStdString(peer.connection(0).received), QByteArray("clicked\r\n"));
    }

    void shouldRefuseTextOutsideWindows1252()
    {
        const ChannelControls& c = Channels[0];
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        // The "a" before the character without a code could be sent alone by an encoder that works
        // as it goes. The peer must get nothing of this line.
        driver.type(c.sendBox, QStringLiteral("a\u4E2D"));
        const auto box = answerMessageBox([&] { driver.click(c.sendButton); });
        QVERIFY(box);
        QVERIFY2(box->text.contains(QStringLiteral("U+4E2D")), qPrintable(box->text));
        // The channel goes on: the next line goes through alone.
        driver.type(c.sendBox, QStringLiteral("b"));
        driver.click(c.sendButton);
        driver.click(c.disconnectButton);
        QVERIFY(waitForEnd(peer, 0));
        // Exactly "b\r\n" shows that the refused line left no bytes behind, neither on the wire
        // nor in a buffer that the next line would flush.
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
        // The length is given because the text holds a NUL, at which a plain literal would end. It
        // has 27 bytes in four lines: one padded with spaces and a tab, an empty one, one with a
        // single space, and one with a NUL after "café".
        LoopbackPeer peer(PeerScript().send(std::string("  first\t\r\n\r\n \r\ncaf\xE9\0after\r\n", 27)));
        FormDriver driver;
        QVERIFY(connectTo(driver, c, peer.portText()));
        // The whole script has been sent before the first click, so the receive results do not
        // depend on the peer's timing.
        QVERIFY(peer.waitUntilDone());
        const auto first = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY2(!first, qPrintable(first ? first->text : QString()));
        // The spaces and the tab around "first" are gone, and one click takes one line even though
        // more data is waiting.
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\n"));
        QVERIFY(!answerMessageBox([&] { driver.click(c.receiveButton); }));
        // This click passes over the empty line and the line with only a space, then shows "café";
        // what follows the NUL in that line is dropped.
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\ncafé\n"));
        const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Read Timeout."));
        // All four lines are used up, so the third click runs into the timeout, and the memo must
        // not gain even an empty line from it.
        QCOMPARE(driver.memoText(c.receptionArea), QStringLiteral("Réception\nfirst\ncafé\n"));
    }

    void shouldShowReceivedBytesUpToFirstNul_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QByteArray("OK") << QStringLiteral("OK");
        // Bytes 80 and 9F are € and Ÿ in Windows-1252 but control codes in Latin-1, so the row
        // tells the two decodings apart.
        QTest::newRow("Windows-1252") << QByteArray("\xE9t\xE9 \x80\x9F") << QStringLiteral("été €Ÿ");
        // The explicit sizes here and below keep the NUL and what follows it in the array; a plain
        // literal would be cut at the NUL.
        QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
        QTest::newRow("NUL first") << QByteArray("\0cd", 3) << QString();
    }

    void shouldShowReceivedBytesUpToFirstNul()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        // Calls the conversion directly, without a window or peer. The view carries its own
        // length, so the NUL reaches the function.
        QCOMPARE(receivedLineText(std::string_view(line.constData(), std::size_t(line.size()))), shown);
    }

    void shouldAppendBelowEverythingTheMemoHolds_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("initial text") << QStringLiteral("Réception\n") << QStringLiteral("Réception\nline\n");
        // A last line without a break gets one first, so the received line never joins the user's
        // text: "mine" becomes "mine\nline\n".
        QTest::newRow("user left no line break")
            << QStringLiteral("Réception\nmine") << QStringLiteral("Réception\nmine\nline\n");
        // The blank line stays, and no further break is put in before the new line.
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
        // The cursor is put at the start to show that the line goes to the end of the memo and not
        // to wherever the user last clicked.
        memo.moveCursor(QTextCursor::Start);
        appendReceivedLine(&memo, QStringLiteral("line"));
        QCOMPARE(memo.toPlainText(), after);
        // characterCount() includes the document's closing paragraph mark, so the last cursor
        // position is one less. For "line\n" that is 6 - 1 = 5.
        QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);
    }

    void shouldCloseBothConnectionsWhenWindowCloses()
    {
        LoopbackPeer peer;
        FormDriver driver;
        QVERIFY(connectTo(driver, Channels[0], peer.portText()));
        QVERIFY(connectTo(driver, Channels[1], peer.portText()));
        // Both channels use the same peer, so their connections are told apart by index, 0 and 1,
        // and both must exist before the window closes.
        QVERIFY(QTest::qWaitFor([&] { return peer.connectionCount() == std::size_t{2}; }));
        // The inner QVERIFY only leaves the lambda when it fails, but the failure is still
        // recorded. The outer one checks that closing with open connections brings up no error
        // box.
        QVERIFY(!answerMessageBox([&] { QVERIFY(driver.form().close()); }));
        QVERIFY(waitForEnd(peer, 0));
        QVERIFY(waitForEnd(peer, 1));
        // Closing the window ends the connections without the label change that the disconnect
        // button makes.
        QCOMPARE(driver.labelText("Label3"), QStringLiteral("Etat: Connecté "));
        QCOMPARE(driver.labelText("Label6"), QStringLiteral("Etat: Connecté "));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included here, after its
// definition.
QTEST_MAIN(FormChannelTest)
#include "formchanneltest.moc"
