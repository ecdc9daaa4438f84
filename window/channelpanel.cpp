// The frame around a channel's send box or reception area, and what assistive technology finds in it.
#include "channelpanel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

QAccessibleInterface* createChannelPanelAccessible(const QString& className, QObject* object)
{
    auto* panel = className == QLatin1String("ChannelPanel") ? qobject_cast<ChannelPanel*>(object) : nullptr;
    return panel ? new QAccessibleWidget(panel, QAccessible::Grouping) : nullptr;
}

} // namespace

ChannelPanel::ChannelPanel(QWidget* parent) : QFrame(parent)
{
    // Installed once, before Qt first asks for a panel's interface.
    static const bool installed = (QAccessible::installFactory(&createChannelPanelAccessible), true);
    Q_UNUSED(installed);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}
