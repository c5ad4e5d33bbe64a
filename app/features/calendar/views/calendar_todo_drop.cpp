// The calendar screen state's handling of to-dos dropped on the calendar: which row's person the drop is
// for, whether that person may get the project's to-do, and the one-hour appointment it becomes.

#include <exception>
#include <memory>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/calendar_projects.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "platform/state/errors.h"

namespace app {

using norv::calendar::CalendarElement;

namespace {

// The default project is recognised by its title, so this text must match the stored title
// exactly. Its to-dos skip the member check in checkTodoDrop and go to the current user in
// _handleTodoDropOnCalendar.
const QString kDefaultProject = QStringLiteral("오늘의 할일");
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kDropColor(0x8b, 0xc3, 0x4a);

// The current project list, waited for while it first loads; none when it fails.
QCoro::Task<QList<ProjectModel>> currentProjects() {
    auto settling = settledProjects();
    const norv::AsyncValue<QList<ProjectModel>> projects = co_await settling;
    co_return projects.valueOrNull().value_or(QList<ProjectModel>());
}

// The dropped to-do's project, or an empty one when the list has none of that id.
ProjectModel projectOf(const QList<ProjectModel>& projects, const QString& projectId) {
    for (const ProjectModel& project : projects)
        if (project.id == projectId) return project;
    return ProjectModel{};
}

// Searches the to-dos of all projects by id and does not look at the drag's project id, so a to-do
// is found even when projectOf has no match.
std::optional<TodoModel> todoOf(const QList<ProjectModel>& projects, const TodoDrag& drag) {
    for (const ProjectModel& project : projects)
        for (const TodoModel& todo : project.todos)
            if (todo.id == drag.todoId) return todo;
    return std::nullopt;
}

}  // namespace

// The point hit-tested is the dragged item's top-left corner moved 12 to the right, not the
// pointer itself. A drop at (300, 200) grabbed at (40, 10) is tested at (272, 190).
QPointF CalendarScreenState::dropPoint(const TodoDrop& drop) {
    return QPointF(drop.position - drop.todo.grabOffset) + QPointF(12, 0);
}

// Does nothing once the screen is no longer mounted, since drops finish after waits during which
// it may have closed.
void CalendarScreenState::showBar(const QString& text, const QColor& background) {
    if (!mounted()) return;
    showSnackBar(screen_, text, background, kBarDuration, std::nullopt);
}

QCoro::Task<void> CalendarScreenState::_onTodoDropped(TodoDrop drop) {
    auto checking = checkTodoDrop(std::move(drop), std::nullopt);
    co_await checking;
}

// The cell's date is passed on because a month cell stands for a whole day; checkTodoDrop gives it
// a time.
QCoro::Task<void> CalendarScreenState::_onMonthCellTodoDropped(TodoDrop drop, QDate date) {
    auto checking = checkTodoDrop(std::move(drop), date);
    co_await checking;
}

QCoro::Task<void> CalendarScreenState::checkTodoDrop(TodoDrop drop, std::optional<QDate> monthCell) {
    // The object may be destroyed while the coroutine is suspended, so `self` is tested after a
    // wait before members are used again.
    const QPointer<CalendarScreenState> self(this);
    const std::optional<QString> user = userId();
    if (!user) {
        emit todoDropHandled();
        co_return;
    }
    auto reading = currentProjects();
    const QList<ProjectModel> projects = co_await reading;
    if (!self) co_return;
    const ProjectModel project = projectOf(projects, drop.todo.projectId);
    if (project.title != kDefaultProject) {
        // A shared project's to-do goes only to a member's row.
        const std::optional<norv::calendar::CalendarDetails> hit =
            calendarBox_ ? _calendarController.calendarDetailsAt(dropPoint(drop)) : std::nullopt;
        if (!hit) {
            emit todoDropHandled();
            co_return;
        }
        // A hit without a resource, or with an empty resource id, counts as the current user's own
        // row.
        const QString target = hit->resource && !hit->resource->id.isEmpty() ? hit->resource->id : *user;
        // The creator is added by hand because membership here means the creator or one of the
        // collaborators.
        QStringList members{project.creatorId};
        members.append(project.collaborators);
        if (!members.contains(target)) {
            showBar(QStringLiteral("협업자의 일정에만 할 일을 추가할 수 있습니다."), kOrange);
            emit todoDropHandled();
            co_return;
        }
    }
    // A month cell drop starts at 9:00 on that day and is treated as a calendar cell whatever the
    // hit test reports. Without a cell, both date and element come from the hit test.
    auto handling = monthCell ? _handleTodoDropOnCalendar(drop, QDateTime(*monthCell, QTime(9, 0)),
                                                          CalendarElement::CalendarCell)
                              : _handleTodoDropOnCalendar(drop);
    co_await handling;
    if (self) emit todoDropHandled();
}

// Works out date, row and element from the hit test and the overrides, then inserts the
// appointment. Refusals are only printed, while the result of the insert is also shown in a bar.
QCoro::Task<void> CalendarScreenState::_handleTodoDropOnCalendar(
    TodoDrop drop, std::optional<QDateTime> overrideDate, std::optional<CalendarElement> overrideElement) {
    const QPointer<CalendarScreenState> self(this);
    const QPointF point = dropPoint(drop);
    std::optional<norv::calendar::CalendarDetails> hit;
    // Without a hit test the code goes on with no hit: an override date still lets the drop
    // succeed, otherwise it ends at the date check below.
    if (!calendarBox_)
        printLine(QStringLiteral("Calendar render box not ready for drop hit test."));
    else if (!_calendarController.hasHitTest())
        printLine(
            QStringLiteral("Calendar controller does not expose getCalendarDetailsAtOffset at runtime."));
    else
        hit = _calendarController.calendarDetailsAt(point);

    // An override replaces only the date and the element; the row still comes from the hit. A hit
    // can also carry no date, which leaves none here.
    const std::optional<QDateTime> date = overrideDate ? overrideDate : hit ? hit->date : std::nullopt;
    const std::optional<norv::calendar::CalendarResource> row = hit ? hit->resource : std::nullopt;
    const std::optional<CalendarElement> element = overrideElement ? overrideElement
                                                   : hit           ? std::optional(hit->element)
                                                                   : std::nullopt;
    printLine(
        QStringLiteral("Todo drop -> view: %1, date: %2, resource: %3, element: %4, localOffset: (%5, %6)")
            .arg(viewName(_calendarController.view()),
                 date ? date->toString(Qt::ISODate) : QStringLiteral("null"),
                 row ? row->id : QStringLiteral("null"),
                 element ? elementName(*element) : QStringLiteral("null"))
            .arg(point.x())
            .arg(point.y()));
    if (!date) {
        printLine(QStringLiteral("Drop ignored. Unable to resolve date."));
        co_return;
    }
    // An unknown element passes as a calendar cell. Dropping on an existing appointment is allowed
    // too and uses the date the hit gave.
    const CalendarElement kind = element.value_or(CalendarElement::CalendarCell);
    if (kind != CalendarElement::CalendarCell && kind != CalendarElement::Appointment) {
        printLine(QStringLiteral("Drop ignored. Unsupported element: ") + elementName(kind));
        co_return;
    }
    const std::optional<QString> user = userId();
    if (!user) {
        printLine(QStringLiteral("Drop ignored. Current user not available."));
        co_return;
    }
    // The list is read again instead of being handed over by checkTodoDrop, so content and
    // assignee come from its present state.
    auto reading = currentProjects();
    const QList<ProjectModel> projects = co_await reading;
    if (!self) co_return;
    const ProjectModel project = projectOf(projects, drop.todo.projectId);
    const std::optional<TodoModel> todo = todoOf(projects, drop.todo);
    if (!todo) {
        printLine(QStringLiteral("Drop ignored. To-do not found: ") + drop.todo.todoId);
        co_return;
    }
    // Outside the default project the to-do's own assignee comes first, then the row dropped on,
    // then the current user. A to-do assigned to B and dropped on C's row goes to B.
    QString assignee = *user;
    if (project.title != kDefaultProject) {
        if (todo->assigneeId && !todo->assigneeId->isEmpty())
            assignee = *todo->assigneeId;
        else if (row && !row->id.isEmpty())
            assignee = row->id;
    }
    const QDateTime start = *date;
    // A to-do brings no duration, so the appointment lasts 3600 seconds: a start at 9:00 ends at
    // 10:00.
    const QDateTime end = start.addSecs(3600);
    printLine(QStringLiteral("Creating appointment from todo: %1, start: %2, end: %3, assignedUserId: %4")
                  .arg(todo->content, start.toString(Qt::ISODate), end.toString(Qt::ISODate), assignee));
    std::exception_ptr failure;
    try {
        AppointmentModel record;
        // The current user stays the creator even when the appointment is for someone else, who
        // appears only in partnerIds.
        record.creatorId = *user;
        record.partnerIds = QStringList{assignee};
        record.title = todo->content;
        record.location = QString();
        record.detailContent = QString();
        record.color = kDropColor;
        record.createdAt = localNow();
        record.startTime = start;
        record.endTime = end;
        auto inserting = norv::container().read(appointmentRepo)->insertAppointment(record);
        const QString id = co_await inserting;
        // An empty id means that nothing was created; throwing sends this case through the same
        // report as a failed request.
        if (id.isEmpty()) throw norv::MessageError(QStringLiteral("일정 생성에 실패했습니다."));
        printLine(QStringLiteral("Appointment created: ") + id);
        // The insert stands even if the screen has gone by now; only the bar is left out.
        if (self)
            showBar(QStringLiteral("할 일 \"") + todo->content +
                        QStringLiteral("\"이(가) 일정으로 생성되었습니다."),
                    kGreen);
        co_return;
    } catch (...) {
        // Success returned inside the try, so the lines after this handler run only for a failure.
        failure = std::current_exception();
    }
    const QString error = norv::describeError(failure);
    printLine(QStringLiteral("Error creating appointment from drop: ") + error);
    if (self) showBar(QStringLiteral("일정 생성 중 오류가 발생했습니다: ") + error, kRed);
}

}  // namespace app
