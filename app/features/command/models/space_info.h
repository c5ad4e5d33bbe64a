#pragma once

#include <QString>
#include <QStringList>

namespace app {

// The answers of the space creation form, handed to the sources dialog; built once per press of "계속".
struct SpaceInfo {
    QString title;
    QString description;
    // "user_" + user id + "_" + epoch milliseconds: the space's storage folder, new for every press.
    QString storageId;
    QString visibility = QStringLiteral("private");
    QString category = QStringLiteral("기타");
    // The chosen members, in the order chosen; empty unless the visibility is "members_only".
    QStringList memberIds;
};

// The five categories a space is filed under, in the order offered.
const QStringList& spaceCategories();

}  // namespace app
