/*
 * Runs the appointment queries and guards its writes by putting conditions into the request
 * itself. Updates and deletes name the values the caller last saw, and ask for the ids of the
 * touched rows, so an answer of 0 means that nothing matched. The pending-change methods share one
 * helper that can also require the row to hold a given change text, which makes them
 * compare-and-set steps. For display, the stream parses rows in the background and then hides
 * those waiting for deletion, while the one-time fetch keeps them for callers that still have to
 * handle them.
 */
#include "app/features/calendar/repo/appointment_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/common/console.h"
#include "app/common/row_reader.h"
#include "app/common/rows_in_background.h"
#include "platform/state/stream.h"

namespace app {

namespace {

const QString kAppointments = QStringLiteral("appointments");
// Serves both as a filter column and as the select list, so writes get back just the ids they need
// for counting.
const QString kAppointmentId = QStringLiteral("id");
const QString kGooglePending = QStringLiteral("google_pending");

// An array literal the filters compare a text[] column with: every member quoted.
QString arrayLiteral(const QStringList& members) {
    // Backslashes are escaped before quotes; in the other order the backslash put before a quote
    // would itself be doubled and the quote would end the member early. The member a"b becomes
    // "a\"b", and an empty list gives {}. Each member is copied by the loop because replace()
    // edits in place.
    QStringList quoted;
    for (QString member : members)
        quoted.append(u'"' +
                      member.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) +
                      u'"');
    return u'{' + quoted.join(u',') + u'}';
}

}  // namespace

AppointmentRepository::AppointmentRepository(norv::backend::BackendClient client)
    : client_(std::move(client)) {}

// The coroutines here take their parameters by value: a reference could dangle once the coroutine
// has suspended and its caller has moved on.
QCoro::Task<QString> AppointmentRepository::insertAppointment(AppointmentModel appointment) {
    QJsonObject values = appointment.toJson();
    // toJson leaves the pending change out, so it has to be added here or the row would be stored
    // without knowing that it waits for its event.
    if (appointment.googlePending) values.insert(kGooglePending, appointment.googlePending->toText());
    auto inserting = client_.from(kAppointments).insert(values).select(kAppointmentId).single().execute();
    co_return (co_await inserting).toObject().value(kAppointmentId).toString();
}

// Pending changes are not stored by this path, since the rows come from toJson alone.
QCoro::Task<int> AppointmentRepository::insertAppointments(QList<AppointmentModel> appointments) {
    // Nothing to insert is answered without a request.
    if (appointments.isEmpty()) co_return 0;
    QJsonArray rows;
    for (const AppointmentModel& appointment : appointments) rows.append(appointment.toJson());
    // Rows that meet an existing creator and event pair are skipped and do not come back in the
    // selection, so the size of the answer counts the new ones: five given with two already stored
    // gives 3.
    auto inserting = client_.from(kAppointments)
                         .upsert(rows, {.onConflict = QStringLiteral("creator_id,google_event_id"),
                                        .ignoreDuplicates = true})
                         .select(kAppointmentId)
                         .execute();
    co_return int((co_await inserting).toArray().size());
}

QCoro::Task<std::optional<AppointmentModel>> AppointmentRepository::getAppointment(QString id) {
    // The handler only captures the exception, and it is printed afterwards. A missing row, a
    // backend failure and a row that fromJson rejects therefore all take the same way out and look
    // alike to the caller.
    std::exception_ptr failure;
    try {
        printLine(QStringLiteral("Fetching appointment with ID: ") + id);
        // single() asks for exactly one row, so an unknown id arrives as a failure and not as an
        // empty result.
        auto reading = client_.from(kAppointments).select().eq(kAppointmentId, id).single().execute();
        const AppointmentModel appointment = AppointmentModel::fromJson((co_await reading).toObject());
        printLine(QStringLiteral("Parsed appointment: ") + appointment.title + QStringLiteral(", ") +
                  formatBackendTime(appointment.startTime));
        co_return appointment;
    } catch (...) {
        failure = std::current_exception();
    }
    printFailure(QStringLiteral("Error fetching appointment: "), failure);
    co_return std::nullopt;
}

