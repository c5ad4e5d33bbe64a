#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/features/calendar/views/calendar_screen_state.h"

namespace norv::calendar {
class CalendarViewWidget;
}

namespace app {

// Lies over the whole main calendar and takes the to-dos dropped on it (outside the month view's day cells,
// which take their own). While one hovers it shows its frame: corners of radius 8 and a transparent 2-pixel
// border. Pointer presses pass through to the calendar.
class CalendarDropOverlay : public QWidget {
    Q_OBJECT

public:
    using DropAction = std::function<void(const CalendarScreenState::TodoDrop&)>;

    CalendarDropOverlay(norv::calendar::CalendarViewWidget* calendar, QWidget* parent);

    void setDropAction(DropAction action) { action_ = std::move(action); }
    // A to-do dropped at a point of the calendar.
    void drop(const CalendarScreenState::TodoDrop& drop);
    bool isHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHovering(bool hovering);

    // Held as a widget: the filter sees its events while it is destroyed, when it is no calendar any more.
    QPointer<QWidget> calendar_;
    DropAction action_;
    bool hovering_ = false;
};

}  // namespace app
