/*
 * Turns `appointments` rows into models and back, and does the same for the change waiting for
 * Google that a row can carry as compact JSON text in one column. Reading a row parses that text
 * into a change which also keeps the exact text it came from, because later conditional writes
 * compare against it. Writing is split: the row's JSON leaves the pending change out, and the
 * repository adds its text where a write calls for it.
 */
#include "app/features/calendar/models/appointment_model.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/common/row_reader.h"

namespace app {

QString AppointmentModel::colorToHex(const QColor& color) {
    // rgba() is 0xAARRGGBB, so padding to eight digits before cutting two drops just the alpha.
    // The value 0x0000000f prints as "f"; padded it is "0000000f" and the result is "#00000f".
    return u'#' + QString::number(color.rgba(), 16).rightJustified(8, u'0').mid(2).toLower();
}

std::optional<QColor> AppointmentModel::colorFromHex(const QString& text) {
    // Skips the first character whatever it is and ignores text after the sixth digit: "#ff0080"
    // leaves "ff0080", while "#fff" leaves three digits and ends in none.
    const QString digits = text.mid(1, 6);
    if (digits.size() != 6) return std::nullopt;
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    // The digits hold no alpha, so the top byte is set here; left at zero, fromRgba would give a
    // fully transparent colour.
    return QColor::fromRgba(0xFF000000u | rgb);
}

QString GooglePendingChange::toText() const {
    QJsonObject json;
    json.insert(QStringLiteral("change"), kind == Kind::Delete   ? QStringLiteral("delete")
                                          : kind == Kind::Insert ? QStringLiteral("insert")
                                                                 : QStringLiteral("update"));
    // Normalised to UTC so that the text names one moment whatever the local zone: 09:00 at UTC+9
    // is stored as 00:00Z.
    json.insert(QStringLiteral("changed_at"), changedAt.toUTC().toString(Qt::ISODateWithMs));
    if (!changeId.isEmpty()) json.insert(QStringLiteral("change_id"), changeId);
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("location"), location);
    json.insert(QStringLiteral("details"), details);
    json.insert(QStringLiteral("start"), formatLocalBackendTime(start));
    json.insert(QStringLiteral("end"), formatLocalBackendTime(end));
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<GooglePendingChange> GooglePendingChange::fromText(const QString& text) {
    // Text that is not a JSON object parses to an empty object, whose missing "change" then
    // matches no kind and ends in none.
    const QJsonObject json = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString change = json.value(QStringLiteral("change")).toString();
    GooglePendingChange pending;
    if (change == QLatin1StringView("update"))
        pending.kind = Kind::Update;
    else if (change == QLatin1StringView("delete"))
        pending.kind = Kind::Delete;
    else if (change == QLatin1StringView("insert"))
        pending.kind = Kind::Insert;
    else
        return std::nullopt;
    pending.changedAt =
        QDateTime::fromString(json.value(QStringLiteral("changed_at")).toString(), Qt::ISODateWithMs);
    pending.changeId = json.value(QStringLiteral("change_id")).toString();
    pending.title = json.value(QStringLiteral("title")).toString();
    pending.location = json.value(QStringLiteral("location")).toString();
    pending.details = json.value(QStringLiteral("details")).toString();
    pending.start = BackendTime::read(json.value(QStringLiteral("start")).toString());
    pending.end = BackendTime::read(json.value(QStringLiteral("end")).toString());
    // Kept verbatim rather than rebuilt with toText: the repository's conditional updates compare
    // the column with this text, and a rebuilt one could differ in detail and match nothing.
    pending.storedText = text;
    return pending;
}

AppointmentModel AppointmentModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "appointments", throwAs<AppointmentFormatError>);
    AppointmentModel m;
    m.id = row.optionalText("id");
    m.creatorId = row.text("creator_id");
    // Ids that arrive as numbers become text, so 7 is kept as "7".
    for (const QJsonValue& partner : row.list("partner_id"))
        m.partnerIds.append(partner.isString() ? partner.toString() : partner.toVariant().toString());
    const std::optional<QColor> color = colorFromHex(row.text("color"));
    if (!color) throw AppointmentFormatError("appointments.color: expected #rrggbb");
    m.color = *color;
    m.title = row.text("title");
    m.location = row.optionalText("location");
    m.detailContent = row.optionalText("detail_content");
    m.createdAt = row.time("created_at");
    m.startTime = row.time("start_time");
    m.endTime = row.time("end_time");
    m.googleEventId = row.optionalText("google_event_id");
    if (const std::optional<qint64> lead = row.optionalInteger("pre_notification_time"))
        m.preNotificationTime = std::chrono::seconds(*lead);
    // An unreadable text leaves the model without a pending change instead of failing the whole
    // row.
    if (const std::optional<QString> pending = row.optionalText("google_pending"))
        m.googlePending = GooglePendingChange::fromText(*pending);
    return m;
}

QJsonObject AppointmentModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("creator_id"), creatorId);
    json.insert(QStringLiteral("partner_id"), QJsonArray::fromStringList(partnerIds));
    json.insert(QStringLiteral("title"), title);
    json.insert(QStringLiteral("color"), colorToHex(color));
    json.insert(QStringLiteral("location"), orNull(location));
    json.insert(QStringLiteral("detail_content"), orNull(detailContent));
    json.insert(QStringLiteral("created_at"), formatLocalBackendTime(createdAt));
    json.insert(QStringLiteral("start_time"), formatLocalBackendTime(startTime));
    json.insert(QStringLiteral("end_time"), formatLocalBackendTime(endTime));
    // Left out when absent, not written as null, so a write of this JSON does not name the column
    // at all.
    if (googleEventId) json.insert(QStringLiteral("google_event_id"), *googleEventId);
    if (preNotificationTime)
        json.insert(QStringLiteral("pre_notification_time"), qint64(preNotificationTime->count()));
    return json;
}

}  // namespace app
