#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "app/features/calendar/models/appointment_model.h"
#include "app/features/calendar/views/calendar_dialogs.h"
#include "app/features/calendar/views/todo_drag.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/calendar/calendar_controller.h"
#include "platform/calendar/calendar_records.h"
#include "platform/state/state.h"
#include "platform/system/app_lifecycle.h"

namespace app {

class CalendarOutbox;
class NotificationService;

// The calendar screen's state without its widgets: the fields the appointment commands and drag and resize
// act on, and those operations. The screen owns it and passes the widget its message bars show in (they show
// only while that widget exists) and its dialogs.
//
// Every write keeps its copies in one order: the `appointments` row first, with the reminder of the
// appointment (key "appointment:" + row id), shown at once; then the Google event, which the calendar's
// outbox (CalendarOutbox) sends in the background for the creator's own rows while the user has linked
// Google. The row is the user's data: a change Google does not take stays on the row and is sent later.
// Commands answer whether they stored, so the view can put a refused move back.
class CalendarScreenState : public QObject {
    Q_OBJECT

public:
    using CalendarItem = norv::calendar::CalendarItem;
    using CalendarResource = norv::calendar::CalendarResource;
    using CalendarView = norv::calendar::CalendarView;

    static constexpr std::chrono::milliseconds kBarDuration{4000};
    // Said when a change is stored while Google cannot be reached.
    static const QString& laterToGoogleText();
    static const QString& deletedLaterToGoogleText();
    // Said when Google did not take a change sent after it was stored.
    static const QString& changeLaterToGoogleText();
    // The screen's line of the changes that wait for Google.
    static QString pendingGoogleChangesText(int count);

    CalendarScreenState(QWidget* screen, CalendarDialogs& dialogs,
                        norv::AppLifecycle& lifecycle = norv::AppLifecycle::instance(),
                        QObject* parent = nullptr);
    ~CalendarScreenState() override;

    // The screen's start: the timeline week, reminders initialised, the Google link restored and its events
    // imported, then the synchronisation set up and triggered once (syncReady() tells).
    void start();

    // The 25 colours of the calendar rows and of the appointment dialogs.
    static const QList<QColor>& userColors();
    static QColor _getColorForUser(const QString& userId);
    // The names console lines give a view and an element.
    static QString viewName(CalendarView view);
    static QString elementName(norv::calendar::CalendarElement element);
    static QString reminderKey(const QString& appointmentId);
    // Whether a drag from `fromRow` to `toRow` (or a resize in `fromRow` when `toRow` is none) may be stored:
    // always in the day and month views, in the timeline views only within the user's own row.
    static bool mayMove(CalendarView view, const std::optional<QString>& fromRow,
                        const std::optional<QString>& toRow, const QString& userId);

    norv::calendar::CalendarController& calendarController() { return _calendarController; }
    const QList<CalendarResource>& resources() const { return _resources; }
    void _addResources(const QList<UserProfileModel>& followed);
    QList<CalendarItem> _filterAppointments(CalendarView view, const QList<CalendarItem>& items) const;
    static CalendarItem itemOf(const AppointmentModel& appointment);

    // Google synchronisation.
    void _initializeNotifications();
    QCoro::Task<void> _initializeGoogleCalendar();
    void _setupCalendarSync();
    // Adds one sync trigger (as a resume or show of the application does).
    void triggerSync();
    // One pass of the outbox; a pass asked for while one runs runs once after it. A pass that runs when the
    // screen closes goes on to its end.
    QCoro::Task<void> _syncWithGoogleCalendar();
    // How many of the user's changes wait for Google, as last counted.
    int pendingGoogleChanges() const;

