// The main window: two independent channels side by side, each a row of controls and a TCP client.
#pragma once

#include "controls.h"
#include "tcpclient.h"

#include <QSize>
#include <QWidget>

#include <array>
#include <functional>

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Runs one user action and reports whatever it throws; the program supplies it.
    using Dispatch = std::function<void(const std::function<void()>& action)>;

    // The window's outer size, and the smallest it may be made, where the screen has room for it.
    static constexpr QSize DesignedSize{1010, 500};

    explicit TForm1(Dispatch dispatch, QWidget* parent = nullptr);
    ~TForm1() override;

    // The event handlers. None of them catches a failure: the dispatch reports it.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void RecevoirClick();
    void Button7Click();
    void IdTCPClient1Connected();
    void IdTCPClient2Connected();
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // One channel's controls and its client.
    struct Channel : ChannelWidgets {
        TIdTCPClient* client = nullptr;
    };
    // The controls as built, in the table's order.
    using BuiltControls = std::array<QWidget*, ControlDefinitions.size()>;

    // The constructor's steps, in order.
    void setUpAppearance();
    BuiltControls buildControls();
    QWidget* buildControl(const ControlDefinition& definition, QWidget* area, Scale scale);
    void setUpTabOrder(const BuiltControls& controls);
    void placeOnScreen();

    void connectOn(const Channel& channel);
    void disconnectOn(const Channel& channel);
    void sendOn(const Channel& channel);
    void receiveOn(const Channel& channel);
    void showConnected(const Channel& channel);
    void fitFrame();
    void setSmallestSize(QSize size);

    Dispatch dispatch_;
    TIdTCPClient IdTCPClient1;
    TIdTCPClient IdTCPClient2;
    std::array<Channel, 2> channels_{};
    QSize outerSize_ = DesignedSize; // the outer size given at construction, for the frame to fit
    bool frameFitted_ = false;
};
