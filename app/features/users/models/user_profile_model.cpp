#include "app/features/users/models/user_profile_model.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace app {

namespace {

[[noreturn]] void wrongType(const QString& key, const char* expected) {
    throw ProfileFormatError(
        QStringLiteral("users.%1: expected %2").arg(key, QLatin1String(expected)).toStdString());
}

bool isMissing(const QJsonValue& value) {
    return value.isNull() || value.isUndefined();
}

std::optional<QString> optionalText(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isMissing(value)) return std::nullopt;
    if (!value.isString()) wrongType(key, "text");
    return value.toString();
}

QString text(const QJsonObject& json, const QString& key) {
    return optionalText(json, key).value_or(QString());
}

bool flag(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isMissing(value)) return false;
    if (!value.isBool()) wrongType(key, "a boolean");
    return value.toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject& json, const QString& key) {
    const QJsonValue value = json.value(key);
    if (isMissing(value)) return std::nullopt;
    if (!value.isDouble()) wrongType(key, "an integer");
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > double(std::numeric_limits<qint64>::max()))
        wrongType(key, "an integer");
    return value.toInteger();
}

QJsonValue orNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

}  // namespace

UserProfileModel UserProfileModel::fromJson(const QJsonObject& json) {
    UserProfileModel p;
    p.id = text(json, QStringLiteral("id"));
    p.email = text(json, QStringLiteral("email"));
    p.userName = text(json, QStringLiteral("user_name"));
    p.realName = optionalText(json, QStringLiteral("real_name"));
    p.phoneNumber = optionalText(json, QStringLiteral("phone_number"));
    p.hasAvatar = flag(json, QStringLiteral("has_avatar"));
    p.avatarUrl = optionalText(json, QStringLiteral("avatar_url"));
    p.hasMessageLock = flag(json, QStringLiteral("has_message_lock"));
    p.messageLockNumber = optionalInteger(json, QStringLiteral("message_lock_number"));
    p.hasOpenAiKey = flag(json, QStringLiteral("has_openai_key"));
    p.openAiApiKey = optionalText(json, QStringLiteral("openai_api_key"));
    p.hasAnthropicKey = flag(json, QStringLiteral("has_anthropic_key"));
    p.anthropicApiKey = optionalText(json, QStringLiteral("anthropic_api_key"));
    p.hasGeminiKey = flag(json, QStringLiteral("has_gemini_key"));
    p.geminiApiKey = optionalText(json, QStringLiteral("gemini_api_key"));
    p.hasGrokKey = flag(json, QStringLiteral("has_grok_key"));
    p.grokApiKey = optionalText(json, QStringLiteral("grok_api_key"));
    p.hasOpenRouterKey = flag(json, QStringLiteral("has_openrouter_key"));
    p.openRouterApiKey = optionalText(json, QStringLiteral("openrouter_api_key"));
    p.isOnline = flag(json, QStringLiteral("is_online"));
    p.hasGoogleCalendarEnabled = flag(json, QStringLiteral("has_google_calendar_enabled"));
    p.googleRefreshToken = optionalText(json, QStringLiteral("google_calendar_refresh_token"));
    p.hasBuyMeACoffee = flag(json, QStringLiteral("has_buy_me_a_coffee"));
    p.buyMeACoffeeName = optionalText(json, QStringLiteral("buy_me_a_coffee_name"));
    return p;
}

QJsonObject UserProfileModel::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("email"), email);
    json.insert(QStringLiteral("user_name"), userName);
    json.insert(QStringLiteral("real_name"), orNull(realName));
    json.insert(QStringLiteral("phone_number"), orNull(phoneNumber));
    json.insert(QStringLiteral("has_avatar"), hasAvatar);
    json.insert(QStringLiteral("avatar_url"), orNull(avatarUrl));
    json.insert(QStringLiteral("has_message_lock"), hasMessageLock);
    json.insert(QStringLiteral("message_lock_number"),
                messageLockNumber ? QJsonValue(*messageLockNumber) : QJsonValue());
    json.insert(QStringLiteral("has_openai_key"), hasOpenAiKey);
    json.insert(QStringLiteral("openai_api_key"), orNull(openAiApiKey));
    json.insert(QStringLiteral("has_anthropic_key"), hasAnthropicKey);
    json.insert(QStringLiteral("anthropic_api_key"), orNull(anthropicApiKey));
    json.insert(QStringLiteral("has_gemini_key"), hasGeminiKey);
    json.insert(QStringLiteral("gemini_api_key"), orNull(geminiApiKey));
    json.insert(QStringLiteral("has_grok_key"), hasGrokKey);
    json.insert(QStringLiteral("grok_api_key"), orNull(grokApiKey));
    json.insert(QStringLiteral("has_openrouter_key"), hasOpenRouterKey);
    json.insert(QStringLiteral("openrouter_api_key"), orNull(openRouterApiKey));
    json.insert(QStringLiteral("is_online"), isOnline);
    json.insert(QStringLiteral("has_google_calendar_enabled"), hasGoogleCalendarEnabled);
    json.insert(QStringLiteral("google_calendar_refresh_token"), orNull(googleRefreshToken));
    json.insert(QStringLiteral("has_buy_me_a_coffee"), hasBuyMeACoffee);
    json.insert(QStringLiteral("buy_me_a_coffee_name"), orNull(buyMeACoffeeName));
    return json;
}

