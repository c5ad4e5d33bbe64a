/*
 * Shows the slash command list, one row for each entry of kSlashCommands, with most icons drawn in
 * code. Whether the menu is open, where it stands and which row is selected live in
 * NoteScreenState: rows report moves and clicks to it, and refresh copies it back into the
 * widgets. A key press is offered to the state first; a typed key it does not take closes the menu
 * and goes on to the text area. A row's place in rows_ is its index in kSlashCommands, and
 * slashMenuIndex relies on that.
 */
#include "app/features/notes/views/note_screen/editor/slash_command_menu.h"

#include <QApplication>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"

namespace app {

namespace {

constexpr QColor kSlashPanelColor = theme::color::grey900;
// White at 28 of 255 opacity, so the panel colour shows through the highlight.
constexpr QColor kSlashSelectedRow{255, 255, 255, 28};
constexpr int kSlashIconGap = 12;
constexpr int kSlashBarWidth = 3;
constexpr int kSlashTitleSize = 14;
constexpr int kSlashShadowBlur = 16;
constexpr int kSlashShadowDrop = 4;

// The drawings are laid out around the point (12, 12) and use the painter's pen as they receive
// it; a new one should keep to the same measure to match the others.
void drawSlashHeading(QPainter& p) {
    p.drawLine(QPointF(6, 5), QPointF(6, 19));
    p.drawLine(QPointF(18, 5), QPointF(18, 19));
    p.drawLine(QPointF(6, 12), QPointF(18, 12));
}

void drawSlashImage(QPainter& p) {
    p.drawRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
    p.drawPolyline(
        QPolygonF({QPointF(5, 18), QPointF(10, 12), QPointF(14, 16), QPointF(16, 14), QPointF(20, 18)}));
    p.drawEllipse(QPointF(16, 9), 1.5, 1.5);
}

void drawSlashWebPage(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    // The narrow ellipse and the line across make the circle read as a globe.
    p.drawEllipse(QPointF(12, 12), 4, 9);
    p.drawLine(QPointF(3, 12), QPointF(21, 12));
}

void drawSlashLink(QPainter& p) {
    // The two links span x 2 to 13 and 11 to 22, so they overlap by 2 and look joined.
    p.drawRoundedRect(QRectF(2, 8, 11, 8), 4, 4);
    p.drawRoundedRect(QRectF(11, 8, 11, 8), 4, 4);
}

void drawSlashBullets(QPainter& p) {
    for (const double y : {6.0, 12.0, 18.0}) {
        // A point is as large as the pen is wide, so the bullets grow with the stroke.
        p.drawPoint(QPointF(5, y));
        p.drawLine(QPointF(9, y), QPointF(20, y));
    }
}

void drawSlashNumbers(QPainter& p) {
    QFont font;
    // Pixels, not points, keep the digits in proportion to the lines whatever the screen's
    // resolution.
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    const char* numbers[] = {"1", "2", "3"};
    for (int i = 0; i < 3; ++i) {
        const double y = 6 + i * 6;
        // The box is 8 high and centred on its line: for y 12 it runs from 8 to 16.
        p.drawText(QRectF(2, y - 4, 6, 8), Qt::AlignCenter, QString::fromLatin1(numbers[i]));
        p.drawLine(QPointF(10, y), QPointF(20, y));
    }
}

void drawSlashCheckBox(QPainter& p) {
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
    p.drawPolyline(QPolygonF({QPointF(8, 12), QPointF(11, 15), QPointF(16, 9)}));
}

void drawSlashCode(QPainter& p) {
    p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(3, 12), QPointF(8, 17)}));
    p.drawPolyline(QPolygonF({QPointF(16, 7), QPointF(21, 12), QPointF(16, 17)}));
}

}  // namespace

