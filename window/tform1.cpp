// The main window: builds its controls from the table, and runs each button's channel operation.
#include "tform1.h"

#include "clientsettings.h"
#include "controls.h"
#include "operations.h"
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
#include <stdexcept>
#include <utility>
#include <variant>

namespace {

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

// One callable from several lambdas, one for each alternative of a variant.
template <typename... Lambdas>
struct Overloaded : Lambdas... {
    using Lambdas::operator()...;
};
// Clang before 17 deduces no template arguments for an aggregate by itself.
template <typename... Lambdas>
Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

} // namespace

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
    channels_[0].client = &IdTCPClient1;
    channels_[1].client = &IdTCPClient2;
    IdTCPClient1.OnConnected = [this] { IdTCPClient1Connected(); };
    IdTCPClient2.OnConnected = [this] { IdTCPClient2Connected(); };
    setUpTabOrder(buildControls());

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
    setSmallestSize(outerSize_);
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
TForm1::BuiltControls TForm1::buildControls()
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
    BuiltControls built{};
    QSize extent;
    for (std::size_t row = 0; row < ControlDefinitions.size(); ++row) {
        const ControlDefinition& definition = ControlDefinitions[row];
        built[row] = buildControl(definition, area, scale);
        if (!definition.inside)
            extent = extent.expandedTo({built[row]->x() + built[row]->width(), built[row]->y() + built[row]->height()});
    }
    area->setMinimumSize(extent);
    scrollArea->setWidget(area);
    return built;
}

// Builds the row's control where its channel keeps it; a button's click runs its handler
// through the dispatch, which reports what it throws.
QWidget* TForm1::buildControl(const ControlDefinition& definition, QWidget* area, Scale scale)
{
    Channel& channel = channels_[static_cast<std::size_t>(definition.channel - 1)];
    // The table puts a panel before the control inside it.
    QWidget* parent = definition.inside ? channel.*definition.inside : area;
    return std::visit(
        Overloaded{
            [&](Slot<QLabel> slot) -> QWidget* { return channel.*slot = createLabel(definition, parent, scale); },
            [&](Slot<QPushButton> slot) -> QWidget* {
                QPushButton* button = channel.*slot = createButton(definition, parent, scale);
                connect(button, &QPushButton::clicked, this,
                        [this, handler = definition.onClick] { dispatch_([this, handler] { (this->*handler)(); }); });
                return button;
            },
            [&](Slot<QFrame> slot) -> QWidget* { return channel.*slot = createPanel(definition, parent, scale); },
            [&](Slot<QLineEdit> slot) -> QWidget* { return channel.*slot = createEdit(definition, parent, scale); },
            [&](Slot<QPlainTextEdit> slot) -> QWidget* { return channel.*slot = createMemo(definition, parent, scale); },
            [&](Slot<QComboBox> slot) -> QWidget* { return channel.*slot = createComboBox(definition, parent, scale); },
        },
        definition.slot);
}

// The focus starts on the first control of the tab order.
void TForm1::setUpTabOrder(const BuiltControls& controls)
{
    for (std::size_t i = 1; i < TabOrder.size(); ++i)
        setTabOrder(controls[TabOrder[i - 1]], controls[TabOrder[i]]);
    controls[TabOrder.front()]->setFocus();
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

void TForm1::sendOn(const Channel& channel) { sendLine(*channel.client, sentLineBytes(channel.sendBox->text())); }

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
    setSmallestSize(minimumSize()); // now that the window exists
    fitFrame();
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitFrame();
}

// At a fractional scale the window system resizes the window in steps of whole device
// pixels counted from its base size; with the base at the smallest size, the smallest size is
// one of those steps, and a window at it is not rounded down below it. The base goes to the
// window itself: QWidget's own base size does not reach it.
void TForm1::setSmallestSize(QSize size)
{
    setMinimumSize(size);
    if (QWindow* window = windowHandle())
        window->setBaseSize(size);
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
    setSmallestSize(outerSize_ - frame);
    if (atGivenSize)
        resize(outerSize_ - frame);
}
