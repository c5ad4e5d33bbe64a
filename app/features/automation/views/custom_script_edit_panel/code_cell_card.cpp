/*
 * Draws one code cell as a card and turns clicks on it into signals, leaving runs, stops, deletion
 * and mode changes to whoever listens. The constructor builds the widgets without the cell's data,
 * so refresh() has to follow before the card shows its cell. From then on edits flow from the
 * field into the shared cell, while results flow from the cell to the output view, either whole
 * through drawOutput() or piece by piece through the stream methods. Comparing the cell's results
 * revision with the one last drawn tells whether the view is still current enough to append to.
 */
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/enhanced_code_cell_output.h"
#include "app/features/automation/views/library_icons.h"

namespace app {

namespace {

constexpr QColor kCardBackground{0x2B, 0x2B, 0x2B};
constexpr QColor kInlineBadge = theme::color::blueGrey700;
constexpr QColor kDetachedBadge = theme::color::purple;

QToolButton* iconButton(QWidget* parent, const QIcon& icon, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A filled square, so the brush is set as well; the bin of deleteIcon() is made of strokes alone.
QIcon stopIcon(const QColor& color) {
    return icons::drawn(color, [color](QPainter& p) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
    });
}

QIcon deleteIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(9, 7), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(15, 7));
        // The body is left open at the top, from x 6 to 18 at y 7, because the lid line from x 4
        // to 20 at the same height closes it.
        p.drawPolyline(QPolygonF({QPointF(6, 7), QPointF(7, 20), QPointF(17, 20), QPointF(18, 7)}));
    });
}

}  // namespace

RunSpinner::RunSpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(18, 18);
}

void RunSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color::lightBlue, 2, Qt::SolidLine, Qt::RoundCap));
    // QPainter counts angles in sixteenths of a degree and counter-clockwise, so the minus sign
    // makes the arc turn clockwise. Its length stays at 270 degrees, leaving a quarter open.
    painter.drawArc(QRectF(2, 2, 14, 14), -angle_ * 16, 270 * 16);
}

