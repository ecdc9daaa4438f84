// Reception area: 1000 received lines appended to an empty memo, and 1000 more to one that
// already holds 100,000 lines, each append followed by the event loop's pass that lays out
// and paints it, as after a click on the receive button. Both memos live in one real window.
#include "harness.h"

#include "controls.h"
#include "tform1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

namespace {

constexpr int Appends = 1000;
constexpr int HeldLines = 100000;

QString receivedLine(int index) { return QStringLiteral("OK 23.5 V 0.412 A channel ready #%1").arg(index); }

double appendBatch(QPlainTextEdit* memo)
{
    const double start = monotonicSeconds();
    for (int line = 0; line < Appends; ++line) {
        appendReceivedLine(memo, receivedLine(line));
        QApplication::processEvents();
    }
    return monotonicSeconds() - start;
}

// Takes the batch off again, so that every round starts from the same number of lines.
void removeLastLines(QPlainTextEdit* memo, int count)
{
    QTextDocument* document = memo->document();
    QTextCursor cursor(document->findBlockByNumber(document->blockCount() - 1 - count));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int rounds = options.smoke ? 1 : 11;
    QApplication application(argc, argv);
    TForm1 form([](const std::function<void()>& action) { action(); });
    form.show();
    QApplication::processEvents();
    auto* empty = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    auto* full = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo2"));
    if (!empty || !full)
        return 1;

    QStringList held;
    for (int line = 0; line < HeldLines; ++line)
        held << receivedLine(line);
    full->setPlainText(held.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    appendReceivedLine(full, receivedLine(0)); // the view follows the end from here on
    QApplication::processEvents();
    const int fullBlocks = full->document()->blockCount();

    std::vector<double> emptyTimes, fullTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        empty->clear();
        QApplication::processEvents();
        const auto [e, f] = alternated(round, [&] { return appendBatch(empty); }, [&] { return appendBatch(full); });
        removeLastLines(full, full->document()->blockCount() - fullBlocks);
        QApplication::processEvents();
        emptyTimes.push_back(e);
        fullTimes.push_back(f);
        ratios.push_back(f / e);
    }
    const double ratio = median(ratios);
    std::printf("reception area: 1000 appends into an empty memo %.2f ms, into one of %d lines %.2f ms, ratio %.3f "
                "(range %.3f-%.3f)\n",
                median(emptyTimes) * 1e3, HeldLines, median(fullTimes) * 1e3, ratio, minimum(ratios),
                maximum(ratios));
    printFigure(options, "reception area", "1000 appends: into 100,000 lines vs into empty",
                fixed(median(fullTimes) * 1e3, 1) + " ms / " + fixed(median(emptyTimes) * 1e3, 1) +
                    " ms = " + fixed(ratio, 3) + " x",
                "<= 1.5 x", ratio <= 1.5);
    return 0;
}
