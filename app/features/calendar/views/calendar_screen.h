#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/features/calendar/models/appointment_model.h"
#include "app/features/calendar/views/calendar_dialogs.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/calendar/calendar_view_options.h"
#include "platform/calendar/calendar_view_widget.h"
#include "platform/state/state.h"

class QHBoxLayout;
class QLabel;

namespace app {

class CalendarDropOverlay;

// The shared calendar at "/calendar": a 70-pixel top bar holding the people search field, and a body of the
// calendar (7 parts) beside the Tasks panel (3 parts) behind a 1-pixel divider. The calendar shows the row
// "나" and one row per followed person, and the appointments of the stream in four views; its taps, drags
// and resizes run the screen state's commands, which open the dialogs given here.
class CalendarScreen : public QWidget {
    Q_OBJECT

public:
    // `dialogs` may come later through setDialogs(); until then a tap that needs a dialog opens none.
    explicit CalendarScreen(std::unique_ptr<CalendarDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~CalendarScreen() override;

    void setDialogs(std::unique_ptr<CalendarDialogs> dialogs);
    // The right part of the body and the top bar's people field; the screen takes them over.
    void setTasksPanel(QWidget* panel);
    void setPeopleField(QWidget* field);

    // How the screen configures the calendar view.
    static norv::calendar::CalendarViewOptions calendarOptions();

    CalendarScreenState& state() { return *state_; }
    norv::calendar::CalendarViewWidget* calendar() const { return calendar_; }
    CalendarDropOverlay* dropOverlay() const { return overlay_; }
    QWidget* topBar() const { return topBar_; }
    // The top bar's count of the changes that wait for Google (hidden while none does).
    QLabel* pendingGoogleLabel() const { return pendingGoogle_; }
    QWidget* calendarArea() const { return calendarArea_; }
    QWidget* tasksSlot() const { return tasksSlot_; }
    // Everything under the top bar: what the people search's overlay covers.
    QWidget* body() const { return body_; }
    QWidget* divider() const { return divider_; }
    // Whether the whole body, or only the calendar area, shows the loading indicator.
    bool isBodyLoading() const;
    bool isCalendarLoading() const;
    const QList<UserProfileModel>& followedUsers() const { return followed_; }

signals:
    // The calendar was handed a new data source (rows and filtered items).
    void calendarRebuilt();

private:
    class DialogSlot;

    void receiveFollowed(const norv::AsyncValue<QList<UserProfileModel>>& value);
    void receiveAppointments(const norv::AsyncValue<QList<AppointmentModel>>& value);
    // Maps, filters and hands the items and rows to the calendar.
    void rebuildCalendar();
    void _onViewChanged();
    void loadAvatars();
    void wireCalendar();

    std::unique_ptr<DialogSlot> dialogs_;
    std::unique_ptr<CalendarScreenState> state_;
    QWidget* topBar_ = nullptr;
    QHBoxLayout* topBarLayout_ = nullptr;
    QLabel* pendingGoogle_ = nullptr;
    QPointer<QWidget> peopleField_;
    QStackedWidget* body_ = nullptr;
    QWidget* bodyLoading_ = nullptr;
    QWidget* bodyRow_ = nullptr;
    QStackedWidget* calendarArea_ = nullptr;
    QWidget* calendarLoading_ = nullptr;
    QWidget* calendarBox_ = nullptr;
    norv::calendar::CalendarViewWidget* calendar_ = nullptr;
    CalendarDropOverlay* overlay_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* tasksSlot_ = nullptr;
    QPointer<QWidget> tasksPanel_;

    QList<UserProfileModel> followed_;
    bool haveFollowed_ = false;
    QList<AppointmentModel> appointments_;
    bool haveAppointments_ = false;
    bool rebuildQueued_ = false;
    QHash<QString, QString> avatarUrls_;  // row id -> the URL its picture was asked for
    norv::ProviderSubscription followSubscription_;
    norv::ProviderSubscription appointmentSubscription_;
};

// The screen at "/calendar" with its dialogs, the Tasks panel and the people search in place; the default
// project is made after the first frame if the user has none.
CalendarScreen* buildCalendarScreen();

}  // namespace app
