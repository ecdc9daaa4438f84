// The window on a real X server with no window manager, where the offscreen platform hides two
// things: the size hints the window gives the window system, and a panel that takes part of
// the screen.
#include "childprocess.h"
#include "privatedisplay.h"
#include "tform1.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// A laptop's screen, with a 40-pixel panel at its bottom.
constexpr char Screen[] = "1024x600x24";
constexpr char WorkArea[] = "0, 0, 1024, 560";

PrivateDisplay* display = nullptr;

std::string windowId(const QWidget& window) { return PrivateDisplay::windowId(window.winId()); }

// The number after `label` in what xprop or xwininfo printed; -1 if there is none.
int numberAfter(const std::string& text, const QString& label, int which = 1)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(R"(\s*(-?\d+)(?: by |, )?(-?\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    return match.hasMatch() && match.hasCaptured(which) ? match.captured(which).toInt() : -1;
}

} // namespace

class FormX11Test : public QObject {
    Q_OBJECT

private slots:
    // Qt's own offscreen screens have no panel; this one's is the panel the root window names.
    void shouldSeeTheScreenPanel()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 600));
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 560));
    }

    // Without a window manager no frame is added, so the minimum is the designed size itself:
    // a window manager may not let the user make the window smaller.
    void shouldAskTheWindowSystemForItsDesignedSizeAsItsSmallest()
    {
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const std::optional<std::string> hints = display->property(windowId(form), "WM_NORMAL_HINTS");
        QVERIFY2(hints, "the window has no size hints");
        const QSize smallest(numberAfter(*hints, QStringLiteral("minimum size:"), 1),
                             numberAfter(*hints, QStringLiteral("minimum size:"), 2));
        QCOMPARE(smallest, QSize(1010, 500));
    }

    // The window lies within the area the panel leaves free, not under the panel.
    void shouldOpenAboveThePanel()
    {
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const std::optional<std::string> info = outputOf(
            {"xwininfo", "-display", display->name(), "-id", windowId(form)}, {pathVariable()});
        QVERIFY2(info, "xwininfo could not read the window");
        const QRect placed(numberAfter(*info, QStringLiteral("Absolute upper-left X:")),
                           numberAfter(*info, QStringLiteral("Absolute upper-left Y:")),
                           numberAfter(*info, QStringLiteral("Width:")), numberAfter(*info, QStringLiteral("Height:")));
        // Moved up and left from its designed place (248, 156) to lie inside 1024 x 560.
        QCOMPARE(placed, QRect(14, 60, 1010, 500));
    }
};

int main(int argc, char* argv[])
{
    // Without the tools there is no X server to show the window on: skipped, not failed.
    if (const std::optional<std::string> tool = missingTool({"Xvfb", "xprop", "xwininfo"})) {
        std::printf("SKIP: %s is not installed\n", tool->c_str());
        return 77;
    }
    PrivateDisplay server(Screen);
    display = &server;
    // What a desktop's window manager sets as its panel takes its place: the area left free,
    // and that it says so.
    if (!server.setRootProperty("_NET_WORKAREA", "32c", WorkArea) ||
        !server.setRootProperty("_NET_SUPPORTED", "32a", "_NET_WORKAREA")) {
        std::fprintf(stderr, "xprop could not set the work area\n");
        return 1;
    }
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication application(argc, argv);
    FormX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "formx11_test.moc"
