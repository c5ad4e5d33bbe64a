/*
 * Converts profiles between `users` rows and typed values, and defines which columns a reader may
 * ask for. fromJson() and toJson() mirror each other over the names listed in columns(), so a new
 * column has to be added in all three places. publicColumnList() is columns() without
 * privateColumns(), and a row selected with it still goes through fromJson(), with the private
 * values left unset. Optional fields keep "no value" apart from an empty text or 0, a difference
 * that copyWith(), empty() and forNewAccount() rely on.
 */
#include "app/features/users/models/user_profile_model.h"

#include <QJsonValue>

#include "app/common/row_reader.h"

namespace app {

UserProfileModel UserProfileModel::fromJson(const QJsonObject& json) {
    // The reader gets the table name and the exception type once, so the lines below need only
    // name their column.
    const RowReader row(json, "users", throwAs<ProfileFormatError>);
    UserProfileModel p;
    // The id, email and user name are plain strings, so an absent value becomes an empty text and
    // can no longer be told from a stored empty one.
    p.id = row.optionalText("id").value_or(QString());
    p.email = row.optionalText("email").value_or(QString());
    p.userName = row.optionalText("user_name").value_or(QString());
    // Here absence is kept as nullopt, which toJson() turns back into null.
    p.realName = row.optionalText("real_name");
    p.phoneNumber = row.optionalText("phone_number");
    p.hasAvatar = row.flag("has_avatar");
    p.avatarUrl = row.optionalText("avatar_url");
    // The flag and its value are read independently. Another user's row, read through the public
    // columns, can have has_message_lock true while messageLockNumber is unset.
    p.hasMessageLock = row.flag("has_message_lock");
    p.messageLockNumber = row.optionalInteger("message_lock_number");
    p.hasOpenAiKey = row.flag("has_openai_key");
    p.openAiApiKey = row.optionalText("openai_api_key");
    p.hasAnthropicKey = row.flag("has_anthropic_key");
    p.anthropicApiKey = row.optionalText("anthropic_api_key");
    p.hasGeminiKey = row.flag("has_gemini_key");
    p.geminiApiKey = row.optionalText("gemini_api_key");
    p.hasGrokKey = row.flag("has_grok_key");
    p.grokApiKey = row.optionalText("grok_api_key");
    p.hasOpenRouterKey = row.flag("has_openrouter_key");
    p.openRouterApiKey = row.optionalText("openrouter_api_key");
    p.isOnline = row.flag("is_online");
    p.hasGoogleCalendarEnabled = row.flag("has_google_calendar_enabled");
    p.googleRefreshToken = row.optionalText("google_calendar_refresh_token");
    p.hasBuyMeACoffee = row.flag("has_buy_me_a_coffee");
    p.buyMeACoffeeName = row.optionalText("buy_me_a_coffee_name");
    return p;
}

QJsonObject UserProfileModel::toJson() const {
    // Every column is written, whether or not it was loaded. A model built from the public columns
    // has no private values and would write null for them, so it must not be used to overwrite a
    // complete row.
    QJsonObject json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("email"), email);
    json.insert(QStringLiteral("user_name"), userName);
    json.insert(QStringLiteral("real_name"), orNull(realName));
    json.insert(QStringLiteral("phone_number"), orNull(phoneNumber));
    json.insert(QStringLiteral("has_avatar"), hasAvatar);
    json.insert(QStringLiteral("avatar_url"), orNull(avatarUrl));
    json.insert(QStringLiteral("has_message_lock"), hasMessageLock);
    // The test is for presence, not for zero: a lock number of 0 is written as 0, and only an
    // unset one becomes null. Both branches are QJsonValue because the conditional operator needs
    // a common type.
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
    // Fields that UserProfileChanges does not offer, such as the names, the avatar and the
    // provider keys, are carried over by this copy.
    UserProfileModel copy = *this;
    // The condition asks whether a change was given, not whether it is true: an optional holding
    // false passes and sets the flag to false.
    if (changes.hasMessageLock) copy.hasMessageLock = *changes.hasMessageLock;
    // For optional targets an unset change means "keep", so a value cannot be taken back to
    // nullopt here. Passing QString() or 0 replaces it with an empty text or zero instead.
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
    // These optionals are given an empty text rather than left unset, so has_value() is true for
    // them, unlike after fromJson() on a row without the columns.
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
    // The placeholder is used only when the optional is unset; an address that is present but
    // empty is kept as it is.
    p.email = user.email.value_or(QString::fromLatin1(kPlaceholderEmail));
    p.userName = userName;
    p.realName = p.phoneNumber = QString();
    // The avatar and the provider keys get the "undefined" marker, a real text, so code that tests
    // only for presence will find a value. The matching has_ flags stay false.
    p.avatarUrl = undefined;
    // The lock number is 0 while hasMessageLock keeps its default of false, so the flag has to be
    // checked before the number is used.
    p.messageLockNumber = 0;
    p.openAiApiKey = p.anthropicApiKey = p.geminiApiKey = p.grokApiKey = p.openRouterApiKey = undefined;
    // A new account counts as online from its first row. The calendar token and the
    // buyMeACoffeeName are not set here and reach the row as null.
    p.isOnline = true;
    return p;
}

const QStringList& UserProfileModel::columns() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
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
    // Entries must be spelled exactly as in columns(), since publicColumnList() compares the
    // texts. The has_ flags are absent on purpose of the split: others may learn that a key or
    // lock exists, but not its value.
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
    // Filtering by exclusion makes a new column public unless it is also added to
    // privateColumns(). At present 7 of the 24 are held back and 17 remain.
    QStringList open;
    for (const QString& column : columns())
        if (!privateColumns().contains(column)) open.append(column);
    // The order of columns() is kept, so the text begins "id,email,user_name".
    return open.join(u',');
}

}  // namespace app
