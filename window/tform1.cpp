// The main window: builds its controls from the table, and runs each button's channel operation.
#include "tform1.h"

#include "clientsettings.h"
#include "controls.h"
#include "operations.h"
#include "presets.h"
#include "texts.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Which controls and which client make up each channel. Its buttons are wired
// through the handlers below.
struct TForm1::ChannelRoles {
    const char* hostBox;
    const char* portBox;
    const char* ipLabel;
    const char* portLabel;
    const char* stateLabel;
    const char* sendBox;
    const char* receptionArea;
    TIdTCPClient TForm1::*client;
};

const std::array<TForm1::ChannelRoles, 2> TForm1::Roles = {{
    {"Host1", "Port1", "Label1", "Label2", "Label3", "Edit5", "Memo1", &TForm1::IdTCPClient1},
    {"Host2", "Port2", "Label4", "Label5", "Label6", "Edit6", "Memo2", &TForm1::IdTCPClient2},
}};

namespace {

struct ClickHandler {
    const char* button;
    void (TForm1::*handler)();
};

constexpr ClickHandler ClickHandlers[] = {
    {"Button1", &TForm1::Button1Click},  {"Button2", &TForm1::Button2Click},
    {"Button3", &TForm1::Button3Click},  {"Button4", &TForm1::Button4Click},
    {"Button5", &TForm1::Button5Click},  {"Button6", &TForm1::Button6Click},
    {"Recevoir", &TForm1::RecevoirClick}, {"Button7", &TForm1::Button7Click},
};

const QPoint DesignedPosition{248, 156};
constexpr int DesignDpi = 96;
constexpr int FontPoints = 8;

// Points to whole pixels, rounded as the system rounds them: 11 pixels at 96 dpi.
int fontPixels(int dpi) { return (FontPoints * dpi + 36) / 72; }

QFont windowFont(int dpi)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fontPixels(dpi));
    return font;
}

// The layout is drawn for the window font at 96 dpi; another resolution scales
// it by the font's text height, so that a fallback font at 96 dpi scales nothing.
Scale scaleFor(const QFont& font)
{
    QFont atDesign(font);
    atDesign.setPixelSize(fontPixels(DesignDpi));
    return {QFontMetrics(font).height(), QFontMetrics(atDesign).height()};
}

QStringList toStringList(const auto& presets)
{
    QStringList list;
    for (std::string_view preset : presets)
        list.append(QString::fromLatin1(preset.data(), static_cast<qsizetype>(preset.size())));
    return list;
}

} // namespace

// The controls as they were built, found by their name in the table.
class TForm1::Controls {
public:
    void add(const char* name, QWidget* control) { built_.push_back({name, control}); }

    template <typename Control>
    Control* get(std::string_view name) const
    {
        for (const auto& [builtName, control] : built_) {
            if (builtName == name) {
                if (auto* typed = qobject_cast<Control*>(control))
                    return typed;
                break;
            }
        }
        throw std::logic_error("The window has no control " + std::string(name));
    }

private:
    std::vector<std::pair<std::string_view, QWidget*>> built_;
};

TForm1::TForm1(Dispatch dispatch, QWidget* parent)
    : QWidget(parent),
      dispatch_(std::move(dispatch)),
      IdTCPClient1(ClientSettings),
      IdTCPClient2(ClientSettings)
{
    // Without it a failure would escape into Qt's event loop.
    if (!dispatch_)
        throw std::invalid_argument("TForm1 needs a dispatch for its handlers");
    setUpAppearance();
    const Controls controls = buildControls();
    setUpTabOrder(controls);
    bindChannels(controls);
    connectHandlers(controls);

    placeOnScreen();
}

// The designed place and size where they fit the screen's available area. Where they do not
// (a small screen, a large scale), the window goes inside that area, and neither its size
// nor its smallest size exceed it, so that the scroll bars reach every control.
void TForm1::placeOnScreen()
{
    QRect placed(DesignedPosition, DesignedSize);
    QScreen* screen = QGuiApplication::screenAt(DesignedPosition);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        placed.setSize(DesignedSize.boundedTo(available.size()));
        placed.moveTo(std::clamp(placed.x(), available.x(), available.x() + available.width() - placed.width()),
                      std::clamp(placed.y(), available.y(), available.y() + available.height() - placed.height()));
    }
    outerSize_ = placed.size();
    move(placed.topLeft());
    resize(outerSize_);
    setMinimumSize(outerSize_);
}

void TForm1::setUpAppearance()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("TQX-R27 Test QV"));
    QPalette buttonFace = palette();
    buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
    setPalette(buttonFace);
    setFont(windowFont(logicalDpiY()));
}

