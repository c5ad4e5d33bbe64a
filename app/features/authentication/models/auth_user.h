#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace app {

// The backend's user record of a session; the application reads its id and e-mail address.
struct AuthUser {
    QString id;
    std::optional<QString> email;
    QJsonObject json;

    static AuthUser fromJson(const QJsonObject& json) {
        AuthUser user;
        user.id = json.value(QStringLiteral("id")).toString();
        const QJsonValue email = json.value(QStringLiteral("email"));
        if (email.isString()) user.email = email.toString();
        user.json = json;
        return user;
    }

    bool operator==(const AuthUser& other) const { return json == other.json; }
};

}  // namespace app
