#include "app/features/automation/views/enhanced_code_cell_output.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"

namespace app {

namespace {

// Whether the text holds more than white space; looks no further than its first other character.
bool hasText(QStringView text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}

QFont codeFont() {
    QFont font(QStringLiteral("Fira Code"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    return font;
}

// Two overlapping pages, painted: no bundled font has a copy sign.
QIcon copyIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 5.5), QPointF(5.5, 4), QPointF(16, 4)}));
    });
}

}  // namespace

EnhancedCodeCellOutput::EnhancedCodeCellOutput(std::optional<Text> output, std::optional<Text> error,
                                               int cellNumber, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("cellOutput"));
    setMaximumHeight(kMaxHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("cellOutputHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 4, 4);
    icon_ = new QLabel(header);
    title_ = new QLabel(header);
    copy_ = new QToolButton(header);
    copy_->setToolTip(QStringLiteral("Copy to clipboard"));
    copy_->setIcon(copyIcon(theme::color::white));
    copy_->setIconSize(QSize(16, 16));
    copy_->setAutoRaise(true);
    row->addWidget(icon_);
    row->addWidget(title_, 1);
    row->addWidget(copy_);
    body_ = new OutputLineView(this);
    body_->setFont(codeFont());
    body_->setFrameShape(QFrame::NoFrame);
    column->addWidget(header);
    column->addWidget(body_, 1);
    connect(copy_, &QToolButton::clicked, this, &EnhancedCodeCellOutput::copyShownText);
    setCell(std::move(output), std::move(error), cellNumber);
}

bool EnhancedCodeCellOutput::hasError() const {
    return showingError_;
}
bool EnhancedCodeCellOutput::hasOutput() const {
    return hasOutput_;
}

QString EnhancedCodeCellOutput::shownText() const {
    QString text = body_->toPlainText();
    for (size_t i = pendingChunk_; i < pending_.chunks().size(); ++i)
        text += QStringView(pending_.chunks()[i]).sliced(i == pendingChunk_ ? pendingAt_ : 0);
    return text;
}

QString EnhancedCodeCellOutput::title() const {
    return title_->text();
}

void EnhancedCodeCellOutput::setCell(std::optional<Text> output, std::optional<Text> error, int cellNumber) {
    const bool showedError = showingError_;
    cellNumber_ = cellNumber;
    hasOutput_ = output && output->hasText();
    showingError_ = error && error->hasText();
    blankError_ = showingError_ ? Text() : error.value_or(Text());
    Text shown = showingError_ ? *std::move(error) : std::move(output).value_or(Text());
    // The rows shown stay, with the scroll place and the selection, when only white space at the end goes.
    if (showingError_ == showedError && !hasBacklog() && bodyHoldsWithBlankEnd(shown))
        body_->truncate(shown.size());
    else
        showText(std::move(shown));
    restyle();
}

bool EnhancedCodeCellOutput::bodyHoldsWithBlankEnd(const Text& text) const {
    const OutputLineStore& store = body_->store();
    if (text.size() > store.size()) return false;
    qsizetype at = 0;
    for (const QString& chunk : text.chunks()) {
        QStringView rest(chunk);
        while (!rest.isEmpty()) {
            const QStringView held = store.heldAt(at, at + rest.size());
            if (held != rest.first(held.size())) return false;
            at += held.size();
            rest = rest.sliced(held.size());
        }
    }
    while (at < store.size()) {
        const QStringView held = store.heldAt(at, store.size());
        if (hasText(held)) return false;
        at += held.size();
    }
    return true;
}

void EnhancedCodeCellOutput::restyle() {
    setVisible(showingError_ || hasOutput_);
    const QColor tone = showingError_ ? theme::color::red : theme::color::green;
    title_->setText(QStringLiteral("Cell %1 %2").arg(cellNumber_).arg(showingError_ ? "Error" : "Output"));
    icon_->setPixmap((showingError_ ? icons::clear(tone) : icons::checkCircle(tone)).pixmap(16, 16));
    setStyleSheet(QStringLiteral("#cellOutput { border: 1px solid %1; border-radius: 8px; background: %2; }"
                                 "#cellOutputHeader { background: %3; }")
                      .arg(theme::css(tone), showingError_ ? "#2a1414" : "#142a16",
                           theme::css(QColor(tone.red(), tone.green(), tone.blue(), 40))));
    body_->setTextColor(QColor(showingError_ ? 0xffb4b4 : 0xffffff));
}

void EnhancedCodeCellOutput::showText(Text text) {
    backlog_.cancel();
    body_->clear();
    // A long text goes in piece by piece, so the window never waits for all of it.
    pending_ = std::move(text);
    pendingChunk_ = 0;
    pendingAt_ = 0;
    flush();
}

void EnhancedCodeCellOutput::appendShown(const QString& piece) {
    if (hasBacklog())
        pending_.append(piece);
    else
        body_->appendText(piece);
}

void EnhancedCodeCellOutput::appendOutput(const QString& piece) {
    const bool had = hasOutput_;
    hasOutput_ = hasOutput_ || hasText(piece);
    if (showingError_) return;
    appendShown(piece);
    if (!had && hasOutput_) restyle();
}

void EnhancedCodeCellOutput::appendError(const QString& piece) {
    if (showingError_) return appendShown(piece);
    blankError_.append(piece);
    if (!hasText(piece)) return;
    // The first error text: the box shows the error from here on, the output no longer.
    showingError_ = true;
    showText(std::exchange(blankError_, Text()));
    restyle();
}

void EnhancedCodeCellOutput::flush() {
    QElapsedTimer spent;
    spent.start();
    const std::vector<QString>& chunks = pending_.chunks();
    while (hasBacklog() && spent.elapsed() < kBudget.count()) {
        // Read through a view: the chunks usually share their characters with the cell's text, and writing
        // access would copy them.
        const QStringView chunk(chunks[pendingChunk_]);
        qsizetype length = std::min(kPiece, chunk.size() - pendingAt_);
        if (pendingAt_ + length < chunk.size() && chunk[pendingAt_ + length - 1].isHighSurrogate()) --length;
        body_->appendText(chunk.sliced(pendingAt_, length));
        pendingAt_ += length;
        if (pendingAt_ == chunk.size()) {
            ++pendingChunk_;
            pendingAt_ = 0;
        }
    }
    // The backlog is read from a place rather than cut at the front, which would move all of it each turn.
    if (!hasBacklog()) {
        pending_.clear();
        pendingChunk_ = 0;
        pendingAt_ = 0;
        return;
    }
    // What is left goes in after the event loop has had its turn (and painted what is there).
    backlog_ = norv::Timer::singleShot(kBacklogPause, [this] { flush(); });
}

void EnhancedCodeCellOutput::copyShownText() {
    QApplication::clipboard()->setText(shownText());
    if (QWidget* host = window())
        new SnackBar(host, QStringLiteral("Copied to clipboard"), theme::color::grey800,
                     std::chrono::seconds(1));
}

}  // namespace app
