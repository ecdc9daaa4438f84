// Drives a shown TForm1 the way a user would: controls found by name, real clicks and keys.
#pragma once

#include "errorbox.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The controls of one channel, by object name.
struct ChannelControls {
    QString hostBox, portBox, connectButton, disconnectButton;
    QString ipLabel, portLabel, stateLabel;
    QString sendBox, sendButton, receptionArea, receiveButton;
};

inline const ChannelControls Channels[] = {
    {"Host1", "Port1", "Button1", "Button2", "Label1", "Label2", "Label3", "Edit5", "Button5", "Memo1", "Recevoir"},
    {"Host2", "Port2", "Button3", "Button4", "Label4", "Label5", "Label6", "Edit6", "Button6", "Memo2", "Button7"},
};

// What a modal message box showed before the test answered it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    QList<QMessageBox::StandardButton> buttons;
    QPoint centre;
    // The window it belongs to, as the window system knows it.
    QWindow* transientParent = nullptr;
    int width = 0;
    // Times the box changed its size once it had been painted, each a flicker on the screen.
    int resizesAfterPaint = 0;
    // The text as the box's label presents it, to the eye and to a screen reader: markup
    // in a message would have been read as such, and shown without its tags.
    QString shownText;
};

// Runs the action; if it opens a modal message box, records it and clicks its OK.
// The watch runs only inside the box's own event loop, so it ends with the action.
std::optional<SeenBox> answerMessageBox(const std::function<void()>& action);

class FormDriver {
public:
    FormDriver()
        : form_(std::make_unique<TForm1>([this](const std::function<void()>& action) { dispatchAction(*form_, action); }))
    {
        form_->show();
        activated_ = QTest::qWaitForWindowActive(form_.get());
    }

    bool activated() const { return activated_; }
    TForm1& form() { return *form_; }

    template <typename Control = QWidget>
    Control* control(const QString& name) const
    {
        auto* found = form_->findChild<Control*>(name);
        if (!found)
            qFatal("The window has no control %s of the expected kind", qPrintable(name));
        return found;
    }

    void click(const QString& button) { QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton); }

    // Puts the focus in the box, selects its text and types over it.
    void type(const QString& box, const QString& text)
    {
        QWidget* target = control(box);
        if (auto* combo = qobject_cast<QComboBox*>(target))
            target = combo->lineEdit();
        QTest::mouseClick(target, Qt::LeftButton);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(target, Qt::Key_Delete);
        for (const QChar character : text) {
            // QTest names keys by Latin-1 characters; others come as text alone, as from an input method.
            if (const char latin1 = character.toLatin1())
                QTest::keyClick(target, latin1);
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character), Qt::NoModifier);
        }
    }

    // Presses Tab until the named control holds the focus (a combo box through its edit), at
    // most once round the tab order; false if the focus never came to it.
    bool tabTo(const QString& name);

    // Puts the text on the clipboard and pastes it over the box's text with Ctrl+V, as a user
    // pastes what no keyboard types (a NUL, a long text).
    void paste(const QString& box, const QString& text);

    // Types 127.0.0.1 and the port into the channel's boxes and connects; false if an error box appeared.
    bool connectTo(const ChannelControls& channel, const std::string& port)
    {
        type(channel.hostBox, QStringLiteral("127.0.0.1"));
        type(channel.portBox, QString::fromStdString(port));
        return !answerMessageBox([&] { click(channel.connectButton); });
    }

    QString labelText(const QString& label) const { return control<QLabel>(label)->text(); }
    QString memoText(const QString& memo) const { return control<QPlainTextEdit>(memo)->toPlainText(); }

private:
    std::unique_ptr<TForm1> form_;
    bool activated_ = false;
};
