// The error box on a real X server: it belongs to the main window as the window system sees it.
#include "childprocess.h"
#include "errorbox.h"
#include "errors.h"
#include "privatedisplay.h"
#include "windowmanager.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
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

std::string windowId(WId id) { return PrivateDisplay::windowId(id); }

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

// The bits of _MOTIF_WM_HINTS: which fields it holds, then the functions and the decorations.
constexpr unsigned long MotifFunctions = 1, MotifDecorations = 2;
constexpr unsigned long MotifFunctionAll = 1, MotifFunctionMinimise = 8, MotifFunctionMaximise = 16, MotifFunctionClose = 32;
constexpr unsigned long MotifDecorationAll = 1, MotifDecorationTitle = 8, MotifDecorationMinimise = 32,
                        MotifDecorationMaximise = 64;

std::vector<unsigned long> motifHints(const QWidget& window)
{
    std::vector<unsigned long> fields;
    const std::optional<std::string> hints = display->property(windowId(window.winId()), "_MOTIF_WM_HINTS");
    if (!hints)
        return fields;
    const QRegularExpression field(QStringLiteral("0x[0-9a-f]+|\\b[0-9]+\\b"));
    const QString values = QString::fromStdString(*hints).section(QLatin1Char('='), 1);
    for (const QRegularExpressionMatch& match : field.globalMatch(values))
        fields.push_back(match.captured(0).toULong(nullptr, 0));
    return fields;
}

// On the centre of the screen, as the X server reports the screen.
// The frame as the window knows it: the widget's own frame geometry follows the window's
// frame margins only in a later event, which a loaded machine delivers late.
bool centredOnTheScreen(const QWidget& box)
{
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    return (box.windowHandle()->frameGeometry().center() - centre).manhattanLength() <= 3;
}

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
        WindowManager manager(*display);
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

    // A window manager keeps a transient window above the one it is transient for;
    // _NET_WM_STATE_MODAL tells it that the box blocks the application.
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
            QVERIFY2(centredOnTheScreen(box), "the box is not centred on the screen");
        });
    }

    // Where the window manager lets the program place it, it stays on the screen's centre.
    void shouldStandOnTheScreensCentreUnderAWindowManager()
    {
        if (missingTool({"openbox"}))
            QSKIP("openbox is not installed");
        WindowManager manager(*display);
        QVERIFY2(manager.running(), "the window manager did not start");
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        withErrorBox(form, [&](QMessageBox& box) {
            QVERIFY(QTest::qWaitFor([&] { return stackIndex(stackingOrder(), box.winId()) >= 0; }));
            // Framed once the window manager has set the frame's extents.
            QVERIFY(QTest::qWaitFor([&] { return !box.windowHandle()->frameMargins().isNull(); }));
            QVERIFY2(centredOnTheScreen(box), "the box is not centred on the screen");
        });
    }

    // A message box, as the window system's hints describe it: a dialog, with a title and the
    // close box but no minimise or maximise, of one size.
    void shouldBeADialogWithoutMinimiseOrMaximise()
    {
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        withErrorBox(form, [&](QMessageBox& box) {
            const std::optional<std::string> type = display->property(windowId(box.winId()), "_NET_WM_WINDOW_TYPE");
            QVERIFY2(type, "the box has no window type");
            // The first type a window manager knows is the one it takes.
            QCOMPARE(QString::fromStdString(*type).section(QLatin1Char('='), 1).section(QLatin1Char(','), 0, 0).trimmed(),
                     QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"));
            const std::vector<unsigned long> motif = motifHints(box);
            QVERIFY2(motif.size() >= 3, "the box has no Motif hints");
            QCOMPARE(motif[0] & (MotifFunctions | MotifDecorations), MotifFunctions | MotifDecorations);
            QCOMPARE(motif[1] & (MotifFunctionAll | MotifFunctionMinimise | MotifFunctionMaximise), 0ul);
            QVERIFY(motif[1] & MotifFunctionClose);
            QCOMPARE(motif[2] & (MotifDecorationAll | MotifDecorationMinimise | MotifDecorationMaximise), 0ul);
            QVERIFY(motif[2] & MotifDecorationTitle);
            QCOMPARE(box.minimumSize(), box.maximumSize());
        });
    }

    // Under a window manager: no maximise is offered.
    void shouldOfferNoMaximiseUnderAWindowManager()
    {
        if (missingTool({"openbox"}))
            QSKIP("openbox is not installed");
        WindowManager manager(*display);
        QVERIFY2(manager.running(), "the window manager did not start");
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        withErrorBox(form, [&](QMessageBox& box) {
            std::optional<std::string> actions;
            QVERIFY(QTest::qWaitFor([&] {
                actions = display->property(windowId(box.winId()), "_NET_WM_ALLOWED_ACTIONS");
                return actions.has_value();
            }));
            QVERIFY2(actions->find("_NET_WM_ACTION_CLOSE") != std::string::npos, actions->c_str());
            QVERIFY2(actions->find("_NET_WM_ACTION_MAXIMIZE") == std::string::npos, actions->c_str());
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

#include "errorbox_x11_test.moc"
