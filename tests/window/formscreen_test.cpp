// The window on screens of several sizes and scales: where the designed place and size fit the
// screen's available area they stay; where they do not, the window fits inside it and scrolls.
#include "designedlayout.h"
#include "formdriver.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A screen, and where the window should open on it and how small it may be made (outer sizes).
struct ScreenCase {
    const char* name;
    QSize pixels;
    int scalePercent;
    QRect frame;
    QSize smallest;
    QPoint origin{}; // its top-left corner in the desktop's coordinates
};

constexpr std::array<ScreenCase, 5> ScreenCases = {{
    // Room enough: the designed place and size, and the designed smallest size.
    {"desktop1280x1024at100", {1280, 1024}, 100, {248, 156, 1010, 500}, {1010, 500}},
    {"laptop1280x800at100", {1280, 800}, 100, {248, 156, 1010, 500}, {1010, 500}},
    // 1024 x 640 of room: the window keeps its size, moved up and left to lie inside.
    {"laptop1280x800at125", {1280, 800}, 125, {14, 140, 1010, 500}, {1010, 500}},
    // 640 x 400 of room: the window takes all of it, and may not be made larger than that.
    {"laptop1280x800at200", {1280, 800}, 200, {0, 0, 640, 400}, {640, 400}},
    // The one screen lies right of the designed place (the screen on the left was removed):
    // the window opens on it, as near the designed place as it can.
    {"screenRightOfTheDesignedPlace", {1280, 1024}, 100, {1280, 156, 1010, 500}, {1010, 500}, {1280, 0}},
}};

const ScreenCase* screenCase(const char* name)
{
    for (const ScreenCase& screen : ScreenCases) {
        if (std::strcmp(screen.name, name) == 0)
            return &screen;
    }
    return nullptr;
}

} // namespace

class FormScreenTest : public QObject {
    Q_OBJECT

public:
    explicit FormScreenTest(const ScreenCase& screen) : screen_(screen) {}

private slots:
    void shouldHaveTheScreenOfTheCase()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(available.size(), screen_.pixels * 100 / screen_.scalePercent);
    }

    void shouldOpenInsideTheAvailableArea()
    {
        FormDriver driver;
        const TForm1& form = driver.form();
        QCOMPARE(form.frameGeometry(), screen_.frame);
        QVERIFY(form.screen()->availableGeometry().contains(form.frameGeometry()));
    }

    void shouldRefuseToShrinkBelowTheSmallestSize()
    {
        FormDriver driver;
        TForm1& form = driver.form();
        const QSize frame = form.frameGeometry().size() - form.size();
        form.resize(QSize(100, 100) - frame);
        QCOMPARE(form.frameGeometry().size(), screen_.smallest);
    }

    // Every control can be scrolled into view, whole, inside a window that lies on the screen.
    void shouldScrollToEveryControl_data()
    {
        QTest::addColumn<QString>("name");
        for (const DesignedPlace& place : DesignedLayout)
            QTest::newRow(place.name) << QString::fromLatin1(place.name);
    }

    void shouldScrollToEveryControl()
    {
        QFETCH(QString, name);
        FormDriver driver;
        TForm1& form = driver.form();
        auto* scrollArea = form.findChild<QScrollArea*>();
        const bool fits = screen_.frame.size() == TForm1::DesignedSize;
        QCOMPARE(scrollArea->horizontalScrollBar()->isVisible(), !fits);
        QCOMPARE(scrollArea->verticalScrollBar()->isVisible(), !fits);
        // Each scroll bar moved as far as it goes towards the control's top-left corner.
        const QWidget* control = driver.control(name);
        const QRect inArea(control->mapTo(scrollArea->widget(), QPoint(0, 0)), control->size());
        QScrollBar* horizontal = scrollArea->horizontalScrollBar();
        QScrollBar* vertical = scrollArea->verticalScrollBar();
        horizontal->setValue(std::min(inArea.left(), horizontal->maximum()));
        vertical->setValue(std::min(inArea.top(), vertical->maximum()));
        const QRect shown(control->mapTo(scrollArea->viewport(), QPoint(0, 0)), control->size());
        QVERIFY2(scrollArea->viewport()->rect().contains(shown), "the scroll bars do not reach the control");
        QVERIFY(form.screen()->availableGeometry().contains(form.frameGeometry()));
    }

private:
    const ScreenCase& screen_;
};

// The platform reads its screens once, as it starts: each screen is tried in a process of its own.
int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--screen") == 0) {
        const ScreenCase* screen = screenCase(argv[2]);
        if (!screen)
            return 2;
        QApplication application(argc, argv);
        FormScreenTest test(*screen);
        char* testArguments[] = {argv[0], nullptr};
        return QTest::qExec(&test, 1, testArguments);
    }

    int failed = 0;
    for (const ScreenCase& screen : ScreenCases) {
        char configPath[] = "/tmp/tqx-screen-XXXXXX";
        const int configFd = ::mkstemp(configPath);
        if (configFd < 0)
            return 2;
        ::close(configFd);
        // A scale of the desktop is a resolution: Qt scales by its ratio to 96 dpi.
        std::ofstream(configPath) << R"({"screens": [{"name": "screen", "x": )" << screen.origin.x()
                                  << R"(, "y": )" << screen.origin.y() << R"(, "width": )" << screen.pixels.width() << R"(, "height": )" << screen.pixels.height()
                                  << R"(, "logicalDpi": )" << 96 * screen.scalePercent / 100 << "}]}";
        ::setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + configPath).c_str(), 1);
        std::printf("Screen %s\n", screen.name);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/proc/self/exe", argv[0], "--screen", screen.name, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        const bool passed = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                            WEXITSTATUS(status) == 0;
        ::unlink(configPath);
        if (!passed) {
            std::printf("FAIL: screen %s\n", screen.name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

#include "formscreen_test.moc"
