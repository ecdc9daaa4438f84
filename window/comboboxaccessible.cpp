// What assistive technology finds in a combo box of the window.
#include "comboboxaccessible.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>

namespace {

// Qt on Linux names an editable combo box by its text, so that two boxes holding the same
// address sound alike to a screen reader; this one is named by its accessible name on every
// system, and its text is its value.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    // Its text can be typed over, and it drops down a list: expanded while the list shows.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = combo()->isEditable();
        state.expandable = true;
        state.expanded = combo()->view()->isVisible();
        return state;
    }

    QString text(QAccessible::Text which) const override
    {
        switch (which) {
        case QAccessible::Value:
            return combo()->currentText();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(which);
            return name.isEmpty() ? combo()->currentText() : name;
        }
        default:
            return QAccessibleWidget::text(which);
        }
    }

    // Its list of presets, then its edit (which a box gets once it is made editable).
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        QWidget* part = nullptr;
        if (index == 0)
            part = combo()->view();
        else if (index == 1)
            part = combo()->lineEdit();
        return part ? QAccessible::queryAccessibleInterface(part) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object())
            return -1;
        if (child->object() == combo()->view())
            return 0;
        return child->object() == combo()->lineEdit() ? 1 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QLineEdit* edit = combo()->lineEdit();
        const bool inEdit = edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y);
        return inEdit ? child(1) : nullptr;
    }

    // Pressing the box opens or closes its list.
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* createComboBoxAccessible(const QString& className, QObject* object)
{
    auto* combo = className == QLatin1String("QComboBox") ? qobject_cast<QComboBox*>(object) : nullptr;
    return combo ? new ComboBoxAccessible(combo) : nullptr;
}

} // namespace

void nameComboBoxesForAssistiveTechnology()
{
    // Qt tries the factory installed last first.
    static const bool installed = (QAccessible::installFactory(&createComboBoxAccessible), true);
    Q_UNUSED(installed);
}