QCoro::Task<int> AppointmentRepository::updateAppointment(AppointmentModel appointment, QString creatorId,
                                                          norv::calendar::CalendarItem oldItem) {
    // These columns are complete but for the id and the pending change. The null QJsonValue()
    // inserted below clears the stored change; for an unlinked row without a change the key is
    // absent and the column stays untouched.
    QJsonObject values = appointment.toJson();
    // A linked row written is in step with its event unless the write brings a change still to be sent.
    if (appointment.googleEventId || appointment.googlePending)
        values.insert(kGooglePending, appointment.googlePending
                                          ? QJsonValue(appointment.googlePending->toText())
                                          : QJsonValue());
    printLine(QStringLiteral("Update Appointment Data: ") +
              QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)));
    printLine(QStringLiteral("OldAppointment Data: ") + oldItem.subject + QStringLiteral(", ") +
              formatLocalBackendTime(oldItem.startTime) + QStringLiteral(" - ") +
              formatLocalBackendTime(oldItem.endTime));
    // The old item's values act as an optimistic check. If the row was shown from 09:00 to 10:00
    // and has since moved to 11:00, the start no longer matches and the answer is 0 instead of an
    // overwrite. The times must go through the same formatter that toJson uses, or the comparison
    // would miss unchanged rows.
    auto builder = client_.from(kAppointments)
                       .update(values)
                       .eq(QStringLiteral("creator_id"), creatorId)
                       .eq(QStringLiteral("start_time"), formatLocalBackendTime(oldItem.startTime))
                       .eq(QStringLiteral("end_time"), formatLocalBackendTime(oldItem.endTime))
                       .eq(QStringLiteral("title"), oldItem.subject);
    // The row's own id too: rows of like values never change together.
    if (oldItem.id) builder.eq(kAppointmentId, *oldItem.id);
    // An old item without a location or notes adds no condition for them, so the row still matches
    // if that column has been filled meanwhile.
    if (oldItem.location) builder.eq(QStringLiteral("location"), *oldItem.location);
    if (oldItem.notes) builder.eq(QStringLiteral("detail_content"), *oldItem.notes);
    auto updating = builder.select(kAppointmentId).execute();
    co_return int((co_await updating).toArray().size());
}

QCoro::Task<int> AppointmentRepository::deleteAppointment(AppointmentModel appointment) {
    // The partner list is compared as a whole array, so its order counts: {"a","b"} does not match
    // {"b","a"}. The model passed in should hold the list as it was read from the row.
    auto builder = client_.from(kAppointments)
                       .remove()
                       .eq(QStringLiteral("start_time"), formatLocalBackendTime(appointment.startTime))
                       .eq(QStringLiteral("end_time"), formatLocalBackendTime(appointment.endTime))
                       .eq(QStringLiteral("title"), appointment.title)
                       .eq(QStringLiteral("partner_id"), arrayLiteral(appointment.partnerIds));
    // The row's own id too: another user's copy of the same values is never deleted.
    if (appointment.id) builder.eq(kAppointmentId, *appointment.id);
    // Optional values narrow the match only when the model has them; an absent one is not tested
    // against null.
    if (appointment.location) builder.eq(QStringLiteral("location"), *appointment.location);
    if (appointment.detailContent) builder.eq(QStringLiteral("detail_content"), *appointment.detailContent);
    if (appointment.googleEventId) builder.eq(QStringLiteral("google_event_id"), *appointment.googleEventId);
    auto deleting = builder.select(kAppointmentId).execute();
    // The selection returns the deleted ids, so 0 tells the caller that the row was already gone
    // or had changed.
    co_return int((co_await deleting).toArray().size());
}

QCoro::Task<bool> AppointmentRepository::checkGoogleEventExists(QString googleEventId) {
    // Not narrowed by creator, unlike googleEventIds, so a row made by someone else counts as well
    // if it can be read. No match comes back as null, which maybeSingle() does not treat as a
    // failure.
    auto reading = client_.from(kAppointments)
                       .select(kAppointmentId)
                       .eq(QStringLiteral("google_event_id"), googleEventId)
                       .maybeSingle()
                       .execute();
    co_return !(co_await reading).isNull();
}

QCoro::Task<QSet<QString>> AppointmentRepository::googleEventIds(QString creatorId) {
    auto reading = client_.from(kAppointments)
                       .select(QStringLiteral("google_event_id"))
                       .eq(QStringLiteral("creator_id"), creatorId)
                       .notFilter(QStringLiteral("google_event_id"), QStringLiteral("is"), nullptr)
                       .execute();
    QSet<QString> ids;
    // The filter has dropped unlinked rows, so the ids are real texts, and the set merges an id
    // that occurs in more than one row.
    for (const QJsonValue& row : (co_await reading).toArray())
        ids.insert(row.toObject().value(QStringLiteral("google_event_id")).toString());
    co_return ids;
}

// Rows waiting for deletion are included here on purpose of the contract in the header; callers
// that show the result must test deletePending() themselves.
QCoro::Task<QList<AppointmentModel>> AppointmentRepository::fetchAppointments() {
    auto reading = client_.from(kAppointments).select().execute();
    auto parsing = rowsToModelsInBackground<AppointmentModel>((co_await reading).toArray());
    co_return co_await parsing;
}

