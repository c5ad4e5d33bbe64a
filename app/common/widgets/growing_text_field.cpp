/*
 * Keeps a plain-text edit as high as its wrapped text, within a smallest and largest number of
 * lines, and can turn Enter into a signal. Changed text and a changed size both lead to fit(),
 * which sets a new height only when the line count differs; this also stops the resize it causes
 * from going round again.
 */
#include "app/common/widgets/growing_text_field.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QTextCursor>
#include <algorithm>

namespace app {

// The limits are raised to at least 1 and at least the minimum, as std::clamp in fit() needs: 0
// and -3 become 1 and 1. maxLines_ reads minLines_, so the members must stay declared in this
// order.
GrowingTextField::GrowingTextField(int minLines, int maxLines, bool sendsOnEnter, QWidget* parent)
    : QPlainTextEdit(parent),
      minLines_(std::max(1, minLines)),
      maxLines_(std::max(minLines_, maxLines)),
      sendsOnEnter_(sendsOnEnter) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextField::fit);
    fit();
}

void GrowingTextField::setText(const QString& text) {
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

void GrowingTextField::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && sendsOnEnter_ && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingTextField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Wrapping follows the width: a narrower field may need more lines.
    fit();
}

void GrowingTextField::fit() {
    // The plain-text layout gives its height in lines: the wrapped lines of every paragraph.
    const int lines = std::clamp(int(document()->size().height()), minLines_, maxLines_);
    if (lines == shownLines_) return;
    shownLines_ = lines;
    const QMargins margins = contentsMargins();
    // Three lines of 16 pixels with a document margin of 4 and contents margins of 1 give 48 + 8 +
    // 2 = 58.
    const int frame = 2 * int(document()->documentMargin()) + margins.top() + margins.bottom();
    setFixedHeight(lines * QFontMetrics(font()).lineSpacing() + frame);
}

}  // namespace app
