#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QString>

namespace app {

// A note as the space dialogs offer and store it and the note viewers read it: the columns a stored
// note's text and metadata are made of.
struct OwnNote {
    QString id;
    QString title;
    // The rich-text operations, as stored.
    QJsonArray content;
    QString creatorId;
    bool isShared = false;
    qint64 likesCount = 0;
    QDateTime createdAt;
};

}  // namespace app
