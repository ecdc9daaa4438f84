// The error box on a real X server: it belongs to the main window as the window system sees it.
#include "childprocess.h"
#include "errorbox.h"
#include "errors.h"
#include "privatedisplay.h"
#include "temporaryhome.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

PrivateDisplay* display = nullptr;

std::string windowId(WId id) { return QStringLiteral("0x%1").arg(id, 0, 16).toStdString(); }

// The windows a window manager manages, from the bottom of its stack to the top.
std::vector<WId> stackingOrder()
{
    std::vector<WId> order;
    const std::optional<std::string> list = display->property("root", "_NET_CLIENT_LIST_STACKING");
    if (!list)
        return order;
    const QRegularExpression window(QStringLiteral("0x[0-9a-f]+"));
    for (const QRegularExpressionMatch& match : window.globalMatch(QString::fromStdString(*list)))
        order.push_back(match.captured(0).toULongLong(nullptr, 16));
    return order;
}

int stackIndex(const std::vector<WId>& order, WId window)
{
    const auto found = std::find(order.begin(), order.end(), window);
    return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

// A window manager of the test's own on the test's X server, for as long as it lives: one
// that keeps a transient window above the window it is transient for, as every desktop's does.
class WindowManager {
public:
    WindowManager()
        : home_(), manager_({"openbox"}, withHome({pathVariable(), display->variable()}), ChildProcess::Output::Inherited)
    {
        running_ = QTest::qWaitFor([] { return display->property("root", "_NET_SUPPORTING_WM_CHECK").has_value(); },
                                   static_cast<int>(StartLimit.count()));
    }
    ~WindowManager()
    {
        manager_.signal(SIGTERM);
        manager_.waitForExit(EndLimit);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return running_; }

private:
    std::vector<std::string> withHome(std::vector<std::string> environment) const
    {
        const std::vector<std::string> variables = home_.variables();
        environment.insert(environment.end(), variables.begin(), variables.end());
        return environment;
    }

    TemporaryHome home_;
    ChildProcess manager_;
    bool running_ = false;
};

// While the dispatch shows a failure's box over the window, runs the check on that box, then answers it.
void withErrorBox(TForm1& form, const std::function<void(QMessageBox&)>& check)
{
    bool checked = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        watch.stop();
        check(*box);
        checked = true;
        box->button(QMessageBox::Ok)->click();
    });
    watch.start();
    dispatchAction(form, [] { throw ChannelError(FailureKind::ConnectionFailed, "Not Connected"); });
    QVERIFY2(checked, "no error box was shown");
}

} // namespace

class ErrorBoxX11Test : public QObject {
    Q_OBJECT

private slots:
    // The user raises the blocked window, as a click on it or its taskbar entry does: the
    // window manager keeps the box above it.
    void shouldStayAboveTheMainWindowWhenItIsRaised()
    {
        if (missingTool({"openbox", "xdotool"}))
            QSKIP("openbox or xdotool is not installed");
        WindowManager manager;
        QVERIFY2(manager.running(), "the window manager did not start");
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        withErrorBox(form, [&](QMessageBox& box) {
            QVERIFY(QTest::qWaitFor([&] { return stackIndex(stackingOrder(), box.winId()) >= 0; }));
            QVERIFY(outputOf({"xdotool", "windowraise", windowId(form.winId())}, {pathVariable(), display->variable()}));
            // The raise has been handled once a request made after it has been.
            QVERIFY(outputOf({"xdotool", "getwindowgeometry", windowId(form.winId())},
                             {pathVariable(), display->variable()}));
            const std::vector<WId> order = stackingOrder();
            QVERIFY2(stackIndex(order, form.winId()) >= 0, "the window manager does not manage the window");
            QVERIFY2(stackIndex(order, box.winId()) > stackIndex(order, form.winId()), "the window was raised above its box");
        });
    }

    // A window manager keeps a transient window above the one it is transient for, and
    // centred on it; _NET_WM_STATE_MODAL tells it that the box blocks the application.
    void shouldBeTransientForTheMainWindowAndModal()
    {
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        withErrorBox(form, [&](QMessageBox& box) {
            const std::optional<std::string> owner = display->property(windowId(box.winId()), "WM_TRANSIENT_FOR");
            QVERIFY2(owner, "the box is transient for no window");
            QCOMPARE(QString::fromStdString(*owner).section(QLatin1Char('#'), -1).trimmed(),
                     QString::fromStdString(windowId(form.winId())));
            const std::optional<std::string> state = display->property(windowId(box.winId()), "_NET_WM_STATE");
            QVERIFY2(state && state->find("_NET_WM_STATE_MODAL") != std::string::npos, "the box is not modal");
            // Wayland's child toplevel is the same relation: Qt's transient parent.
            QCOMPARE(box.windowHandle()->transientParent(), form.windowHandle());
            QVERIFY2((box.frameGeometry().center() - form.frameGeometry().center()).manhattanLength() <= 2,
                     "the box is not centred on the window");
        });
    }
};

int main(int argc, char* argv[])
{
    // Without the tools there is no X server to show the box on: skipped, not failed.
    if (const std::optional<std::string> tool = missingTool({"Xvfb", "xprop", "xwininfo"})) {
        std::printf("SKIP: %s is not installed\n", tool->c_str());
        return 77;
    }
    PrivateDisplay server;
    display = &server;
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    ErrorBoxX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "errorboxx11test.moc"
