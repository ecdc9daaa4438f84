// A long send text: 10 MB pasted into the focused send box of the real window on an X server
// of its own. The process's CPU time while nothing happens for some seconds, then how long a
// click on the reception area takes to be answered (the click handled and the window
// repainted, the send box without its caret), then the send of the whole text to a peer.
#include "benchpeer.h"
#include "harness.h"
#include "privatedisplay.h"

#include "tform1.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int TextLength = 10 * 1000 * 1000;

// The CPU time of every thread of the process but the caller, in seconds.
double othersCpuSeconds()
{
    const long self = ::gettid();
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (std::stol(task.path().filename().string()) == self)
            continue;
        std::ifstream schedstat(task.path() / "schedstat");
        double runtime = 0;
        schedstat >> runtime;
        total += runtime / 1e9;
    }
    return total;
}

// Tells the watcher when a widget has been painted after it asked: the paint pass is over
// once the queued call runs, as it runs after the event that painted.
class PaintSignal : public QObject {
public:
    explicit PaintSignal(QWidget* watched) { watched->installEventFilter(this); }

    void arm()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        done_ = false;
    }
    // The monotonic time the paint pass ended, waiting at most a minute.
    std::optional<double> wait()
    {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, std::chrono::minutes(1), [&] { return done_; }))
            return std::nullopt;
        return at_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            std::lock_guard lock(mutex_);
            if (armed_) {
                armed_ = false;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        std::lock_guard inner(mutex_);
                        at_ = monotonicSeconds();
                        done_ = true;
                        answered_.notify_all();
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    bool armed_ = false;
    bool done_ = false;
    double at_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int idleMs = options.smoke ? 500 : 10 * 1000;
    const int clicks = options.smoke ? 1 : 5;
    std::optional<PrivateDisplay> server;
    if (!std::getenv("QT_QPA_PLATFORM")) {
        server.emplace(BenchScreen);
        ::setenv("DISPLAY", server->name().c_str(), 1);
    }

    BenchPeer peer(drainUntilEnd);
    QApplication application(argc, argv);
    TForm1 form([](const std::function<void()>& action) { action(); });
    form.show();
    form.activateWindow();
    form.findChild<QComboBox*>(QStringLiteral("Host1"))->setCurrentText(QStringLiteral("127.0.0.1"));
    form.findChild<QComboBox*>(QStringLiteral("Port1"))->setCurrentText(QString::number(peer.port()));
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    const bool connected = form.findChild<QLabel*>(QStringLiteral("Label3"))->text().startsWith(QStringLiteral("Etat: Connect"));

    auto* box = form.findChild<QLineEdit*>(QStringLiteral("Edit5"));
    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    QString text(TextLength, Qt::Uninitialized);
    const QString letters = QStringLiteral("0123456789 abcdefghijklmnopqrstuvwxyz\u00E9\u20AC");
    for (int i = 0; i < TextLength; ++i)
        text[i] = letters[(i * 7 + i / 37) % letters.size()];
    QApplication::clipboard()->setText(text);
    box->setFocus();
    box->selectAll();
    box->paste();
    const bool pasted = box->text().size() == TextLength;

    PaintSignal memoPainted(memo->viewport());
    PaintSignal boxPainted(box);
    double idleCpu = 0;
    std::vector<double> answers;
    bool answered = true;
    double sendSeconds = 0;
    std::thread watcher([&] {
        // Let the window settle: shown, painted, the paste laid out.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double before = othersCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        idleCpu = othersCpuSeconds() - before;
        for (int round = 0; round < clicks && answered; ++round) {
            memoPainted.arm();
            const double start = monotonicSeconds();
            QMetaObject::invokeMethod(&form, [&] { QTest::mouseClick(memo->viewport(), Qt::LeftButton); });
            const auto end = memoPainted.wait();
            answered = end.has_value();
            if (answered)
                answers.push_back((*end - start) * 1e3);
            // The focus back in the box, for the next round.
            boxPainted.arm();
            QMetaObject::invokeMethod(&form, [&] { box->setFocus(Qt::MouseFocusReason); });
            answered = answered && boxPainted.wait().has_value();
        }
        QMetaObject::invokeMethod(&form, [&] {
            const double start = monotonicSeconds();
            form.findChild<QPushButton*>(QStringLiteral("Button5"))->click();
            sendSeconds = monotonicSeconds() - start;
            QApplication::quit();
        });
    });
    application.exec();
    watcher.join();
    form.close();

    const double slowest = answers.empty() ? 0 : maximum(answers);
    std::printf("10 MB in the focused send box (%s, %s): %.3f ms CPU in %d ms alone; a click on the reception "
                "area %s (median %.1f ms, slowest %.1f ms of %zu); the send took %.0f ms\n",
                pasted ? "pasted whole" : "NOT pasted whole", connected ? "connected" : "NOT connected", idleCpu * 1e3,
                idleMs, answered ? "answered" : "NOT answered within a minute", answers.empty() ? 0 : median(answers),
                slowest, answers.size(), sendSeconds * 1e3);
    const std::string idleCase = "10 MB in the focused send box, " + fixed(idleMs / 1000.0, 1) + " s alone";
    printFigure(options, "long send text, idle", idleCase, fixed(idleCpu * 1e3, 3) + " ms CPU", "0 ms CPU",
                pasted && idleCpu * 1e3 < 1);
    printFigure(options, "long send text, click", "a click on the reception area, slowest of " + std::to_string(clicks),
                fixed(slowest, 1) + " ms", "100 ms", pasted && answered && slowest < 100);
    return 0;
}
