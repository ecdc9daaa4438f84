// The send boxes: line edits that stay quick to draw however long their text.
#pragma once

#include <QLineEdit>
#include <QTextLayout>

#include <memory>
#include <optional>

// Qt's line edit lays out and draws its whole text on every paint: with megabytes in the box
// each paint, the caret's blink and the loss of the focus included, takes about a second. Past
// LongText characters the box draws only the part it shows, laid out by itself, and places a
// click in that part itself; typing, the keys and the clipboard stay the line edit's own.
class SendBox : public QLineEdit {
public:
    // Below this, Qt's own drawing takes a few milliseconds at most.
    static constexpr int LongText = 32768;

    explicit SendBox(QWidget* parent);
    ~SendBox() override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool isLong() const { return text().size() > LongText; }
    // While the box has the focus and a long text, the caret does not blink: each blink would
    // still cost the line edit a pass over the whole text. The flash time is the application's,
    // and only the focused control shows a caret, so it is set back when the focus leaves.
    void followCaretBlink();
    // The area the text is drawn in, inside the frame and the margins.
    QRect textArea() const;
    // Lays out the characters from `start` to `end`, whole surrogate pairs only.
    void layOutPart(const QString& text, int start, int end);
    qreal xOf(int position) const;
    // The text position nearest to a point of the box, from the part last drawn.
    int positionAt(qreal x) const;

    // The part last drawn: its layout, where it starts in the text, and the x of the first
    // character shown (at the area's left edge) within it.
    std::unique_ptr<QTextLayout> part_;
    int partStart_ = 0;
    qreal partOffset_ = 0;
    // The first character shown; kept between paints so that the view moves only to keep the
    // caret in sight, as the line edit's does.
    int firstShown_ = 0;
    // Where a press with the left button began, for a selection by dragging; -1 when none.
    int dragAnchor_ = -1;
    // The application's flash time while this box holds the caret still.
    std::optional<int> flashTime_;
};