// The timer lives only while the spinner is visible, so idle cards cause no repaints. Steps of 30
// degrees every 50 ms make a full turn in 12 steps, about 600 ms. The angle is kept over a hide,
// and the next show goes on from there.
void RunSpinner::showEvent(QShowEvent*) {
    turn_ = norv::Timer::periodic(std::chrono::milliseconds(50), [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void RunSpinner::hideEvent(QHideEvent*) {
    turn_.cancel();
}

CellDragHandle::CellDragHandle(QWidget* parent) : QLabel(QStringLiteral("⠿"), parent) {
    setObjectName(QStringLiteral("cellDragHandle"));
    setCursor(Qt::OpenHandCursor);
    setToolTip(QStringLiteral("Drag to reorder"));
    setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 16px; padding: 0 4px;"));
}

// A left press is not passed on to QLabel, so the event stays accepted and Qt sends the following
// moves and the release here, even when the pointer is far outside the grip.
void CellDragHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    setCursor(Qt::ClosedHandCursor);
}

void CellDragHandle::mouseMoveEvent(QMouseEvent* event) {
    // The position is global because the listener has to find the place in its own list, whose
    // coordinates the grip doesn't know.
    if (pressed_) emit moved(event->globalPosition().toPoint());
}

void CellDragHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return QLabel::mouseReleaseEvent(event);
    // Cleared before `dropped` is emitted, so the grip is already back at rest when the listener
    // reorders the cards.
    pressed_ = false;
    setCursor(Qt::OpenHandCursor);
    emit dropped(event->globalPosition().toPoint());
}

CodeCellCard::CodeCellCard(CodeCellPtr cell, QWidget* parent) : QFrame(parent), cell_(std::move(cell)) {
    setObjectName(QStringLiteral("codeCellCard"));
    // The selector matches the object name set above, so both must change together. Labels inherit
    // the light text colour from here, but a label's own style sheet, as on the last-run label,
    // wins over it.
    setStyleSheet(
        QStringLiteral("#codeCellCard { background: %1; border: 1px solid #3c3c3c; border-radius: 8px; }"
                       "#codeCellCard QLabel { color: #e0e0e0; }")
            .arg(kCardBackground.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    handle_ = new CellDragHandle(this);
    title_ = new QLabel(this);
    title_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    mode_ = new QToolButton(this);
    mode_->setObjectName(QStringLiteral("cellModeBadge"));
    mode_->setToolTip(QStringLiteral("Change execution mode"));
    // A click opens the menu at once. Choosing an entry only emits `modeChosen`; the badge keeps
    // its text until the cell's mode is changed and refresh() runs.
    mode_->setPopupMode(QToolButton::InstantPopup);
    mode_->setCursor(Qt::PointingHandCursor);
    auto* menu = new QMenu(mode_);
    menu->addAction(QStringLiteral("Inline session"), this,
                    [this] { emit modeChosen(PythonExecutionMode::Inline); });
    menu->addAction(QStringLiteral("Detached process"), this,
                    [this] { emit modeChosen(PythonExecutionMode::Subprocess); });
    mode_->setMenu(menu);
    lastRun_ = new QLabel(this);
    lastRun_->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 11px;"));
    spinner_ = new RunSpinner(this);
    run_ = iconButton(this, library_icons::play(theme::color::green), QStringLiteral("Run Cell"));
    stop_ = iconButton(this, stopIcon(theme::color::red), QStringLiteral("Stop execution"));
    delete_ = iconButton(this, deleteIcon(theme::color::grey400), QStringLiteral("Delete Cell"));
    header->addWidget(handle_);
    header->addWidget(title_);
    header->addWidget(mode_);
    header->addStretch(1);
    header->addWidget(lastRun_);
    header->addWidget(spinner_);
    header->addWidget(stop_);
    header->addWidget(run_);
    header->addWidget(delete_);
    column->addLayout(header);

    editor_ = new PythonCodeEditor(this);
    column->addWidget(editor_);
    // Empty results and number 1 are only a start state; the first refresh() replaces both.
    output_ = new EnhancedCodeCellOutput(std::nullopt, std::nullopt, 1, this);
    column->addWidget(output_);

    // Also fires when refresh() fills the field, which then just writes the field's own text back
    // to the cell.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { cell_->code = editor_->toPlainText(); });
    connect(run_, &QToolButton::clicked, this, &CodeCellCard::runRequested);
    connect(stop_, &QToolButton::clicked, this, &CodeCellCard::stopRequested);
    connect(delete_, &QToolButton::clicked, this, &CodeCellCard::deleteRequested);
}

// The editor is a child widget, deleted by the base class after `cell_` has been destroyed, so the
// link has to be cut here, while both still exist.
CodeCellCard::~CodeCellCard() {
    // The field's last signals while it goes must not reach the cell.
    disconnect(editor_, nullptr, this, nullptr);
}

// Safe to repeat at any time: the widgets' state is derived anew from the cell and the arguments,
// and the costly parts, code and output, are touched only when they differ.
void CodeCellCard::refresh(int index, bool canDelete, bool hasDetachedRun) {
    title_->setText(QStringLiteral("Cell %1").arg(index + 1));
    const bool detached = cell_->executionMode == PythonExecutionMode::Subprocess;
    mode_->setText(detached ? QStringLiteral("Detached") : QStringLiteral("Inline"));
    mode_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; border-radius: 8px; "
                                        "padding: 1px 8px; font-size: 11px; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }")
                             .arg((detached ? kDetachedBadge : kInlineBadge).name()));
    // The time of day of the local date-time's text form: hours, minutes and seconds.
    lastRun_->setVisible(cell_->executedAt.has_value());
    if (cell_->executedAt)
        lastRun_->setText(QStringLiteral("Last run: ") +
                          cell_->executedAt->toString(QStringLiteral("HH:mm:ss")));
    // Running in a process: the red stop first, then the spinner; in the session: spinner, then stop.
    auto* header = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout());
    // Taken out first so that the spinner's index is counted without it. The spinner is then at 5,
    // after grip, title, badge, stretch and last run: a detached run inserts the stop at 5,
    // pushing the spinner to 6, and a session run inserts it at 6. The header must stay the
    // column's first item for the lookup above to hold.
    header->removeWidget(stop_);
    header->insertWidget(header->indexOf(spinner_) + (hasDetachedRun ? 0 : 1), stop_);
    stop_->setToolTip(hasDetachedRun ? QStringLiteral("Stop detached process")
                                     : QStringLiteral("Stop execution"));
    spinner_->setVisible(cell_->isRunning);
    stop_->setVisible(cell_->isRunning);
    run_->setVisible(!cell_->isRunning);
    delete_->setEnabled(canDelete);
    // Setting the text resets the cursor and the undo history, so it is done only when the cell's
    // code was changed from elsewhere, not after the user's own typing.
    if (editor_->toPlainText() != cell_->code) editor_->setPlainText(cell_->code);
    // The shown revision starts at the largest quint64 and the cell's at 0, so the first refresh
    // draws. Later a moved cell is redrawn too, since the view carries its number: going from
    // index 2 to 0 changes 3 to 1.
    if (shownRevision_ != cell_->resultsRevision || number_ != index + 1) drawOutput(index + 1);
}

// Notes what is being shown before handing over the cell's whole texts; the stream methods and
// refresh() rely on these two values to tell whether the view is current.
void CodeCellCard::drawOutput(int number) {
    number_ = number;
    shownRevision_ = cell_->resultsRevision;
    output_->setCell(cell_->output, cell_->error, number);
}

// On the redraw path `piece` itself is not used, so it has to be in the cell's output already to
// be seen. If results were cleared since the last draw, say from revision 3 to 4, the mismatch
// forces a redraw, and later pieces are appended again.
void CodeCellCard::streamOutput(const QString& piece, bool inStep) {
    if (!inStep || shownRevision_ != cell_->resultsRevision) return drawOutput(number_);
    output_->appendOutput(piece);
}

// Follows the same rule as streamOutput(), for the error text.
void CodeCellCard::streamError(const QString& piece, bool inStep) {
    if (!inStep || shownRevision_ != cell_->resultsRevision) return drawOutput(number_);
    output_->appendError(piece);
}

}  // namespace app
