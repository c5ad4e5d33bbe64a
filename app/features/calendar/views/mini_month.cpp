/*
 * Wraps the calendar view widget as a small month grid behind the MiniMonth interface, so callers
 * need not know the widget. A controller holds the month shown, and forward() and backward() move
 * it. Taps and month changes come back as the interface's own signals.
 */
#include "app/features/calendar/views/mini_month.h"

#include <QVBoxLayout>

#include "platform/calendar/calendar_controller.h"
#include "platform/calendar/calendar_view_widget.h"

namespace app {

namespace {

using norv::calendar::CalendarController;
using norv::calendar::CalendarView;
using norv::calendar::CalendarViewWidget;

// The calendar view's month grid without data: two-letter day names, no days of the neighbouring months,
// today in light blue and the picked day framed in blue. The panel draws the title and the arrows.
class MiniCalendarMonth : public MiniMonth {
public:
    explicit MiniCalendarMonth(QWidget* parent)
        : MiniMonth(parent),
          controller_(new CalendarController(this)),
          view_(new CalendarViewWidget(controller_, this)) {
        const QDate today = QDate::currentDate();
        controller_->setView(CalendarView::Month);
        // Starts on the first of the month, the same form displayDate() returns.
        controller_->setDisplayDate(QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)));
        norv::calendar::CalendarViewOptions options;
        options.miniHeader = false;
        options.showNavigationArrows = false;
        options.showTodayButton = false;
        options.monthDayNameLetters = 2;
        options.showLeadingAndTrailingDates = false;
        options.selectionWidth = 2;
        options.allowDragAndDrop = false;
        options.allowResize = false;
        view_->setOptions(options);
        norv::calendar::CalendarViewCallbacks callbacks;
        // Capturing `this` is sound because the view is a child of this widget and does not
        // outlive it.
        callbacks.onDateTapped = [this](QDate date) { emit dateTapped(date); };
        view_->setCallbacks(std::move(callbacks));
        view_->setMiniMode(true);
        view_->setFrameShape(QFrame::NoFrame);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        connect(controller_, &CalendarController::displayDateChanged, this,
                [this] { emit displayDateChanged(displayDate()); });
    }

    // The controller's date may be any day of the month; it is brought to the first, so 17 May
    // reads as 1 May and callers can compare months directly.
    QDate displayDate() const override {
        const QDate shown = controller_->displayDate().date();
        return QDate(shown.year(), shown.month(), 1);
    }
    // With no day picked this is a null QDate, so check isValid() before using it.
    QDate selectedDate() const override { return view_->selectedDate().value_or(QDate()); }
    void forward() override { controller_->forward(); }
    void backward() override { controller_->backward(); }

private:
    CalendarController* controller_;
    CalendarViewWidget* view_;
};

}  // namespace

// The result belongs to `parent`; with a null parent the caller must delete it.
MiniMonth* makeMiniMonth(QWidget* parent) {
    return new MiniCalendarMonth(parent);
}

}  // namespace app
