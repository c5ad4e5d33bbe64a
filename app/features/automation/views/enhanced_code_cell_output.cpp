#include "app/features/automation/views/enhanced_code_cell_output.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"

namespace app {

namespace {

// Whether the text holds more than white space; looks no further than its first other character.
bool hasText(const std::optional<QString>& text) {
    return text && std::any_of(text->cbegin(), text->cend(), [](QChar c) { return !c.isSpace(); });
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

EnhancedCodeCellOutput::EnhancedCodeCellOutput(std::optional<QString> output, std::optional<QString> error,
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
    body_ = new QPlainTextEdit(this);
    body_->setReadOnly(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body_->setFont(codeFont());
    body_->setFrameShape(QFrame::NoFrame);
    column->addWidget(header);
    column->addWidget(body_, 1);
    connect(copy_, &QToolButton::clicked, this, &EnhancedCodeCellOutput::copyShownText);
    setCell(std::move(output), std::move(error), cellNumber);
}

bool EnhancedCodeCellOutput::hasError() const {
    return hasText(error_);
}
bool EnhancedCodeCellOutput::hasOutput() const {
    return hasText(output_);
}

QString EnhancedCodeCellOutput::shownText() const {
    if (hasError()) return *error_;
    return output_.value_or(QString());
}

QString EnhancedCodeCellOutput::title() const {
    return title_->text();
}

void EnhancedCodeCellOutput::setCell(std::optional<QString> output, std::optional<QString> error,
                                     int cellNumber) {
    output_ = std::move(output);
    error_ = std::move(error);
    cellNumber_ = cellNumber;
    rebuild();
}

void EnhancedCodeCellOutput::rebuild() {
    frame_.cancel();
    pending_.clear();
    pendingFrom_ = 0;
    setVisible(hasError() || hasOutput());
    showingError_ = hasError();
    const QColor tone = showingError_ ? theme::color::red : theme::color::green;
    title_->setText(QStringLiteral("Cell %1 %2").arg(cellNumber_).arg(showingError_ ? "Error" : "Output"));
    icon_->setPixmap((showingError_ ? icons::clear(tone) : icons::checkCircle(tone)).pixmap(16, 16));
    setStyleSheet(QStringLiteral("#cellOutput { border: 1px solid %1; border-radius: 8px; background: %2; }"
                                 "#cellOutputHeader { background: %3; }")
                      .arg(theme::css(tone), showingError_ ? "#2a1414" : "#142a16",
                           theme::css(QColor(tone.red(), tone.green(), tone.blue(), 40))));
    body_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                             .arg(showingError_ ? "#ffb4b4" : "#ffffff"));
    body_->clear();
    // Line height 1.4; the blocks inserted later take the format of the one before.
    QTextCursor cursor(body_->document());
    QTextBlockFormat format;
    format.setLineHeight(140, QTextBlockFormat::ProportionalHeight);
    cursor.setBlockFormat(format);
    // A long text goes in piece by piece, so the window never waits for all of it.
    pending_ = shownText();
    flush();
}

void EnhancedCodeCellOutput::appendOutput(const QString& piece) {
    // In place: a long run sends thousands of pieces.
    if (!output_) output_.emplace();
    output_->append(piece);
    if (hasError()) return;
    if (isHidden() && hasOutput()) {
        rebuild();
        return;
    }
    pending_ += piece;
    scheduleFlush();
}

void EnhancedCodeCellOutput::appendError(const QString& piece) {
    const bool had = hasError();
    if (!error_) error_.emplace();
    error_->append(piece);
    if (!had) {
        if (hasError()) rebuild();
        return;
    }
    pending_ += piece;
    scheduleFlush();
}

void EnhancedCodeCellOutput::scheduleFlush() {
    if (frame_.isActive()) return;
    frame_ = norv::Timer::singleShot(kFrame, [this] { flush(); });
}

void EnhancedCodeCellOutput::flush() {
    if (pendingFrom_ >= pending_.size()) return;
    QTextCursor cursor(body_->document());
    cursor.movePosition(QTextCursor::End);
    QElapsedTimer spent;
    spent.start();
    qsizetype& at = pendingFrom_;
    while (at < pending_.size() && spent.elapsed() < kBudget.count()) {
        qsizetype length = std::min(kPiece, pending_.size() - at);
        if (at + length < pending_.size() && pending_[at + length - 1].isHighSurrogate()) --length;
        cursor.insertText(QStringView(pending_).sliced(at, length).toString());
        at += length;
    }
    // The backlog is read from an offset rather than cut at the front, which would move all of it each turn.
    if (at >= pending_.size()) {
        pending_.clear();
        at = 0;
        return;
    }
    // What is left goes in after the event loop has had its turn (and painted what is there).
    frame_ = norv::Timer::singleShot(kBacklogPause, [this] { flush(); });
}

void EnhancedCodeCellOutput::copyShownText() {
    QApplication::clipboard()->setText(shownText());
    if (QWidget* host = window())
        new SnackBar(host, QStringLiteral("Copied to clipboard"), theme::color::grey800,
                     std::chrono::seconds(1));
}

}  // namespace app