QCoro::Task<int> AppointmentRepository::updateOwnRow(QString id, QString creatorId, QJsonObject values,
                                                     std::optional<QString> pendingNow) {
    // The test of the pending text and the write travel in one request, so no other change can
    // slip in between a separate read and the update. An answer of 0 means that the id is unknown,
    // the row belongs to another creator, or its pending text is no longer the expected one.
    auto builder = client_.from(kAppointments)
                       .update(values)
                       .eq(kAppointmentId, id)
                       .eq(QStringLiteral("creator_id"), creatorId);
    // Compared as exact text. Two changes made in the same millisecond still differ through their
    // change ids, so the later one is not mistaken for the earlier.
    if (pendingNow) builder.eq(kGooglePending, *pendingNow);
    auto updating = builder.select(kAppointmentId).execute();
    co_return int((co_await updating).toArray().size());
}

QCoro::Task<int> AppointmentRepository::setGoogleEventId(QString id, QString creatorId,
                                                         QString googleEventId) {
    // Unconditional: the link is written whatever change the row holds, and that change stays in
    // place.
    auto updating =
        updateOwnRow(id, creatorId, QJsonObject{{QStringLiteral("google_event_id"), googleEventId}});
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::setGooglePending(QString id, QString creatorId,
                                                         GooglePendingChange pending) {
    // Replaces any change already stored without looking at it; replaceGooglePending is the
    // variant that checks first.
    auto updating = updateOwnRow(id, creatorId, QJsonObject{{kGooglePending, pending.toText()}});
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::clearGooglePending(QString id, QString creatorId,
                                                           GooglePendingChange sent) {
    // The change passed in has to come from a stored row, since fromText fills storedText and
    // toText does not. If the user edits the row while the change is being sent, the texts differ,
    // nothing is cleared and the newer change stays to be sent.
    auto updating = updateOwnRow(id, creatorId, QJsonObject{{kGooglePending, QJsonValue()}}, sent.storedText);
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::replaceGooglePending(QString id, QString creatorId,
                                                             GooglePendingChange was,
                                                             GooglePendingChange next) {
    // The old change is matched by its stored text, while the new one is serialised afresh. To
    // replace it again, a caller needs the change as read back from the row.
    auto updating = updateOwnRow(id, creatorId, QJsonObject{{kGooglePending, next.toText()}}, was.storedText);
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::chooseGoogleEventId(QString id, QString creatorId,
                                                            QString googleEventId,
                                                            GooglePendingChange pending) {
    // Only the event id is written. The pending text stays as it was, so a later
    // clearGooglePending or replaceGooglePending with the same change still matches.
    auto updating = updateOwnRow(
        id, creatorId, QJsonObject{{QStringLiteral("google_event_id"), googleEventId}}, pending.storedText);
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::replaceGooglePendingAndEvent(QString id, QString creatorId,
                                                                     GooglePendingChange was,
                                                                     GooglePendingChange next,
                                                                     QString googleEventId) {
    // Both columns change in one update, so the row is never seen with the new event id beside the
    // old change, or the reverse.
    auto updating = updateOwnRow(
        id, creatorId,
        QJsonObject{{QStringLiteral("google_event_id"), googleEventId}, {kGooglePending, next.toText()}},
        was.storedText);
    co_return co_await updating;
}

QCoro::Task<int> AppointmentRepository::countGooglePending(QString creatorId) {
    // Counts updates, inserts and deletes alike, including rows that the stream no longer shows.
    auto reading = client_.from(kAppointments)
                       .select(kAppointmentId)
                       .eq(QStringLiteral("creator_id"), creatorId)
                       .notFilter(kGooglePending, QStringLiteral("is"), nullptr)
                       .execute();
    co_return int((co_await reading).toArray().size());
}

// The kind of a pending change sits inside the stored text, so hiding can only happen after the
// rows have been parsed.
norv::Stream<QList<AppointmentModel>> AppointmentRepository::getAppointments() const {
    // A row whose delete still waits to reach Google is gone for everyone who sees it.
    return rowModelsInBackground<AppointmentModel>(
               client_.from(kAppointments).stream({kAppointmentId}).asStream(), kAppointmentId)
        .map([](const QList<AppointmentModel>& rows) {
            // Without a waiting delete the list is passed on as it is, which only shares its data;
            // an empty list takes this path too. A filtered copy is built only when something has
            // to be hidden, and it keeps the order of the rows.
            if (std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.deletePending(); }))
                return rows;
            QList<AppointmentModel> shown;
            for (const AppointmentModel& row : rows)
                if (!row.deletePending()) shown.append(row);
            return shown;
        });
}

const norv::Provider<std::shared_ptr<AppointmentRepository>> appointmentRepo{
    [](norv::Ref&) {
        // The client is fetched inside the callback, not while the globals of this file are
        // initialised.
        return std::make_shared<AppointmentRepository>(norv::backend::BackendClient::instance());
    },
    {.name = "appointmentRepo"}};

const norv::StreamProvider<QList<AppointmentModel>> appointmentStreamProvider{
    [](norv::Ref& ref) { return ref.watch(appointmentRepo)->getAppointments(); },
    {.autoDispose = true, .name = "appointmentStreamProvider"}};

}  // namespace app