UserProfileModel UserProfileModel::copyWith(const UserProfileChanges& changes) const {
    UserProfileModel copy = *this;
    if (changes.hasMessageLock) copy.hasMessageLock = *changes.hasMessageLock;
    if (changes.messageLockNumber) copy.messageLockNumber = changes.messageLockNumber;
    if (changes.isOnline) copy.isOnline = *changes.isOnline;
    if (changes.hasGoogleCalendarEnabled) copy.hasGoogleCalendarEnabled = *changes.hasGoogleCalendarEnabled;
    if (changes.googleRefreshToken) copy.googleRefreshToken = changes.googleRefreshToken;
    if (changes.hasBuyMeACoffee) copy.hasBuyMeACoffee = *changes.hasBuyMeACoffee;
    if (changes.buyMeACoffeeName) copy.buyMeACoffeeName = changes.buyMeACoffeeName;
    return copy;
}

UserProfileModel UserProfileModel::empty() {
    UserProfileModel p;
    p.realName = p.phoneNumber = p.avatarUrl = QString();
    p.openAiApiKey = p.anthropicApiKey = p.geminiApiKey = p.grokApiKey = p.openRouterApiKey = QString();
    p.googleRefreshToken = p.buyMeACoffeeName = QString();
    p.messageLockNumber = 0;
    return p;
}

UserProfileModel UserProfileModel::forNewAccount(const AuthUser& user, const QString& userName) {
    const QString undefined = QString::fromLatin1(kUndefined);
    UserProfileModel p;
    p.id = user.id;
    p.email = user.email.value_or(QString::fromLatin1(kPlaceholderEmail));
    p.userName = userName;
    p.realName = p.phoneNumber = QString();
    p.avatarUrl = undefined;
    p.messageLockNumber = 0;
    p.openAiApiKey = p.anthropicApiKey = p.geminiApiKey = p.grokApiKey = p.openRouterApiKey = undefined;
    p.isOnline = true;
    return p;
}

const QStringList& UserProfileModel::columns() {
    static const QStringList list{
        QStringLiteral("id"),
        QStringLiteral("email"),
        QStringLiteral("user_name"),
        QStringLiteral("real_name"),
        QStringLiteral("phone_number"),
        QStringLiteral("has_avatar"),
        QStringLiteral("avatar_url"),
        QStringLiteral("has_message_lock"),
        QStringLiteral("message_lock_number"),
        QStringLiteral("has_openai_key"),
        QStringLiteral("openai_api_key"),
        QStringLiteral("has_anthropic_key"),
        QStringLiteral("anthropic_api_key"),
        QStringLiteral("has_gemini_key"),
        QStringLiteral("gemini_api_key"),
        QStringLiteral("has_grok_key"),
        QStringLiteral("grok_api_key"),
        QStringLiteral("has_openrouter_key"),
        QStringLiteral("openrouter_api_key"),
        QStringLiteral("is_online"),
        QStringLiteral("has_google_calendar_enabled"),
        QStringLiteral("google_calendar_refresh_token"),
        QStringLiteral("has_buy_me_a_coffee"),
        QStringLiteral("buy_me_a_coffee_name"),
    };
    return list;
}

const QStringList& UserProfileModel::privateColumns() {
    static const QStringList list{
        QStringLiteral("message_lock_number"),
        QStringLiteral("openai_api_key"),
        QStringLiteral("anthropic_api_key"),
        QStringLiteral("gemini_api_key"),
        QStringLiteral("grok_api_key"),
        QStringLiteral("openrouter_api_key"),
        QStringLiteral("google_calendar_refresh_token"),
    };
    return list;
}

QString UserProfileModel::publicColumnList() {
    QStringList open;
    for (const QString& column : columns())
        if (!privateColumns().contains(column)) open.append(column);
    return open.join(u',');
}

}  // namespace app
