// Answers the modal boxes that a test's action opens.
#include "formdriver.h"

#include <QAbstractButton>
#include <QScreen>
#include <QTimer>

std::optional<SeenBox> answerMessageBox(const std::function<void()>& action)
{
    std::optional<SeenBox> seen;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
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
        record.screenCentre = box->screen()->availableGeometry().center();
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
