// A plugin that a test loads into the real program (QT_QPA_GENERIC_PLUGINS=windowprobe):
// once the main window is on the screen it prints what the desktop sees of the program,
// then closes the window, so the program ends as when the user closes it.
#include "firstexposure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QIcon>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

class WindowProbe : public FirstExposure {
public:
    WindowProbe() : FirstExposure([this](QWindow* window) { report(window); }) {}

private:
    void report(QWindow* window)
    {
        const QIcon icon = window->icon();
        QList<int> widths;
        for (const QSize size : icon.availableSizes())
            widths << size.width();
        std::sort(widths.begin(), widths.end());
        QStringList sizes;
        for (const int width : widths)
            sizes << QString::number(width);
        const QString lines = QStringLiteral("shown: %1\n").arg(window->isExposed() ? QStringLiteral("yes") : QStringLiteral("no"))
                              + QStringLiteral("title: %1\n").arg(window->title())
                              + QStringLiteral("desktop file name: %1\n").arg(QGuiApplication::desktopFileName())
                              + QStringLiteral("application name: %1\n").arg(QCoreApplication::applicationName())
                              + QStringLiteral("application version: %1\n").arg(QCoreApplication::applicationVersion())
                              + QStringLiteral("icon theme name: %1\n").arg(icon.name())
                              + QStringLiteral("icon sizes: %1\n").arg(sizes.join(QLatin1Char(' ')))
                              // A standard button's text, in the language of Qt's loaded translations.
                              + QStringLiteral("qt text for Cancel: %1\n")
                                    .arg(QCoreApplication::translate("QPlatformTheme", "Cancel"));
        std::fputs(lines.toUtf8().constData(), stdout);
        std::fflush(stdout);
        window->close();
    }

};

} // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowprobe.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("windowprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // Qt owns and deletes what a generic plugin creates.
        auto* probe = new WindowProbe;
        qApp->installEventFilter(probe);
        return probe;
    }
};

#include "windowprobe.moc"
