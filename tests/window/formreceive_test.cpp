// The receive as a user meets it through Recevoir and Button7: the window's own two clients,
// with the settings the program ships, against loopback peers. The bounds are those a user
// would notice: a silence of 100 ms fails the receive, a line of 16384 bytes arrives.
#include "formdriver.h"
#include "loopbackpeer.h"
#include "shownbytes.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString InitialMemo = QStringLiteral("Réception\n");

void addChannelRows()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("channel 1") << 0;
    QTest::newRow("channel 2") << 1;
}

} // namespace

class FormReceiveTest : public QObject {
    Q_OBJECT

private slots:
    void shouldFailWithReadTimeoutAfterAHundredMillisecondsOfSilence_data() { addChannelRows(); }

    // Wide bounds, so that a loaded machine passes: never before 100 ms, and far sooner
    // than a timeout of a second would allow.
    void shouldFailWithReadTimeoutAfterAHundredMillisecondsOfSilence()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer; // accepts and says nothing
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        for (int press = 0; press < 2; ++press) {
            QElapsedTimer clock;
            clock.start();
            const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
            const qint64 elapsed = clock.elapsed();
            QVERIFY(box);
            QCOMPARE(box->text, QStringLiteral("Read Timeout."));
            QVERIFY2(elapsed >= 100, qPrintable(QStringLiteral("failed after %1 ms").arg(elapsed)));
            QVERIFY2(elapsed < 1000, qPrintable(QStringLiteral("failed after %1 ms").arg(elapsed)));
            QCOMPARE(driver.memoText(c.receptionArea), InitialMemo);
        }
        QCOMPARE(driver.labelText(c.stateLabel), QStringLiteral("Etat: Connecté "));
    }

    void shouldReceiveALineWhosePiecesComeSixtyMillisecondsApart_data() { addChannelRows(); }

    void shouldReceiveALineWhosePiecesComeSixtyMillisecondsApart()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        // The pieces start once the send box's line has arrived, so the receive is already waiting.
        LoopbackPeer peer(PeerScript()
                              .waitForBytes(17) // "Texte à envoyer" CR LF
                              .send("pie")
                              .pause(60ms)
                              .send("ces ")
                              .pause(60ms)
                              .send("apart\r\n")
                              .waitForEnd());
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        QVERIFY(!answerMessageBox([&] { driver.click(c.sendButton); }));
        const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY2(!box, qPrintable(box ? box->text : QString()));
        QCOMPARE(driver.memoText(c.receptionArea), InitialMemo + QStringLiteral("pieces apart\n"));
    }

    void shouldShowALineWithCarriageReturnsAsOneLine_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("shown");
        // Inside a line a CR is kept, shown by its mark; the CR before the LF goes with the
        // line end, and CRs at either end go with the trimming.
        const struct {
            const char* name;
            QByteArray sent;
            QString shown;
        } rows[] = {
            {"CR alone", "A\rB\r\n", QStringLiteral("A␍B")},
            {"CR alone, bare LF", "A\rB\n", QStringLiteral("A␍B")},
            {"two CRs inside", "A\r\rB\r\n", QStringLiteral("A␍␍B")},
            {"CR CR LF", "A\rB\r\r\n", QStringLiteral("A␍B")},
            {"CR at start", "\rA\rB\r\n", QStringLiteral("A␍B")},
            {"CR at start and end", "\rAB\r\r\n", QStringLiteral("AB")},
            {"CRs and spaces around", " \r A\rB \r \r\n", QStringLiteral("A␍B")},
            {"CR line before", "\r\r\nA\rB\r\n", QStringLiteral("A␍B")},
        };
        for (const auto& row : rows) {
            QTest::newRow(qPrintable(QStringLiteral("%1, channel 1").arg(QLatin1String(row.name)))) << 0 << row.sent << row.shown;
            QTest::newRow(qPrintable(QStringLiteral("%1, channel 2").arg(QLatin1String(row.name)))) << 1 << row.sent << row.shown;
        }
    }

    // One received line is one line of the reception area, and the next comes below it.
    void shouldShowALineWithCarriageReturnsAsOneLine()
    {
        QFETCH(int, channel);
        QFETCH(QByteArray, sent);
        QFETCH(QString, shown);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer(PeerScript().send(sent.toStdString() + "next\r\n"));
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        QVERIFY(peer.waitUntilDone());
        for (int press = 0; press < 2; ++press) {
            const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
            QVERIFY2(!box, qPrintable(box ? box->text : QString()));
        }
        QCOMPARE(driver.memoText(c.receptionArea), InitialMemo + shown + QStringLiteral("\nnext\n"));
        // The initial line, the received one, the next, and the empty line after the last break.
        const QTextDocument* document = driver.control<QPlainTextEdit>(c.receptionArea)->document();
        QCOMPARE(document->blockCount(), 4);
        QCOMPARE(document->findBlockByNumber(1).text(), shown);
    }

    void shouldShowEveryByteOfALineAsOneVisibleCharacter_data() { addChannelRows(); }

    // Each byte but LF (the line end) between two letters, one line each, through the window's
    // client and memo: the same character whatever the font; a NUL ends the line's text.
    void shouldShowEveryByteOfALineAsOneVisibleCharacter()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        std::string lines;
        QStringList shown;
        for (int value = 0; value < 256; ++value) {
            if (value == '\n')
                continue;
            lines += std::string("A") + char(value) + "B\r\n";
            shown << (value == 0 ? QStringLiteral("A") : QStringLiteral("A") + shownCharacterOf(static_cast<unsigned char>(value)) + u'B');
        }
        LoopbackPeer peer(PeerScript().send(lines));
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        QVERIFY(peer.waitUntilDone());
        for (int press = 0; press < shown.size(); ++press) {
            const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
            QVERIFY2(!box, qPrintable(box ? box->text : QString()));
        }
        const QTextDocument* document = driver.control<QPlainTextEdit>(c.receptionArea)->document();
        QCOMPARE(document->blockCount(), 1 + shown.size() + 1);
        for (int line = 0; line < shown.size(); ++line)
            QCOMPARE(document->findBlockByNumber(1 + line).text(), shown[line]);
    }

    void shouldSendAShownLinePastedIntoTheSendBoxAsItWasReceived_data() { addChannelRows(); }

    // Copied from the reception area with Ctrl+C and pasted into the send box with Ctrl+V, a
    // line goes back to the peer with the control bytes it came with, CR and DEL included.
    void shouldSendAShownLinePastedIntoTheSendBoxAsItWasReceived()
    {
        QFETCH(int, channel);
        const ChannelControls& c = Channels[channel];
        std::string line = "A";
        for (int value = 1; value < 256; ++value) {
            // Not the line end, nor the undefined bytes, whose U+FFFD stands for any of them.
            if (value != '\n' && value != 0x81 && value != 0x8D && value != 0x8F && value != 0x90 && value != 0x9D)
                line += char(value);
        }
        line += "B";
        LoopbackPeer peer(PeerScript().send(line + "\r\n").waitForEnd());
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        const auto received = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY2(!received, qPrintable(received ? received->text : QString()));
        auto* memo = driver.control<QPlainTextEdit>(c.receptionArea);
        // Selected as a drag over the wrapped line would select it.
        QTextCursor selection(memo->document()->findBlockByNumber(1));
        selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        memo->setFocus();
        memo->setTextCursor(selection);
        QApplication::clipboard()->clear();
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!QApplication::clipboard()->text().isEmpty());
        auto* sendBox = driver.control<QLineEdit>(c.sendBox);
        QTest::mouseClick(sendBox, Qt::LeftButton);
        QTest::keyClick(sendBox, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(sendBox, Qt::Key_V, Qt::ControlModifier);
        const auto sent = answerMessageBox([&] { driver.click(c.sendButton); });
        QVERIFY2(!sent, qPrintable(sent ? sent->text : QString()));
        driver.click(c.disconnectButton);
        QVERIFY(peer.waitUntilDone());
        const QByteArray wire = QByteArray::fromStdString(peer.connection(0).received);
        const QByteArray expected = QByteArray::fromStdString(line + "\r\n");
        // Where the bytes first part, so that a failure names the byte.
        qsizetype same = 0;
        while (same < wire.size() && same < expected.size() && wire[same] == expected[same])
            ++same;
        QCOMPARE(wire.mid(same, 4).toHex(' '), expected.mid(same, 4).toHex(' '));
    }

    void shouldDeliverLinesOfUpTo16384BytesAndRefuseLonger_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("16384 bytes, channel 1") << 0 << QByteArray(16384, 'x') + "\n" << true;
        QTest::newRow("16384 bytes, channel 2") << 1 << QByteArray(16384, 'x') + "\n" << true;
        QTest::newRow("16383 bytes and CR, channel 2") << 1 << QByteArray(16383, 'x') + "\r\n" << true;
        QTest::newRow("16385 bytes, channel 1") << 0 << QByteArray(16385, 'x') + "\n" << false;
        QTest::newRow("16385 bytes, channel 2") << 1 << QByteArray(16385, 'x') + "\n" << false;
        QTest::newRow("16384 bytes and CR, channel 1") << 0 << QByteArray(16384, 'x') + "\r\n" << false;
    }

    void shouldDeliverLinesOfUpTo16384BytesAndRefuseLonger()
    {
        QFETCH(int, channel);
        QFETCH(QByteArray, sent);
        QFETCH(bool, delivered);
        const ChannelControls& c = Channels[channel];
        LoopbackPeer peer(PeerScript().send(sent.toStdString()));
        FormDriver driver;
        QVERIFY(driver.connectTo(c, peer.portText()));
        QVERIFY(peer.waitUntilDone());
        const auto box = answerMessageBox([&] { driver.click(c.receiveButton); });
        if (delivered) {
            QVERIFY2(!box, qPrintable(box ? box->text : QString()));
            QCOMPARE(driver.memoText(c.receptionArea), InitialMemo + QString(sent.count('x'), u'x') + u'\n');
            return;
        }
        QVERIFY(box);
        QCOMPARE(box->text, QStringLiteral("Max line length exceeded."));
        // The line stays buffered: the next press fails the same way.
        const auto again = answerMessageBox([&] { driver.click(c.receiveButton); });
        QVERIFY(again);
        QCOMPARE(again->text, QStringLiteral("Max line length exceeded."));
        QCOMPARE(driver.memoText(c.receptionArea), InitialMemo);
    }
};

QTEST_MAIN(FormReceiveTest)
#include "formreceive_test.moc"
