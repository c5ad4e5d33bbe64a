/*
 * Keeps a transparent widget exactly over the calendar by following its move and resize events,
 * and passes drops on to a settable action. The calendar's dropHoverChanged signal switches the
 * hover state, which decides whether the frame is painted.
 */
#include "app/features/calendar/views/calendar_drop_overlay.h"

#include <QEvent>
#include <QPainter>

#include "platform/calendar/calendar_view_widget.h"

namespace app {

CalendarDropOverlay::CalendarDropOverlay(norv::calendar::CalendarViewWidget* calendar, QWidget* parent)
    : QWidget(parent), calendar_(calendar) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(calendar, &norv::calendar::CalendarViewWidget::dropHoverChanged, this,
            &CalendarDropOverlay::setHovering);
    // Same place and size as the calendar, above it.
    calendar->installEventFilter(this);
    setGeometry(calendar->geometry());
    raise();
}

void CalendarDropOverlay::drop(const CalendarScreenState::TodoDrop& drop) {
    // Hovering ends before the action runs, so the action already sees isHovering() as false.
    setHovering(false);
    if (action_) action_(drop);
}

void CalendarDropOverlay::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    update();
}

bool CalendarDropOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The geometry is copied unchanged, which fits only while both widgets share a parent.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == calendar_.data()) {
        setGeometry(calendar_->geometry());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void CalendarDropOverlay::paintEvent(QPaintEvent*) {
    if (!hovering_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::transparent, 2));
    painter.setBrush(Qt::NoBrush);
    // The stroke is centred on its path, so the inset of 1 keeps a width of 2 inside: at 100 wide
    // the path runs from 1 to 99.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

}  // namespace app
