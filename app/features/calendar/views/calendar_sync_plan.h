#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/features/calendar/models/appointment_model.h"
#include "app/features/calendar/services/google_calendar_link.h"
#include "platform/calendar/calendar_records.h"

namespace app {

// What the Google import and a synchronisation pass do to the rows, worked out from the listed events and
// the rows as plain values, so that the reading and comparing of a thousand events runs away from the GUI
// thread. The GUI thread then applies the writes one request at a time.

// The appointments the start's import adds: the events not yet stored, in list order, and the lines it
// prints for them.
struct ImportPlan {
    QList<AppointmentModel> fresh;
    QStringList lines;
};

// The most new appointments one import or pass plans; the events past them are added by the next passes.
constexpr qsizetype kMaxNewAppointmentsPerPass = 1000;
// The most pages of events one pass reads; the next pass reads on from there.
constexpr int kMaxEventPagesPerPass = 10;

// `storedIds` are the Google event ids of the user's linked rows; `now` is the creation time of new rows.
// An event whose end lies before its start is refused with a line.
ImportPlan planImport(const QList<QJsonObject>& events, QSet<QString> storedIds, const QString& userId,
                      const QDateTime& now, qsizetype maxFresh = kMaxNewAppointmentsPerPass);

struct SyncPlan {
    // A linked row its event changed, with the item the row showed (its values without location and
    // notes).
    struct Update {
        AppointmentModel updated;
        norv::calendar::CalendarItem old;
        // Its start moved: a reminder of the row moves with it.
        bool moved = false;
        std::optional<std::chrono::seconds> lead;
    };
    QList<Update> updates;
    QList<AppointmentModel> fresh;
    QList<AppointmentModel> deletions;
    // A listed event had no id: the updates before it are made, then the pass fails with this text.
    std::optional<QString> failure;
    // Lines for the console: the events refused.
    QStringList lines;
};

// Rows with a change not yet sent to Google are left as they are. At most `maxFresh` new appointments.
SyncPlan planSync(const GoogleEventWindow& window, const QList<AppointmentModel>& appointments,
                  const QString& userId, const QDateTime& now,
                  qsizetype maxFresh = kMaxNewAppointmentsPerPass);

// What a connected pass does with a change of a linked row made while the link was down, given the event as
// Google holds it now (none when it is gone).
struct PendingDecision {
    enum class Outcome {
        Send,        // send the change (a patch of the changed fields, or the delete)
        KeepGoogle,  // Google's later change holds: the row is rewritten from the event (a delete is undone)
        Recreate,    // the event is gone: the edited row gets a new event
        DropRow,     // the event is gone and the row waited to be deleted: delete the row
    };
    Outcome outcome = Outcome::Send;
    // Said on the console when both sides changed.
    std::optional<QString> line;
};
PendingDecision decidePending(const AppointmentModel& row, const std::optional<QJsonObject>& event);

// The values a linked row shares with its event when the two are in step, as a pending change keeps them. A
// row whose event is still to be made keeps waiting for it (a change of it is made with the event; a delete
// deletes whatever was made).
GooglePendingChange pendingChangeOf(const AppointmentModel& stored, GooglePendingChange::Kind kind,
                                    const QDateTime& changedAt);
// A row made while Google could not be reached: its event is still to be made.
GooglePendingChange pendingInsertAt(const QDateTime& changedAt);
// A change made while an earlier one of the row was being sent: the event now holds the values sent (`sent`),
// which are what the newer change is compared with.
GooglePendingChange rebasedOn(GooglePendingChange newer, const AppointmentModel& sent);

}  // namespace app
