// The window at a fractional scale, on a real X server under a window manager: the window
// system resizes it in steps of whole device pixels, which the offscreen platform has none of.
#include "childprocess.h"
#include "privatedisplay.h"
#include "tform1.h"
#include "windowmanager.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

PrivateDisplay* display = nullptr;

// The two numbers after `label` in what xprop or xwininfo printed; (-1, -1) if there are none.
QSize sizeAfter(const std::string& text, const QString& label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(R"(\s*(\d+) by (\d+))"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(text));
    return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize(-1, -1);
}

// The number after `label` in what xwininfo printed; -1 if there is none.
int numberAfter(const QString& text, const QString& label)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(R"(\s*(\d+))")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class FormScaledX11Test : public QObject {
    Q_OBJECT

private slots:
    // A window at its smallest size stays at it: the window manager, rounding the size to its
    // steps, does not take it one device pixel below the smallest size the window asks for.
    void shouldStayAtLeastItsSmallestSizeUnderAWindowManager()
    {
        WindowManager manager(*display);
        QVERIFY2(manager.running(), "the window manager did not start");
        TForm1 form([](const std::function<void()>& action) { action(); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY2(QTest::qWaitFor([&] { return form.windowHandle()->frameMargins() != QMargins(); }),
                 "the window manager never framed the window");
        // Framed, the window is sized by the window manager alone, as the X server reports it.
        const std::string id = PrivateDisplay::windowId(form.winId());
        QSize smallest;
        QSize size;
        const auto readSizes = [&] {
            const std::optional<std::string> hints = display->property(id, "WM_NORMAL_HINTS");
            const std::optional<std::string> info =
                outputOf({"xwininfo", "-display", display->name(), "-id", id}, {pathVariable()});
            smallest = hints ? sizeAfter(*hints, QStringLiteral("minimum size:")) : QSize(-1, -1);
            const QString geometry = QString::fromStdString(info.value_or(""));
            size = QSize(numberAfter(geometry, QStringLiteral("Width:")), numberAfter(geometry, QStringLiteral("Height:")));
            return smallest.width() > 0 && size.width() >= smallest.width() && size.height() >= smallest.height();
        };
        QVERIFY2(QTest::qWaitFor(readSizes),
                 qPrintable(QStringLiteral("%1 x %2 device pixels, its smallest %3 x %4")
                                .arg(size.width()).arg(size.height()).arg(smallest.width()).arg(smallest.height())));
    }
};

int main(int argc, char* argv[])
{
    if (const std::optional<std::string> tool = missingTool({"Xvfb", "xprop", "xwininfo", "openbox"})) {
        std::printf("SKIP: %s is not installed\n", tool->c_str());
        return 77;
    }
    PrivateDisplay server("1280x1024x24");
    display = &server;
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A scale of 1.5 on a screen of 144 dots per inch: 2.25 device pixels to a pixel, where
    // the window's smallest height, 999 device pixels, is not a whole number of steps of 2.
    ::setenv("QT_SCALE_FACTOR", "1.5", 1);
    ::setenv("QT_FONT_DPI", "144", 1);
    QApplication application(argc, argv);
    FormScaledX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "formscaledx11_test.moc"
