// The error box and the dispatch that every event handler runs through.
#include "errorbox.h"

#include "errors.h"
#include "windows1252.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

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

// Centred on a screen rather than on the window, once its size is known, and wide enough
// for its caption: a short message alone makes a box that cuts it ("Tes... 27").
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& text, QScreen* screen)
        : QMessageBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok),
          screen_(screen)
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
        QRect frame = frameGeometry();
        frame.moveCenter(screen_->availableGeometry().center());
        move(frame.topLeft());
    }

private:
    QScreen* screen_;
};

} // namespace

void showErrorBox(std::u16string_view message)
{
    // With several monitors, the one that shows the active window.
    const QWidget* active = QApplication::activeWindow();
    QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
    ErrorBox box(QString::fromStdU16String(withClosingPeriod(message)), screen);
    box.exec();
}

void dispatchAction(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ChannelError& failure) {
        // The whole message: what() would end it at a NUL the user typed.
        showErrorBox(failure.text());
    } catch (const std::exception& failure) {
        showErrorBox(decodeWindows1252(failure.what()));
    }
}
