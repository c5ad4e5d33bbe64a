/*
 * Shows the calendar's dialogs over one widget and turns each into a coroutine that finishes when
 * the dialog closes. Every method creates its dialog, announces it through dialogOpened, then
 * hands it to runDialog, which opens it, waits and deletes it. The details dialog answers with its
 * result code, whereas the new and edit dialogs answer through a callback that fills a shared
 * slot.
 */
#include "app/features/calendar/views/calendar_dialog_views.h"

#include <memory>

#include "app/features/calendar/views/appointment_details_dialog.h"
#include "app/features/calendar/views/appointment_dialogs.h"
#include "platform/async/await.h"

namespace app {

namespace {

// Opens `dialog` and waits until it closes; its result code, or none when it went without closing. The
// dialog is deleted after.
QCoro::Task<std::optional<int>> runDialog(QPointer<QDialog> dialog) {
    // The answer is requested before the dialog opens, so that a quick close is not missed.
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    const std::optional<int> result = co_await answering;
    // The QPointer turns null if the dialog was destroyed during the wait, for example along with
    // its parent; it must not be touched then.
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, because this coroutine may resume from inside one of the
    // dialog's own signals.
    dialog->deleteLater();
    co_return result;
}

}  // namespace

CalendarDialogViews::CalendarDialogViews(QWidget* over, QObject* parent) : QObject(parent), over_(over) {}

QCoro::Task<std::optional<CalendarDialogs::Saved>> CalendarDialogViews::newAppointment(
    QDateTime start, QList<QColor> palette, norv::calendar::CalendarResource row,
    QList<UserProfileModel> followed) {
    return newAppointment(std::move(start), std::move(palette), std::move(row), std::move(followed),
                          std::nullopt);
}

QCoro::Task<std::optional<CalendarDialogs::Saved>> CalendarDialogViews::newAppointment(
    QDateTime start, QList<QColor> palette, norv::calendar::CalendarResource row,
    QList<UserProfileModel> followed, std::optional<QString> subject) {
    // The slot is shared by this coroutine and the dialog's callback, so it stays valid whichever
    // of them goes first. It stays empty unless the callback runs.
    auto saved = std::make_shared<std::optional<Saved>>();
    QPointer<QDialog> dialog = new NewAppointmentDialog(
        start, palette, row, followed, subject,
        [saved](norv::calendar::CalendarItem item, std::chrono::seconds lead) {
            *saved = Saved{std::move(item), lead};
        },
        over_);
    // Listeners get the dialog before it is opened.
    emit dialogOpened(dialog);
    auto running = runDialog(dialog);
    co_await running;
    // The result code is not consulted: a filled slot alone means saved.
    co_return *saved;
}

QCoro::Task<CalendarDialogs::DetailsChoice> CalendarDialogViews::appointmentDetails(
    norv::calendar::CalendarItem item, QList<UserProfileModel> followed,
    std::optional<std::chrono::seconds> lead) {
    QPointer<QDialog> dialog = new AppointmentDetailsDialog(std::move(item), followed, lead, over_);
    emit dialogOpened(dialog);
    auto running = runDialog(dialog);
    const std::optional<int> result = co_await running;
    // An empty result equals neither code, so a dialog destroyed without closing falls through to
    // Closed, like any other code.
    if (result == AppointmentDetailsDialog::Edit) co_return DetailsChoice::Edit;
    if (result == AppointmentDetailsDialog::Delete) co_return DetailsChoice::Delete;
    co_return DetailsChoice::Closed;
}

QCoro::Task<std::optional<CalendarDialogs::Saved>> CalendarDialogViews::editAppointment(
    norv::calendar::CalendarItem item, QList<QColor> palette, QList<UserProfileModel> followed,
    std::optional<std::chrono::seconds> lead) {
    auto saved = std::make_shared<std::optional<Saved>>();
    QPointer<QDialog> dialog = new EditAppointmentDialog(
        std::move(item), palette, followed, lead,
        [saved](norv::calendar::CalendarItem edited, std::chrono::seconds chosen) {
            *saved = Saved{std::move(edited), chosen};
        },
        over_);
    emit dialogOpened(dialog);
    auto running = runDialog(dialog);
    // As with a new appointment, only the callback's slot decides whether the edit counts as
    // saved.
    co_await running;
    co_return *saved;
}

}  // namespace app
