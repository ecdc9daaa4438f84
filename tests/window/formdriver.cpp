// Answers the modal boxes that a test's action opens, and moves the focus as the keyboard does.
#include "formdriver.h"

#include "designedlayout.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QScreen>
#include <QTimer>

bool FormDriver::tabTo(const QString& name)
{
    QWidget* target = control(name);
    // Asks for the focus widget anew on each call. The ancestor check covers a combo box, whose
    // inner line edit holds the focus.
    const auto reached = [target] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == target || target->isAncestorOf(focus));
    };
    // One press for each entry of the tab order makes a full round. A control that already has the
    // focus needs no press. The window must be active, as each Tab goes to the current focus
    // widget.
    for (int step = 0; step < DesignedTabOrder.size() && !reached(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return reached();
}

void FormDriver::paste(const QString& box, const QString& text)
{
    QWidget* target = control(box);
    // The keys must go to the editable combo box's inner line edit, which owns the text and its
    // selection.
    if (auto* combo = qobject_cast<QComboBox*>(target))
        target = combo->lineEdit();
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(target, Qt::LeftButton);
    // Selecting everything first makes the paste replace the old text rather than insert into it.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

namespace {

// Counts the resizes of message boxes after their first paint, while it is installed.
class ResizeWatch : public QObject {
public:
    // Installed on the application, the filter also sees boxes that do not exist yet when the
    // action starts.
    ResizeWatch() { QApplication::instance()->installEventFilter(this); }
    ~ResizeWatch() override { QApplication::instance()->removeEventFilter(this); }
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;

    int resizesAfterPaint = 0;
    bool painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Resizes before the first paint are ordinary layout and go uncounted. Events of the box's
        // child widgets do not count either.
        if (qobject_cast<QMessageBox*>(watched)) {
            if (event->type() == QEvent::Paint)
                painted_ = true;
            else if (event->type() == QEvent::Resize && painted_)
                ++resizesAfterPaint;
        }
        // False passes the event on, so the watch observes without changing how the box behaves.
        return false;
    }

private:
    bool painted_ = false;
};

} // namespace

// A modal box blocks the action in its own event loop; the timer fires there, records the box and
// clicks it away, and only then does the action return. The timer is not restarted, so an action
// should open one modal window at most.
std::optional<SeenBox> answerMessageBox(const std::function<void()>& action)
{
    std::optional<SeenBox> seen;
    ResizeWatch resizes;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped before the waits below, which run the event loop and would otherwise let the
        // timer enter this handler again.
        watch.stop();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close(); // not ours to answer; the test fails on the empty record
            return;
        }
        SeenBox record;
        record.title = box->windowTitle();
        record.text = box->text();
        record.icon = box->icon();
        record.modality = box->windowModality();
        for (QAbstractButton* button : box->buttons())
            record.buttons.append(box->standardButton(button));
        record.centre = box->frameGeometry().center();
        if (QWindow* handle = box->windowHandle())
            record.transientParent = handle->transientParent();
        record.width = box->width();
        // Whatever the box's own event loop does once it has painted the box, before it is answered:
        // the events that its first paint left posted.
        if (!QTest::qWaitFor([&] { return resizes.painted(); }, 5000))
            qWarning("the error box was never painted");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        record.resizesAfterPaint = resizes.resizesAfterPaint;
        // Qt gives this object name to the label that holds a message box's text.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label))
                record.shownText = accessible->text(QAccessible::Name);
        }
        // Stored before the click, because the box may be gone once its event loop ends.
        seen = record;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->close();
    });
    watch.start();
    action();
    watch.stop();
    return seen;
}