// Every control of the table, on one area that scrolls when the window cannot show it whole.
TForm1::Controls TForm1::buildControls()
{
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("ScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setWidgetResizable(true);
    // Made a child of the window at once, so that its controls are built in the window's font.
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("ControlArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);

    const Scale scale = scaleFor(font());
    const QStringList hostPresets = toStringList(HostPresets);
    const QStringList portPresets = toStringList(PortPresets);
    const auto presetsFor = [&](const char* name) {
        for (const ChannelRoles& roles : Roles) {
            if (std::strcmp(roles.hostBox, name) == 0)
                return hostPresets;
            if (std::strcmp(roles.portBox, name) == 0)
                return portPresets;
        }
        return QStringList();
    };
    Controls controls;
    QSize extent;
    for (const ControlDefinition& definition : ControlDefinitions) {
        QWidget* controlParent = definition.parent ? controls.get<QWidget>(definition.parent) : area;
        QWidget* control = createControl(definition, controlParent, scale, presetsFor(definition.name));
        controls.add(definition.name, control);
        if (!definition.parent)
            extent = extent.expandedTo({control->x() + control->width(), control->y() + control->height()});
    }
    area->setMinimumSize(extent);
    scrollArea->setWidget(area);
    return controls;
}

// The focus starts on the first control of the tab order.
void TForm1::setUpTabOrder(const Controls& controls)
{
    const std::vector<std::string_view> tabOrder = tabOrderNames();
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(controls.get<QWidget>(tabOrder[i - 1]), controls.get<QWidget>(tabOrder[i]));
    controls.get<QWidget>(tabOrder.front())->setFocus();
}

void TForm1::bindChannels(const Controls& controls)
{
    for (std::size_t i = 0; i < Roles.size(); ++i) {
        const ChannelRoles& roles = Roles[i];
        channels_[i] = Channel{
            controls.get<QComboBox>(roles.hostBox),    controls.get<QComboBox>(roles.portBox),
            controls.get<QLabel>(roles.ipLabel),       controls.get<QLabel>(roles.portLabel),
            controls.get<QLabel>(roles.stateLabel),    controls.get<QLineEdit>(roles.sendBox),
            controls.get<QPlainTextEdit>(roles.receptionArea), &(this->*roles.client),
        };
    }
    IdTCPClient1.OnConnected = [this] { IdTCPClient1Connected(); };
    IdTCPClient2.OnConnected = [this] { IdTCPClient2Connected(); };
}

// Every click runs its handler through the dispatch, which reports what it throws.
void TForm1::connectHandlers(const Controls& controls)
{
    for (const ClickHandler& click : ClickHandlers) {
        connect(controls.get<QPushButton>(click.button), &QPushButton::clicked, this,
                [this, handler = click.handler] { dispatch_([this, handler] { (this->*handler)(); }); });
    }
}

TForm1::~TForm1() = default;

void TForm1::Button1Click() { connectOn(channels_[0]); }
void TForm1::Button2Click() { disconnectOn(channels_[0]); }
void TForm1::Button3Click() { connectOn(channels_[1]); }
void TForm1::Button4Click() { disconnectOn(channels_[1]); }
void TForm1::Button5Click() { sendOn(channels_[0]); }
void TForm1::Button6Click() { sendOn(channels_[1]); }
void TForm1::RecevoirClick() { receiveOn(channels_[0]); }
void TForm1::Button7Click() { receiveOn(channels_[1]); }
void TForm1::IdTCPClient1Connected() { showConnected(channels_[0]); }
void TForm1::IdTCPClient2Connected() { showConnected(channels_[1]); }

void TForm1::FormClose()
{
    disconnectChannel(IdTCPClient1);
    disconnectChannel(IdTCPClient2);
}

void TForm1::connectOn(const Channel& channel)
{
    connectChannel(*channel.client, utf16(channel.hostBox->currentText()), utf16(channel.portBox->currentText()));
}

void TForm1::disconnectOn(const Channel& channel)
{
    disconnectChannel(*channel.client);
    setLabelText(channel.stateLabel, QStringLiteral("Déconnecté "));
}

void TForm1::sendOn(const Channel& channel) { sendLine(*channel.client, toChannelBytes(channel.sendBox->text())); }

void TForm1::receiveOn(const Channel& channel)
{
    appendReceivedLine(channel.receptionArea, receivedLineText(receiveLine(*channel.client)));
}

void TForm1::showConnected(const Channel& channel)
{
    setLabelText(channel.ipLabel, QStringLiteral("IP: ") + fromChannelBytes(channel.client->Host));
    setLabelText(channel.portLabel, QStringLiteral("Port: ") + QString::number(channel.client->Port));
    setLabelText(channel.stateLabel, QStringLiteral("Etat: Connecté "));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    dispatch_([this] { FormClose(); });
    event->accept();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitFrame();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitFrame();
}

// The sizes given to the window are outer ones. The frame's margins are known only once a
// window manager has framed the window; without one they stay zero.
void TForm1::fitFrame()
{
    if (frameFitted_ || !windowHandle())
        return;
    const QMargins margins = windowHandle()->frameMargins();
    if (margins.isNull())
        return;
    frameFitted_ = true;
    const QSize frame(margins.left() + margins.right(), margins.top() + margins.bottom());
    const bool atGivenSize = size() == outerSize_;
    setMinimumSize(outerSize_ - frame);
    if (atGivenSize)
        resize(outerSize_ - frame);
}
