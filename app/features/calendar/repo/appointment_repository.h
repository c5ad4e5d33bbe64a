#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "app/features/calendar/models/appointment_model.h"
#include "platform/backend/backend_client.h"
#include "platform/calendar/calendar_records.h"
#include "platform/state/state.h"

namespace app {

// Reads and writes `appointments` over the backend client. Writes pass backend failures on; the update and
// delete answer how many rows they changed, so that a caller never reports a write that matched nothing.
class AppointmentRepository {
public:
    explicit AppointmentRepository(norv::backend::BackendClient client);

    // The new row's id. A change the model keeps for Google is stored with it.
    QCoro::Task<QString> insertAppointment(AppointmentModel appointment);
    // Inserts the appointments in one request; one whose (creator, Google event) is stored already is left as
    // it is. Answers how many rows were new.
    QCoro::Task<int> insertAppointments(QList<AppointmentModel> appointments);
    // None when no readable row has the id, or on any failure (printed).
    QCoro::Task<std::optional<AppointmentModel>> getAppointment(QString id);
    // Rewrites the creator's row that showed as `oldItem` (its id, start, end, title, and its location and
    // notes when it has them) with the model's columns; a linked row's `google_pending` becomes the model's
    // (none: in step with Google), and so does any row's when the model keeps a change. The number of rows
    // changed.
    QCoro::Task<int> updateAppointment(AppointmentModel appointment, QString creatorId,
                                       norv::calendar::CalendarItem oldItem);
    // Deletes the row of the model's values (and its id, when it has one). The number of rows deleted.
    QCoro::Task<int> deleteAppointment(AppointmentModel appointment);
    QCoro::Task<bool> checkGoogleEventExists(QString googleEventId);
    // The Google event ids of the creator's linked rows, read once.
    QCoro::Task<QSet<QString>> googleEventIds(QString creatorId);
    // Every row the signed-in user may read (those whose delete waits too), read now (away from the GUI
    // thread).
    QCoro::Task<QList<AppointmentModel>> fetchAppointments();
    // Links the creator's row with a Google event. The number of rows changed.
    QCoro::Task<int> setGoogleEventId(QString id, QString creatorId, QString googleEventId);
    // Keeps a change of the creator's linked row to send to Google later (the row's own values stay). The
    // number of rows changed.
    QCoro::Task<int> setGooglePending(QString id, QString creatorId, GooglePendingChange pending);
    // Forgets the change once sent, unless the row holds a newer one meanwhile. The number of rows changed.
    QCoro::Task<int> clearGooglePending(QString id, QString creatorId, GooglePendingChange sent);
    // Puts `next` in place of the row's change while the row still holds `was`. The number of rows changed.
    QCoro::Task<int> replaceGooglePending(QString id, QString creatorId, GooglePendingChange was,
                                          GooglePendingChange next);
    // Gives the creator's row the id of the event it waits for, while the row still holds the change
    // `pending`. The number of rows changed.
    QCoro::Task<int> chooseGoogleEventId(QString id, QString creatorId, QString googleEventId,
                                         GooglePendingChange pending);
    // Puts `next` and the event id in place of the row's change while the row still holds `was`. The number
    // of rows changed.
    QCoro::Task<int> replaceGooglePendingAndEvent(QString id, QString creatorId, GooglePendingChange was,
                                                  GooglePendingChange next, QString googleEventId);
    // How many of the creator's rows hold a change not yet sent to Google.
    QCoro::Task<int> countGooglePending(QString creatorId);
    // Every row the signed-in user may read but those whose delete waits to reach Google, after changes of
    // the table; rows are read away from the GUI thread, and a list overtaken by a newer one while it is read
    // is skipped.
    norv::Stream<QList<AppointmentModel>> getAppointments() const;

private:
    // Sets columns of the creator's row (only while its `google_pending` is `pendingNow`, when given).
    QCoro::Task<int> updateOwnRow(QString id, QString creatorId, QJsonObject values,
                                  std::optional<QString> pendingNow = std::nullopt);

    norv::backend::BackendClient client_;
};

// The one repository over the process-wide backend client.
extern const norv::Provider<std::shared_ptr<AppointmentRepository>> appointmentRepo;
// Every appointment the signed-in user may read; auto-disposing.
extern const norv::StreamProvider<QList<AppointmentModel>> appointmentStreamProvider;

}  // namespace app
