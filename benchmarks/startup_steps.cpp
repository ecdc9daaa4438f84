// The program's start-up taken apart: the steps of its main() in their order, each timed on
// its own in one process, then the first paint, then the smaller steps inside the window's
// construction again by themselves. bench_startup runs it on its display and bus and takes
// the median of each step; it prints "STEP<tab>name<tab>milliseconds" lines.
#include "controls.h"
#include "desktopidentity.h"
#include "desktopsession.h"
#include "errorbox.h"
#include "harness.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QScreen>

#include <algorithm>
#include <cstdio>

namespace {

class StepClock {
public:
    void mark(const char* step)
    {
        const double now = monotonicSeconds();
        std::printf("STEP\t%s\t%.3f\n", step, (now - last_) * 1e3);
        last_ = now;
    }
    void restart() { last_ = monotonicSeconds(); }

private:
    double last_ = monotonicSeconds();
};

// Notes the window's first paint, of whichever of its widgets comes first.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    StepClock clock;
    forgoAutolaunchedSessionBus();
    clock.mark("session bus choice");
    QApplication application(argc, argv);
    clock.mark("application object (display, platform, style)");
    endEventLoopWhenTheSessionEnds(application);
    clock.mark("session watch");
    identifyApplication();
    clock.mark("names, desktop file name and window icon");
    loadQtTranslations();
    clock.mark("Qt's translations");
    TForm1 Form1([&Form1](const std::function<void()>& action) { dispatchAction(Form1, action); });
    clock.mark("main window built (its 26 controls, accessible texts, screen fit)");
    // Any of its widgets: the window itself is painted only where its children leave room.
    PaintWatch watch;
    application.installEventFilter(&watch);
    Form1.show();
    // The first paint and its flush run within one pass; bench_startup bounds the wait.
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    clock.mark("shown, to the end of the first paint");
    application.removeEventFilter(&watch);

    // Again by themselves, once the window is up: the window icon alone, the accessible
    // texts of the 26 controls, and the screen fit's look-up and placing.
    clock.restart();
    const QIcon icon = applicationIcon();
    clock.mark("of which: the window icon made from its pixels");
    for (const ControlDefinition& definition : ControlDefinitions) {
        auto* control = Form1.findChild<QWidget*>(QString::fromLatin1(definition.name));
        QList<QWidget*> described{control};
        if (auto* combo = qobject_cast<QComboBox*>(control))
            described << combo->lineEdit();
        for (QWidget* widget : described) {
            if (definition.accessibleName)
                widget->setAccessibleName(QString::fromUtf8(definition.accessibleName));
            widget->setAccessibleDescription(QString::fromUtf8(definition.accessibleDescription));
        }
    }
    clock.mark("of which: accessible texts of the 26 controls");
    QScreen* screen = QGuiApplication::screenAt(Form1.pos());
    const QRect available = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
    const QSize fitted = TForm1::DesignedSize.boundedTo(available.size());
    Form1.move(std::max(available.x(), std::min(Form1.x(), available.x() + available.width() - fitted.width())),
               std::max(available.y(), std::min(Form1.y(), available.y() + available.height() - fitted.height())));
    Form1.resize(fitted);
    Form1.setMinimumSize(fitted);
    clock.mark("of which: screen fit");
    std::fflush(stdout);
    return icon.isNull() ? 1 : 0;
}
