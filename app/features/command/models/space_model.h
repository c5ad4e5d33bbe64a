#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace app {

// A `spaces` row held a value of the wrong type.
class SpaceFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of `spaces` with the ids of its members (which the repository reads from `space_members`).
class SpaceModel {
public:
    QString id;
    QString title;
    QString description;
    QString storageId;
    QString ownerId;
    QString visibility = QStringLiteral("private");  // "private", "public" or "members_only"
    QString category = QStringLiteral("내 공간");
    QDateTime createdAt;
    QStringList members;

    // Missing or null values take the defaults above (a missing creation time is now); a value of the wrong
    // type throws SpaceFormatError.
    static SpaceModel fromJson(const QJsonObject& json);
    // The columns a space is written with: no id, creation time or members.
    QJsonObject toJson() const;
    // Texts of a space card: id, title, description, time, visibility (as its Korean label), owner_id,
    // category.
    QMap<QString, QString> toDisplayMap() const;
    // How long ago the space was made, as the cards say it.
    QString getTimeAgo(const QDateTime& now = QDateTime::currentDateTime()) const;
};

}  // namespace app
