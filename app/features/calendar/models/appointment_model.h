#pragma once

#include <QColor>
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
