// The window and the command against the same peer script: the same lines shown, the same
// failure text, the same bytes on the wire. The window is driven through its buttons under
// the offscreen platform; the command runs as a process, one step per button press.
#include "escaped.h"
#include "formdriver.h"
#include "lineprocess.h"
#include "loopbackpeer.h"

#include <QTest>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// One press of a channel's button: Envoyer with the send box's text, or Recevoir.
struct Press {
    bool send;
    QString text;
};

Press envoyer(const QString& text) { return {true, text}; }
const Press Recevoir{false, {}};

struct Shown {
    QString lines;   // what the reception area gained, one line after another, each ended by a newline
    QString failure; // the error box's text, or the command's standard error without its newline
    std::string wire; // what the peer received
};

const QString InitialMemo = QStringLiteral("Réception\n");

// What the client sent on the peer's connection, once it has ended its stream; the command
// may have come and gone before the peer accepted its connection.
std::string wireOf(LoopbackPeer& peer, bool refusing)
{
    if (refusing)
        return {};
    return peer.waitUntilEnded(0).received;
}

// Presses the buttons in order until an error box appears, as the command stops at a failure.
Shown throughTheWindow(const PeerScript& script, const std::vector<Press>& presses, bool refusing)
{
    LoopbackPeer peer(script);
    RefusingPort refused;
    FormDriver driver;
    const ChannelControls& c = Channels[0];
    Shown shown;
    driver.type(c.hostBox, QStringLiteral("127.0.0.1"));
    driver.type(c.portBox, QString::fromStdString(refusing ? refused.portText() : peer.portText()));
    std::optional<SeenBox> box = answerMessageBox([&] { driver.click(c.connectButton); });
    for (const Press& press : presses) {
        if (box)
            break;
        if (press.send) {
            // What a keyboard's keys do not name comes through the clipboard, as a user pastes it.
            if (press.text.isEmpty())
                driver.type(c.sendBox, press.text);
            else
                driver.paste(c.sendBox, press.text);
            box = answerMessageBox([&] { driver.click(c.sendButton); });
        } else {
            box = answerMessageBox([&] { driver.click(c.receiveButton); });
        }
    }
    if (box)
        shown.failure = box->text;
    shown.lines = driver.memoText(c.receptionArea).mid(InitialMemo.size());
    driver.click(c.disconnectButton);
    shown.wire = wireOf(peer, refusing);
    return shown;
}

Shown throughTheCommand(const PeerScript& script, const std::vector<Press>& presses, bool refusing)
{
    LoopbackPeer peer(script);
    RefusingPort refused;
    std::vector<std::string> arguments{"127.0.0.1", refusing ? refused.portText() : peer.portText()};
    for (const Press& press : presses) {
        if (press.send)
            arguments.insert(arguments.end(), {"--send", press.text.toStdString()});
        else
            arguments.push_back("--receive");
    }
    const LineRun run = runLine(arguments);
    Shown shown;
    shown.lines = QString::fromStdString(run.output);
    shown.failure = QString::fromStdString(run.error);
    if (shown.failure.endsWith(u'\n'))
        shown.failure.chop(1);
    shown.wire = wireOf(peer, refusing);
    return shown;
}

} // namespace

Q_DECLARE_METATYPE(PeerScript)
Q_DECLARE_METATYPE(std::vector<Press>)

class WindowAgreementTest : public QObject {
    Q_OBJECT

private slots:
    void shouldShowWhatTheWindowShows_data()
    {
        QTest::addColumn<PeerScript>("script");
        QTest::addColumn<std::vector<Press>>("presses");
        QTest::addColumn<bool>("refusing");
        QTest::newRow("lines trimmed, blank lines skipped, Windows-1252, then a timeout")
            << PeerScript().send("  one\t\r\n\r\n \r\ntwo\r\n\x80 \xE9t\xE9\r\nab\0cd\r\n"s).waitForEnd()
            << std::vector<Press>{Recevoir, Recevoir, Recevoir, Recevoir, Recevoir} << false;
        QTest::newRow("sends in Windows-1252, receives the answer")
            << PeerScript().waitForBytes(17).send("re\xE7u\r\n").waitForEnd()
            << std::vector<Press>{envoyer(QStringLiteral("Texte à envoyer")), Recevoir, envoyer(QString())} << false;
        QTest::newRow("peer closes after an unfinished line")
            << PeerScript().send("one\r\npartial").close()
            << std::vector<Press>{Recevoir, Recevoir, Recevoir} << false;
        QTest::newRow("line over the limit")
            << PeerScript().send(std::string(16385, 'x') + "\r\n").waitForEnd()
            << std::vector<Press>{Recevoir} << false;
        QTest::newRow("character without a Windows-1252 code")
            << PeerScript().waitForEnd()
            << std::vector<Press>{envoyer(QStringLiteral("a")), envoyer(QStringLiteral("Ω")), envoyer(QStringLiteral("b"))} << false;
        QTest::newRow("refused connect")
            << PeerScript() << std::vector<Press>{envoyer(QStringLiteral("a"))} << true;
    }

    void shouldShowWhatTheWindowShows()
    {
        QFETCH(PeerScript, script);
        QFETCH(std::vector<Press>, presses);
        QFETCH(bool, refusing);
        const Shown window = throughTheWindow(script, presses, refusing);
        const Shown command = throughTheCommand(script, presses, refusing);
        // The one difference by design: the window's line ends at a NUL, the command prints
        // the NUL as U+2400 and the rest of the line after it.
        QStringList commandLines = command.lines.split(u'\n');
        for (QString& line : commandLines) {
            if (const qsizetype nul = line.indexOf(QChar(0x2400)); nul >= 0)
                line.truncate(nul);
        }
        QCOMPARE(commandLines.join(u'\n'), window.lines);
        QCOMPARE(command.failure, window.failure);
        QCOMPARE(escaped(command.wire), escaped(window.wire));
        // The case is about something: each shows a line or a failure.
        QVERIFY(!window.lines.isEmpty() || !window.failure.isEmpty());
    }
};

QTEST_MAIN(WindowAgreementTest)
#include "windowagreement_test.moc"
