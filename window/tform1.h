// The main window: two independent channels side by side, each a row of controls and a TCP client.
#pragma once

#include "tcpclient.h"

#include <QSize>
#include <QWidget>

#include <array>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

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
    struct Channel {
        QComboBox* hostBox;
        QComboBox* portBox;
        QLabel* ipLabel;
        QLabel* portLabel;
        QLabel* stateLabel;
        QLineEdit* sendBox;
        QPlainTextEdit* receptionArea;
        TIdTCPClient* client;
    };
    struct ChannelRoles;
    static const std::array<ChannelRoles, 2> Roles;
    class Controls;

    // The constructor's steps, in order.
    void setUpAppearance();
    Controls buildControls();
    void setUpTabOrder(const Controls& controls);
    void bindChannels(const Controls& controls);
    void connectHandlers(const Controls& controls);
    void placeOnScreen();

    void connectOn(const Channel& channel);
    void disconnectOn(const Channel& channel);
    void sendOn(const Channel& channel);
    void receiveOn(const Channel& channel);
    void showConnected(const Channel& channel);
    void fitFrame();

    Dispatch dispatch_;
    TIdTCPClient IdTCPClient1;
    TIdTCPClient IdTCPClient2;
    std::array<Channel, 2> channels_{};
    QSize outerSize_ = DesignedSize; // the outer size given at construction, for the frame to fit
    bool frameFitted_ = false;
};
