// The error box and the dispatch that every event handler runs through.
#include "errorbox.h"

#include "errors.h"
#include "identity.h"
#include "presentation.h"
#include "sessionend.h"
#include "windows1252.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace {

// The width a window manager's title bar needs to show the caption whole. Its font is the
// window manager's own: take the title-bar font, bold as most show it, and room for the icon,
// three buttons and the space around the caption, each a title bar's height.
int captionWidth(const QWidget& box)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int square = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 5 * square;
}

// The screen that shows the window that was active, or else the one the window is on.
QScreen* screenOfActiveWindow(const QWidget& window)
{
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = (active ? active : &window)->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// A child of the window it blocks, so that it is transient for it on X11 and its child
// toplevel on Wayland; centred on the screen once its size is known, and wide enough for
// its caption: a short message alone makes a box that cuts it ("Tes... 27").
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& text, QWidget& window)
        : QMessageBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok, &window),
          screen_(screenOfActiveWindow(window))
    {
        // A message may hold '<' or '&'; it is never markup.
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
        // Widened within its own layout, so that the box takes its size once, as it is shown:
        // widened afterwards, it was resized twice on the screen after its first paint,
        // narrow and then wide.
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addItem(new QSpacerItem(captionWidth(*this), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        // Within the part of the screen that panels leave free.
        const QRect available = (screen_ ? screen_.data() : screen())->availableGeometry();
        // Not framed yet, the box is taken to be framed as the window it blocks is, so that box
        // and frame together stand on the centre.
        QMargins margins = windowHandle()->frameMargins();
        const bool framed = !margins.isNull();
        if (!framed && parentWidget() && parentWidget()->windowHandle())
            margins = parentWidget()->windowHandle()->frameMargins();
        QRect frame = QRect(QPoint(), size()).marginsAdded(margins);
        frame.moveCenter(available.center());
        frame.moveTo(std::max(frame.x(), available.left()), std::max(frame.y(), available.top()));
        // A window not framed yet is placed by its own corner, and its frame goes around it.
        move(framed ? frame.topLeft() : frame.topLeft() + QPoint(margins.left(), margins.top()));
    }

private:
    QPointer<QScreen> screen_;
};

// The window the box blocks, disabled for as long as the box is shown, as its controls
// then tell assistive technology too: Qt's modality blocks only the mouse and the keys,
// and an assistive technology's press on a button would still run its handler. Enabled
// again afterwards, with the focus where it was.
class DisabledWhileShown {
public:
    explicit DisabledWhileShown(QWidget& window) : window_(window), focus_(window.focusWidget())
    {
        window_.setEnabled(false);
    }
    ~DisabledWhileShown()
    {
        window_.setEnabled(true);
        if (focus_)
            focus_->setFocus(Qt::OtherFocusReason);
        // The box was the active window; where the window system activates no other, the
        // window that it blocked takes the keyboard again.
        if (!QApplication::activeWindow())
            window_.activateWindow();
    }
    DisabledWhileShown(const DisabledWhileShown&) = delete;
    DisabledWhileShown& operator=(const DisabledWhileShown&) = delete;

private:
    QWidget& window_;
    QPointer<QWidget> focus_;
};

} // namespace

void showErrorBox(QWidget& window, std::u16string_view message)
{
    const DisabledWhileShown disabled(window);
    ErrorBox box(QString::fromStdU16String(withClosingPeriod(message)), window);
    box.exec();
}

void dispatchAction(QWidget& window, const std::function<void()>& action)
{
    try {
        action();
    } catch (const ChannelError& failure) {
        // The whole message: what() would end it at a NUL the user typed.
        if (!waitsCancelled())
            showErrorBox(window, failure.text());
    } catch (const std::exception& failure) {
        if (!waitsCancelled())
            showErrorBox(window, decodeWindows1252(failure.what()));
    }
}
