// A plugin that the Wayland test loads into the real program
// (QT_QPA_GENERIC_PLUGINS=connectprobe:PORT1:PORT2): once the main window is on the screen it
// says so, then connects channel 1 to 127.0.0.1:PORT1 and channel 2 to 127.0.0.1:PORT2 through
// the window's own boxes and buttons, as a user would, and says when both have been pressed.
// On a Wayland desktop no client may move another's pointer or type into it, so the test cannot
// click; the rest it drives from outside.
#include "firstexposure.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class ConnectProbe : public FirstExposure {
public:
    explicit ConnectProbe(QStringList ports)
        : FirstExposure([this](QWindow* window) { connectChannels(window); }), ports_(std::move(ports))
    {
    }

private:
    void say(const QString& line)
    {
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    void connectChannels(QWindow* window)
    {
        say(QStringLiteral("shown: %1").arg(window->isExposed() ? QStringLiteral("yes") : QStringLiteral("no")));
        QWidget* form = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window)
                form = widget;
        }
        struct Channel {
            const char* host;
            const char* port;
            const char* button;
        };
        const Channel channels[] = {{"Host1", "Port1", "Button1"}, {"Host2", "Port2", "Button3"}};
        QStringList pressed;
        for (int i = 0; form && i < 2 && i < ports_.size(); ++i) {
            auto* host = form->findChild<QComboBox*>(QLatin1String(channels[i].host));
            auto* port = form->findChild<QComboBox*>(QLatin1String(channels[i].port));
            auto* button = form->findChild<QAbstractButton*>(QLatin1String(channels[i].button));
            if (!host || !port || !button)
                break;
            host->setCurrentText(QStringLiteral("127.0.0.1"));
            port->setCurrentText(ports_[i]);
            button->click();
            pressed << QLatin1String(channels[i].button);
        }
        say(QStringLiteral("pressed: %1").arg(pressed.join(QLatin1Char(' '))));
    }

    QStringList ports_;
};

} // namespace

class ConnectProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "connectprobe.json")

public:
    QObject* create(const QString& key, const QString& ports) override
    {
        if (key.compare(QLatin1String("connectprobe"), Qt::CaseInsensitive) != 0)
            return nullptr;
        // Qt owns and deletes what a generic plugin creates.
        auto* probe = new ConnectProbe(ports.split(QLatin1Char(':'), Qt::SkipEmptyParts));
        qApp->installEventFilter(probe);
        return probe;
    }
};

#include "connectprobe.moc"
