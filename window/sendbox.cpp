// A send box draws a long text by the part it shows: the cost of a paint follows the box's
// width, not the text's length.
#include "sendbox.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextOption>

#include <algorithm>

namespace {

// The line edit's own margins around its text, inside the style's contents rectangle.
constexpr int HorizontalMargin = 2;
constexpr int VerticalMargin = 1;

} // namespace

SendBox::SendBox(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { followCaretBlink(); });
}

SendBox::~SendBox()
{
    if (flashTime_)
        QGuiApplication::styleHints()->setCursorFlashTime(*flashTime_);
}

void SendBox::followCaretBlink()
{
    const bool still = hasFocus() && isLong();
    if (still == flashTime_.has_value())
        return;
    QStyleHints* hints = QGuiApplication::styleHints();
    if (still) {
        flashTime_ = hints->cursorFlashTime();
        hints->setCursorFlashTime(0);
    } else {
        hints->setCursorFlashTime(*flashTime_);
        flashTime_.reset();
    }
}

void SendBox::focusInEvent(QFocusEvent* event)
{
    followCaretBlink();
    QLineEdit::focusInEvent(event);
}

void SendBox::focusOutEvent(QFocusEvent* event)
{
    followCaretBlink();
    QLineEdit::focusOutEvent(event);
}

QRect SendBox::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins())
        .adjusted(HorizontalMargin, VerticalMargin, -HorizontalMargin, -VerticalMargin);
}

void SendBox::layOutPart(const QString& text, int start, int end)
{
    if (start > 0 && start < text.size() && text[start].isLowSurrogate())
        --start;
    if (end < text.size() && end > 0 && text[end].isLowSurrogate())
        ++end;
    part_ = std::make_unique<QTextLayout>(text.mid(start, end - start), font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(layoutDirection());
    part_->setTextOption(option);
    part_->setCacheEnabled(true);
    part_->beginLayout();
    part_->createLine();
    part_->endLayout();
    partStart_ = start;
}

qreal SendBox::xOf(int position) const
{
    const int inPart = std::clamp(position - partStart_, 0, int(part_->text().size()));
    return part_->lineAt(0).cursorToX(inPart);
}

int SendBox::positionAt(qreal x) const
{
    if (!part_)
        return cursorPosition();
    const qreal inPart = x - textArea().left() + partOffset_;
    return partStart_ + part_->lineAt(0).xToCursor(inPart, QTextLine::CursorBetweenCharacters);
}

void SendBox::paintEvent(QPaintEvent* event)
{
    if (!isLong()) {
        part_.reset();
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = textArea();
    const QString whole = text();
    const int size = int(whole.size());
    const int cursor = cursorPosition();
    // More characters than the area can show: none is narrower than a pixel in practice.
    const int span = area.width() + 16;
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, &option, this);

    firstShown_ = std::clamp(firstShown_, 0, size);
    if (cursor < firstShown_)
        firstShown_ = cursor;
    // The place to bring to the right edge, if any: the caret once it has passed that edge, or
    // the text's end once it has come inside it, so that no text stays hidden on the left.
    int rightmost = cursor - firstShown_ > span ? cursor : -1;
    if (rightmost < 0) {
        layOutPart(whole, firstShown_, firstShown_ + std::min(size - firstShown_, span));
        const int partEnd = partStart_ + int(part_->text().size());
        if (xOf(cursor) - xOf(firstShown_) > area.width() - caretWidth)
            rightmost = cursor;
        else if (firstShown_ > 0 && partEnd == size && xOf(size) - xOf(firstShown_) < area.width() - caretWidth)
            rightmost = size;
    }
    if (rightmost >= 0) {
        layOutPart(whole, std::max(0, rightmost - span), rightmost + std::min(size - rightmost, span));
        const qreal left = xOf(rightmost) - (area.width() - caretWidth);
        int first = partStart_ + part_->lineAt(0).xToCursor(left, QTextLine::CursorBetweenCharacters);
        if (xOf(first) < left && first < rightmost)
            first = partStart_ + part_->nextCursorPosition(first - partStart_);
        firstShown_ = first;
    }
    partOffset_ = xOf(firstShown_);

    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        const int from = std::max(selectionStart(), partStart_);
        const int to = std::min(selectionEnd(), partStart_ + int(part_->text().size()));
        if (from < to) {
            QTextLayout::FormatRange selection;
            selection.start = from - partStart_;
            selection.length = to - from;
            selection.format.setBackground(palette().brush(QPalette::Highlight));
            selection.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections.append(selection);
        }
    }
    painter.setClipRect(area);
    painter.setPen(palette().color(QPalette::Text));
    const qreal top = area.top() + (area.height() - fontMetrics().height() + 1) / 2;
    const QPointF origin(area.left() - partOffset_, top);
    part_->draw(&painter, origin, selections, area);
    // A caret that does not blink: Qt's blink asks for paints of the place its own layout
    // would put the caret, which this drawing does not follow.
    if (hasFocus() && !hasSelectedText())
        part_->drawCursor(&painter, origin, cursor - partStart_, caretWidth);
}

void SendBox::mousePressEvent(QMouseEvent* event)
{
    if (!isLong() || event->button() == Qt::RightButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    const int position = positionAt(event->position().x());
    if (event->modifiers() & Qt::ShiftModifier) {
        const int anchor = !hasSelectedText() ? cursorPosition()
                           : cursorPosition() == selectionStart() ? selectionEnd()
                                                                  : selectionStart();
        setSelection(anchor, position - anchor);
    } else {
        deselect();
        setCursorPosition(position);
    }
    dragAnchor_ = event->button() == Qt::LeftButton ? position : -1;
    event->accept();
}

void SendBox::mouseMoveEvent(QMouseEvent* event)
{
    if (!isLong() || dragAnchor_ < 0 || !(event->buttons() & Qt::LeftButton)) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    setSelection(dragAnchor_, positionAt(event->position().x()) - dragAnchor_);
    event->accept();
}

// The line edit would select the word under a double click from its whole layout.
void SendBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!isLong()) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    mousePressEvent(event);
}
