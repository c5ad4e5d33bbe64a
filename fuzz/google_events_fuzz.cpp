// Reads the input as a reply of Google's events.list and runs the calendar's reading of it: the import and a
// synchronisation pass over the listed events, against a row linked to the first event, and what becomes of a
// change of that row still to be sent, or of its delete before its event was confirmed. Every appointment
// planned carries its event's id and ends no earlier than it starts; no pass plans more new appointments than
// its bound.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "app/features/calendar/views/calendar_sync_plan.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app;
    const QJsonDocument reply = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!reply.isObject()) return 0;
    GoogleEventWindow window;
    const QJsonArray items = reply.object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue& item : items) window.events.append(item.toObject());
    window.more = reply.object().contains(QStringLiteral("nextPageToken"));
    const QDateTime now(QDate(2026, 3, 1), QTime(9, 0));
    window.windowStart = now.addDays(-60);
    window.windowEnd = now.addDays(180);
    const QString user = QStringLiteral("user");
    constexpr qsizetype kBound = 3;

    const ImportPlan imported = planImport(window.events, {}, user, now, kBound);
    NORV_FUZZ_CHECK(imported.fresh.size() <= kBound);
    for (const AppointmentModel& fresh : imported.fresh) {
        NORV_FUZZ_CHECK(fresh.googleEventId && !fresh.googleEventId->isEmpty());
        NORV_FUZZ_CHECK(!(fresh.endTime < fresh.startTime));
    }
    QList<AppointmentModel> rows;
    if (!imported.fresh.isEmpty()) {
        AppointmentModel linked = imported.fresh.first();
        linked.id = QStringLiteral("row");
        linked.startTime = linked.startTime.addSecs(-3600);
        rows.append(linked);
    }
    const SyncPlan plan = planSync(window, rows, user, now, kBound);
    NORV_FUZZ_CHECK(plan.fresh.size() <= kBound);
    for (const SyncPlan::Update& update : plan.updates)
        NORV_FUZZ_CHECK(!(update.updated.endTime < update.updated.startTime));
    if (!rows.isEmpty() && !window.events.isEmpty()) {
        AppointmentModel row = rows.first();
        row.googlePending = pendingChangeOf(row, GooglePendingChange::Kind::Update, now);
        const PendingDecision decision = decidePending(row, window.events.first());
        if (decision.outcome == PendingDecision::Outcome::KeepGoogle)
            NORV_FUZZ_CHECK(decision.line.has_value());
        const std::optional<GooglePendingChange> again =
            GooglePendingChange::fromText(row.googlePending->toText());
        NORV_FUZZ_CHECK(again && again->title == row.googlePending->title &&
                        again->changeId == row.googlePending->changeId);
        // A row deleted before its event was confirmed takes whatever Google holds, whatever it changed.
        AppointmentModel waiting = rows.first();
        waiting.googlePending = pendingInsertAt(now);
        waiting.googlePending = pendingChangeOf(waiting, GooglePendingChange::Kind::Delete, now);
        const PendingDecision deleted = decidePending(waiting, window.events.first());
        NORV_FUZZ_CHECK(deleted.outcome == PendingDecision::Outcome::Send ||
                        deleted.outcome == PendingDecision::Outcome::DropRow);
    }
    return 0;
}
