// The error box and the dispatch that every event handler runs through.
#include "errorbox.h"

#include "errors.h"
#include "windows1252.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <exception>

namespace {

// Centred on a screen rather than on the window, once its size is known.
class ErrorBox : public QMessageBox {
public:
    ErrorBox(const QString& text, QScreen* screen)
        : QMessageBox(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), text, QMessageBox::Ok),
          screen_(screen)
    {
        // A message may hold '<' or '&'; it is never markup.
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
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

std::u16string withClosingPeriod(std::u16string_view message)
{
    std::u16string text(message);
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    return text;
}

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
