#pragma once

#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "app/common/backend_time.h"

namespace app {

// An `appointments` row lacked a required value or held one of the wrong type.
class AppointmentFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change of a Google-linked row made while the link was down or Google could not be reached, kept on the
// row (`google_pending`) until a connected synchronisation has sent it to the event; or a row made while
// Google could not be reached, which waits for its event (an insert: the shared values below stay empty).
struct GooglePendingChange {
    enum class Kind { Update, Delete, Insert };
    Kind kind = Kind::Update;
    // When the latest such change was made (UTC): a conflict keeps the later change.
    QDateTime changedAt;
    // Tells this change from any other made at the same moment: a change is forgotten once sent only while
    // the row still holds it, not a later one of the same time.
    QString changeId;
    // The values the row and its event shared when they were last in step: Google changed the event since
    // when the event's differ from them.
    QString title;
    QString location;
    QString details;
    BackendTime start;
    BackendTime end;
    // The stored text this change was read from (empty for a change not yet stored).
    QString storedText;

    QString toText() const;
    // None for a text that holds no such change.
    static std::optional<GooglePendingChange> fromText(const QString& text);
};

// One row of `appointments`. Its times are local wall-clock times, as the columns (without time zone)
// hold them.
class AppointmentModel {
public:
    std::optional<QString> id;  // none until stored; never written
    QString creatorId;
    QStringList partnerIds;  // `partner_id`: the users whose calendar rows show it
    QString title;
    std::optional<QString> location;
    std::optional<QString> detailContent;
    QColor color;
    BackendTime createdAt;
    BackendTime startTime;
    BackendTime endTime;
    std::optional<QString> googleEventId;
    std::optional<std::chrono::seconds> preNotificationTime;  // the reminder's lead
    // A change not yet sent to the linked event; written by the repository's update, never by toJson.
    std::optional<GooglePendingChange> googlePending;

    // Whether the row waits to be deleted from Google (and is no longer shown).
    bool deletePending() const {
        return googlePending && googlePending->kind == GooglePendingChange::Kind::Delete;
    }

    // "#rrggbb" of the colour (its alpha is not kept), and the opaque colour of such a text; none when the
    // text holds no six hexadecimal digits after its first character.
    static QString colorToHex(const QColor& color);
    static std::optional<QColor> colorFromHex(const QString& text);

    // Throws AppointmentFormatError for a missing required value or one of the wrong type.
    static AppointmentModel fromJson(const QJsonObject& json);
    // Every column but `id`; `google_event_id` and `pre_notification_time` only when the model has them.
    // Times as local wall-clock text without zone.
    QJsonObject toJson() const;
};

}  // namespace app
