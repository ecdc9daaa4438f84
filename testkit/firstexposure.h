// What the probes loaded into the real program share: the moment its main window is first
// on the screen.
#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWindow>

#include <functional>
#include <utility>

// Installed as the application's event filter, runs `then` once, with the window, after the
// first expose of a top-level window of the plain kind (not a dialog, not a pop-up). It runs
// queued, so the expose is handled first and the window is drawn before `then` acts on it.
class FirstExposure : public QObject {
public:
    explicit FirstExposure(std::function<void(QWindow*)> then) : then_(std::move(then)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(watched);
        if (seen_ || event->type() != QEvent::Expose || !window || !window->isTopLevel()
            || window->type() != Qt::Window)
            return false;
        seen_ = true;
        QMetaObject::invokeMethod(this, [this, window] { then_(window); }, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void(QWindow*)> then_;
    bool seen_ = false;
};
