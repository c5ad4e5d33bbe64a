#include "app/features/command/models/llm_chat_message_model.h"

#include <QJsonDocument>
#include <QJsonValue>

#include "app/common/row_reader.h"

namespace app {

namespace {

// Ids may come as numbers or texts depending on the deployment; they are kept as text.
QString messageIdText(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    switch (value.type()) {
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double: {
            const double number = value.toDouble();
            const auto whole = static_cast<qint64>(number);
            return double(whole) == number ? QString::number(whole) : QString::number(number, 'g', 17);
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Array:
            return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        default:
            return {};
    }
}

std::optional<QJsonArray> optionalMessageList(const RowReader& row, const QJsonObject& json,
                                              const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return row.list(key);
}

QJsonValue messageListOrNull(const std::optional<QJsonArray>& list) {
    return list ? QJsonValue(*list) : QJsonValue();
}

}  // namespace

LlmChatMessageModel LlmChatMessageModel::fromJson(const QJsonObject& json) {
    const RowReader row(json, "llm_chat_messages", throwAs<LlmChatFormatError>);
    LlmChatMessageModel m;
    m.id = messageIdText(json, "id");
    m.chatId = messageIdText(json, "chat_id");
    m.userId = messageIdText(json, "user_id");
    m.role = row.text("role");
    m.content = row.text("content");
    m.referencedUrls = optionalMessageList(row, json, "referenced_urls");
    m.searchResultUrls = optionalMessageList(row, json, "search_result_urls");
    m.referencedNotes = optionalMessageList(row, json, "referenced_notes");
    m.createdAt = row.time("created_at");
    return m;
}

QJsonObject LlmChatMessageModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("chat_id"), chatId);
    json.insert(QStringLiteral("user_id"), userId);
    json.insert(QStringLiteral("role"), role);
    json.insert(QStringLiteral("content"), content);
    json.insert(QStringLiteral("referenced_urls"), messageListOrNull(referencedUrls));
    json.insert(QStringLiteral("search_result_urls"), messageListOrNull(searchResultUrls));
    json.insert(QStringLiteral("referenced_notes"), messageListOrNull(referencedNotes));
    return json;
}

}  // namespace app
