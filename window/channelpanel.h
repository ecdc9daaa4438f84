// The frame around a channel's send box or reception area.
#pragma once

#include <QFrame>

// Assistive technology finds it as a group named for its channel, which holds its box: a
// screen reader then says the box's channel as the focus enters it. (A plain frame reaches it
// as a window of its own, which a reader takes for an inactive window and keeps quiet about.)
class ChannelPanel : public QFrame {
    Q_OBJECT

public:
    explicit ChannelPanel(QWidget* parent);
};
