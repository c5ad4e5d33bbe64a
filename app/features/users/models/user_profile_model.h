#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "app/features/authentication/models/auth_user.h"

namespace app {

// A column of a `users` row held a value of the wrong type.
class ProfileFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The values a copy of a profile may change; unset ones keep the current value.
struct UserProfileChanges {
    std::optional<bool> hasMessageLock;
    std::optional<qint64> messageLockNumber;
    std::optional<bool> isOnline;
    std::optional<bool> hasGoogleCalendarEnabled;
    std::optional<QString> googleRefreshToken;
    std::optional<bool> hasBuyMeACoffee;
    std::optional<QString> buyMeACoffeeName;
};

// One row of `users`: a person's profile. Immutable; changed copies come from copyWith().
class UserProfileModel {
public:
    QString id;
    QString email;
    QString userName;
    std::optional<QString> realName;
    std::optional<QString> phoneNumber;
    bool hasAvatar = false;
    // The public URL of the picture, or "undefined" for none.
    std::optional<QString> avatarUrl;
    bool hasMessageLock = false;
    std::optional<qint64> messageLockNumber;
    bool hasOpenAiKey = false;
    std::optional<QString> openAiApiKey;
    bool hasAnthropicKey = false;
    std::optional<QString> anthropicApiKey;
    bool hasGeminiKey = false;
    std::optional<QString> geminiApiKey;
    bool hasGrokKey = false;
    std::optional<QString> grokApiKey;
    bool hasOpenRouterKey = false;
    std::optional<QString> openRouterApiKey;
    bool isOnline = false;
    bool hasGoogleCalendarEnabled = false;
    std::optional<QString> googleRefreshToken;
    bool hasBuyMeACoffee = false;
    std::optional<QString> buyMeACoffeeName;

    // Absent or null keys take their defaults; a value of the wrong type throws ProfileFormatError.
    static UserProfileModel fromJson(const QJsonObject& json);
    // All 24 columns, absent optional values as null.
    QJsonObject toJson() const;
    UserProfileModel copyWith(const UserProfileChanges& changes) const;

    // What a view model holds when nobody is signed in or no row exists: empty texts, false, PIN 0.
    static UserProfileModel empty();
    // The row written once for a new account.
    static UserProfileModel forNewAccount(const AuthUser& user, const QString& userName);

    // The columns in the order the row declares them.
    static const QStringList& columns();
    // The columns only the owner of the row may read.
    static const QStringList& privateColumns();
    // The columns anybody may read, comma-separated for a select.
    static QString publicColumnList();

    // Written for a new account whose backend user has no address.
    static constexpr char kPlaceholderEmail[] = "no-email@norvendale.invalid";
    // Marks a missing avatar or provider key.
    static constexpr char kUndefined[] = "undefined";
};

}  // namespace app