QIcon slashCommandIcon(SlashIcon icon) {
    const QColor white = theme::color::white;
    // There is no default case, so a compiler can warn about an enumerator without an icon. The
    // empty icon at the end answers a value outside the enum.
    switch (icon) {
        case SlashIcon::Heading:
            return icons::drawn(white, drawSlashHeading);
        case SlashIcon::Image:
            return icons::drawn(white, drawSlashImage);
        case SlashIcon::WebPage:
            return icons::drawn(white, drawSlashWebPage);
        case SlashIcon::Link:
            return icons::drawn(white, drawSlashLink);
        case SlashIcon::BulletList:
            return icons::drawn(white, drawSlashBullets);
        case SlashIcon::NumberedList:
            return icons::drawn(white, drawSlashNumbers);
        case SlashIcon::CheckBox:
            return icons::drawn(white, drawSlashCheckBox);
        case SlashIcon::Quote:
            return icons::quote(white);
        case SlashIcon::Code:
            return icons::drawn(white, drawSlashCode);
    }
    return {};
}

// Either callback may be empty; both are tested before they are called.
SlashCommandItem::SlashCommandItem(const QIcon& icon, const QString& title, std::function<void()> hovered,
                                   std::function<void()> tapped, QWidget* parent)
    : QWidget(parent), hovered_(std::move(hovered)), tapped_(std::move(tapped)) {
    setObjectName(QStringLiteral("slashCommandItem"));
    setFixedHeight(theme::size::slashRowHeight);
    setCursor(Qt::PointingHandCursor);
    // Moves, not entering: the menu opening under a resting pointer leaves the highlight where it is.
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(theme::size::rowPadding, 0, theme::size::rowPadding, 0);
    row->setSpacing(kSlashIconGap);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(theme::size::rowIcon, theme::size::rowIcon));
    iconLabel->setFixedSize(theme::size::rowIcon, theme::size::rowIcon);
    row->addWidget(iconLabel);
    title_ = new QLabel(title, this);
    QFont font = title_->font();
    font.setPixelSize(kSlashTitleSize);
    title_->setFont(font);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, theme::color::white);
    title_->setPalette(palette);
    // The stretch gives the title all the width left over, which keeps the icon at the left edge.
    row->addWidget(title_, 1);
}

QString SlashCommandItem::title() const {
    return title_->text();
}

void SlashCommandItem::setSelected(bool selected) {
    // refresh calls this for every row each time, so only the rows that really change are
    // repainted.
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void SlashCommandItem::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // Runs on every move within the row, not once per visit, so the callback has to be cheap when
    // nothing changes.
    if (hovered_) hovered_();
}

void SlashCommandItem::mousePressEvent(QMouseEvent* event) {
    // Taken, so the release comes back here.
    event->accept();
}

void SlashCommandItem::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release inside the row counts, so dragging off the row before letting go cancels
    // the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && tapped_) {
        event->accept();
        // The callback can close the menu, so nothing of the row is used after it.
        tapped_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SlashCommandItem::paintEvent(QPaintEvent*) {
    // The panel behind serves as the background of an unselected row.
    if (!selected_) return;
    QPainter painter(this);
    painter.fillRect(rect(), kSlashSelectedRow);
    painter.fillRect(QRect(0, 0, kSlashBarWidth, height()), theme::color::lightBlue);
}

SlashCommandItem* buildSlashCommandItem(const QIcon& icon, std::function<void()> hovered,
                                        std::function<void()> tapped, bool selected, const QString& title,
                                        QWidget* parent) {
    auto* item = new SlashCommandItem(icon, title, std::move(hovered), std::move(tapped), parent);
    item->setSelected(selected);
    return item;
}

