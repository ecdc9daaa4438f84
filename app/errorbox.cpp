// The error box and the dispatch that every event handler runs through.
#include "errorbox.h"

#include "presentation.h"
#include "sessionend.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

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

// A child of the window it blocks, so that it is transient for it on X11 and its child
// toplevel on Wayland; centred on it once its size is known, and wide enough for its
// caption: a short message alone makes a box that cuts it ("Tes... 27").
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& text, QWidget& window)
        : QMessageBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok, &window),
          window_(window)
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
        // On the window, within the part of its screen that panels leave free.
        const QRect available = window_.screen()->availableGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(window_.frameGeometry().center());
        frame.moveTo(std::clamp(frame.x(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())),
                     std::clamp(frame.y(), available.top(), std::max(available.top(), available.bottom() + 1 - frame.height())));
        move(frame.topLeft());
    }

private:
    const QWidget& window_;
};

} // namespace

void showErrorBox(QWidget& window, std::u16string_view text)
{
    ErrorBox box(QString::fromUtf16(text.data(), qsizetype(text.size())), window);
    box.exec();
}

void dispatchAction(QWidget& window, const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        if (!waitsCancelled())
            showErrorBox(window, shownFailureText(failure));
    }
}