    // Taps, dialogs and their commands. The commands answer whether they stored.
    void _onCalendarTapped(const norv::calendar::CalendarTapDetails& details,
                           const QList<UserProfileModel>& followed);
    QCoro::Task<void> _showNewAppointmentDialog(QList<UserProfileModel> followed, CalendarResource row,
                                                QDateTime start);
    QCoro::Task<bool> _onSaveNewAppointment(CalendarItem item, std::chrono::seconds lead);
    QCoro::Task<void> _showAppointmentDetailsDialog(CalendarItem item);
    QCoro::Task<void> _showEditAppointmentDialog(CalendarItem item);
    QCoro::Task<bool> _onEditAppointment(CalendarItem shown, CalendarItem edited, std::chrono::seconds lead);
    QCoro::Task<bool> _onDeleteAppointment(CalendarItem item);

    // Drag and resize.
    void _onDragStart(const norv::calendar::DragStartDetails& details);
    QCoro::Task<bool> _onDragEnd(norv::calendar::DragEndDetails details);
    void _onResizeStart(const norv::calendar::ResizeStartDetails& details);
    QCoro::Task<bool> _onResizeEnd(norv::calendar::ResizeEndDetails details);

    // To-dos dropped on the calendar, at the pointer's point of the calendar view: by the overlay over the
    // calendar, or by a month cell (then at 09:00 of its day). A drop on a project's shared calendar needs
    // the row's person to be a member of the project; a default-project to-do always goes to the user's own
    // row.
    struct TodoDrop {
        TodoDrag todo;
        QPoint position;
    };
    void setCalendarBox(QWidget* calendar) { calendarBox_ = calendar; }
    void _resetResources() { _resources.clear(); }
    QCoro::Task<void> _onTodoDropped(TodoDrop drop);
    QCoro::Task<void> _onMonthCellTodoDropped(TodoDrop drop, QDate date);
    QCoro::Task<void> _handleTodoDropOnCalendar(
        TodoDrop drop, std::optional<QDateTime> overrideDate = std::nullopt,
        std::optional<norv::calendar::CalendarElement> overrideElement = std::nullopt);
    // Where a drop is looked up: the dragged card's top-left corner, 12 pixels to the right.
    static QPointF dropPoint(const TodoDrop& drop);

    const std::optional<CalendarItem>& selectedAppointment() const { return _selectedAppointment; }
    const std::optional<CalendarItem>& draggedAppointment() const { return _draggedAppointment; }
    const std::optional<CalendarItem>& resizingAppointment() const { return _resizingAppointment; }

signals:
    // The synchronisation is set up after the start's restore.
    void syncReady();
    // A run of passes ended (no pass is running or asked for).
    void syncFinished();
    void pendingGoogleChangesChanged(int count);
    // A task started by a tap ended.
    void tapHandled();
    // A dropped to-do was handled (stored, refused or ignored).
    void todoDropHandled();

private:
    struct Write;

    bool mounted() const { return !screen_.isNull(); }
    void showBar(const QString& text);
    std::optional<QString> userId() const;
    QCoro::Task<void> runStart();
    // Forgets the reminders of appointments that are no longer stored.
    QCoro::Task<void> dropStaleReminders(QList<AppointmentModel> appointments);
    QCoro::Task<bool> storeMove(CalendarItem moved, CalendarItem begun, bool resize);
    QCoro::Task<void> checkTodoDrop(TodoDrop drop, std::optional<QDate> monthCell);
    void showBar(const QString& text, const QColor& background);

    QPointer<QWidget> screen_;
    QPointer<QWidget> calendarBox_;
    CalendarDialogs& dialogs_;
    norv::AppLifecycle& lifecycle_;
    NotificationService& _notificationService;

    norv::calendar::CalendarController _calendarController;
    QList<CalendarResource> _resources;
    std::optional<CalendarItem> _selectedAppointment;
    std::optional<CalendarItem> _draggedAppointment;
    std::optional<CalendarItem> _resizingAppointment;

    std::shared_ptr<CalendarOutbox> outbox_;
    std::optional<norv::AppLifecycle::ObserverId> observer_;
    norv::ProviderSubscription appointments_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