// The state is kept by reference and used by the row callbacks, so it has to outlive the menu.
SlashCommandMenu::SlashCommandMenu(NoteScreenState& state, QWidget* parent) : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("slashCommandMenu"));
    // Key presses reach keyPressEvent only while the menu has the keyboard, so it must be able to
    // take focus.
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this object, which keeps the background and the rounding off the rows
    // inside. It stops matching if the object name changes.
    setStyleSheet(QStringLiteral("#slashCommandMenu { background: %1; border-radius: %2px; }")
                      .arg(theme::css(kSlashPanelColor))
                      .arg(theme::size::panelRadius));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, theme::size::panelPadding, 0, theme::size::panelPadding);
    column->setSpacing(0);
    for (int index = 0; index < int(kSlashCommands.size()); ++index) {
        const SlashCommand& command = kSlashCommands[size_t(index)];
        const QString name = QString::fromLatin1(command.command);
        SlashCommandItem* item = buildSlashCommandItem(
            slashCommandIcon(command.icon),
            [this, index] {
                // Moves keep coming while the pointer stays on one row; without this test each
                // would trigger a toolbar update.
                if (state_.slashMenuIndex == index) return;
                state_.update(NoteScreenState::Toolbar, [&] { state_.slashMenuIndex = index; });
            },
            [this, name] { state_.applySlashCommand(name); }, false, QString::fromUtf8(command.title), this);
        rows_.append(item);
        column->addWidget(item);
    }
    // With no spacing between them, the rows and the two paddings fill this height exactly.
    setFixedHeight(int(kSlashCommands.size()) * theme::size::slashRowHeight + 2 * theme::size::panelPadding);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kSlashShadowBlur);
    shadow->setOffset(0, kSlashShadowDrop);
    shadow->setColor(QColor(0, 0, 0, 110));
    setGraphicsEffect(shadow);
    // A child would otherwise appear along with its parent; refresh shows the menu once the state
    // asks for it.
    hide();
}

void SlashCommandMenu::refresh(QSize window) {
    // Done even while the menu is closed, so it opens with the right row lit. An index outside the
    // list lights none.
    for (int i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(i == state_.slashMenuIndex);
    if (!state_.showSlashMenu) {
        hide();
        return;
    }
    // Placed before it is shown, so it never appears at its former position first.
    move(slashMenuPosition(state_.slashMenuOffset, state_.slashMenuAbove, window));
    // isHidden tells whether the menu itself was hidden; isVisible would also be false while only
    // a parent is.
    if (isHidden()) show();
    raise();
}

void SlashCommandMenu::keyPressEvent(QKeyEvent* event) {
    // The state comes first, so a key it handles never closes the menu below or reaches the text.
    if (state_.handleSlashCommandKeyEvent(*event)) {
        event->accept();
        return;
    }
    // Modifiers wait for the key they modify; the menu's own keys held down only repeat.
    static constexpr int kNotTyping[] = {Qt::Key_Shift,  Qt::Key_Control,  Qt::Key_Alt,   Qt::Key_Meta,
                                         Qt::Key_AltGr,  Qt::Key_CapsLock, Qt::Key_Up,    Qt::Key_Down,
                                         Qt::Key_Return, Qt::Key_Enter,    Qt::Key_Escape};
    // Whatever is not listed counts as typing, even without a character: Left or Backspace closes
    // the menu and acts in the text area, while Shift alone leaves it open.
    const bool typing = std::ranges::find(kNotTyping, event->key()) == std::end(kNotTyping);
    if (!state_.showSlashMenu || !typing || !textArea_) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    state_.closeSlashMenu();
    // The text area has the keyboard from this key on; the key itself is written as if typed there.
    const QPointer<QWidget> textArea = textArea_;
    // Moving the focus runs other handlers, which may destroy the text area; the guarded pointer
    // is tested again before the key is sent.
    textArea->setFocus(Qt::OtherFocusReason);
    // A copy with the same codes, modifiers and text, so the text area sees the key as it was
    // pressed.
    QKeyEvent typed(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                    event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                    ushort(event->count()));
    // sendEvent delivers at once and does not take ownership, so an event on the stack will do;
    // postEvent would need one on the heap.
    if (textArea) QApplication::sendEvent(textArea, &typed);
}

}  // namespace app
