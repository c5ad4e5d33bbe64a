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

// `storedIds` are the Google event ids of the user's linked rows; `now` is the creation time of new rows.
ImportPlan planImport(const QList<QJsonObject>& events, QSet<QString> storedIds, const QString& userId,
                      const QDateTime& now);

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
};

SyncPlan planSync(const GoogleEventWindow& window, const QList<AppointmentModel>& appointments,
                  const QString& userId, const QDateTime& now);

}  // namespace app
