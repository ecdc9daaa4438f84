// Idle: the window with both channels connected to silent peers, left alone; the process
// must use no CPU time at all while nothing happens.
#include "benchpeer.h"
#include "harness.h"
#include "privatedisplay.h"

#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <cstdlib>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

void connectChannel(TForm1& form, const char* host, const char* port, const char* button, int peerPort)
{
    form.findChild<QComboBox*>(QString::fromLatin1(host))->setCurrentText(QStringLiteral("127.0.0.1"));
    form.findChild<QComboBox*>(QString::fromLatin1(port))->setCurrentText(QString::number(peerPort));
    form.findChild<QPushButton*>(QString::fromLatin1(button))->click();
}

// Each thread of the process by id: its name, its run time in ns and how often it was run.
struct ThreadRun {
    std::string name;
    double runtime = 0;
    double timeslices = 0;
};

std::map<long, ThreadRun> threadRuns()
{
    std::map<long, ThreadRun> runs;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        ThreadRun run;
        double waited = 0;
        std::getline(comm, run.name);
        schedstat >> run.runtime >> waited >> run.timeslices;
        runs[std::stol(task.path().filename().string())] = run;
    }
    return runs;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchOptions options = parseOptions(argc, argv);
    const int idleMs = options.smoke ? 500 : 10 * 1000;
    // A real X server, as on a desktop; offscreen if the caller asked for it.
    std::optional<PrivateDisplay> server;
    if (!std::getenv("QT_QPA_PLATFORM")) {
        server.emplace(BenchScreen);
        ::setenv("DISPLAY", server->name().c_str(), 1);
    }

    BenchPeer peer1(drainUntilEnd);
    BenchPeer peer2(drainUntilEnd);
    QApplication application(argc, argv);
    TForm1 form([](const std::function<void()>& action) { action(); });
    form.show();
    form.activateWindow();
    connectChannel(form, "Host1", "Port1", "Button1", peer1.port());
    connectChannel(form, "Host2", "Port2", "Button3", peer2.port());
    const bool connected = form.findChild<QLabel*>(QStringLiteral("Label3"))->text().startsWith(QStringLiteral("Etat: Connect")) &&
                           form.findChild<QLabel*>(QStringLiteral("Label6"))->text().startsWith(QStringLiteral("Etat: Connect"));
    // Measured from a thread of our own, so that nothing of ours wakes the window's thread:
    // the watcher lets the window settle (shown, painted, activated), then measures while
    // the event loop has nothing to do, then ends it.
    double cpu = 0;
    double wakeUps = 0;
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long self = ::gettid();
        const auto before = threadRuns();
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        for (const auto& [id, run] : threadRuns()) {
            const auto earlier = before.find(id);
            if (id == self || earlier == before.end())
                continue;
            const double ran = run.timeslices - earlier->second.timeslices;
            const double runtime = run.runtime - earlier->second.runtime;
            if (ran > 0)
                std::printf("  thread %ld (%s): woken %.0f times, %.1f us\n", id, run.name.c_str(), ran,
                            runtime / 1e3);
            wakeUps += ran;
            cpu += runtime / 1e9;
        }
        QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
    });
    application.exec();
    watcher.join();
    form.close();

    std::printf("idle %d ms, both channels %s: %.3f ms CPU, %.0f wake-ups in all its threads but the watcher\n",
                idleMs, connected ? "connected" : "NOT connected", cpu * 1e3, wakeUps);
    printFigure(options, "idle", "both channels connected, " + std::to_string(idleMs / 1000.0).substr(0, 4) + " s alone",
                fixed(cpu * 1e3, 3) + " ms CPU, " + fixed(wakeUps, 0) + " wake-ups", "0 ms CPU",
                connected && cpu == 0);
    return 0;
}
