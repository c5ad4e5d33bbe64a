#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/state/state.h"

class QColor;
class QPainter;
class QRect;

namespace app {

class RemotePicture;

// The owners' profiles and avatars the library's cards show, watched once per owner. Avatars are fetched
// through UserPicture: only over http or https.
class CreatorProfiles : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts watching the creator's profile unless it is watched already.
    void watch(const QString& creatorId);
    // None before the creator is watched.
    std::optional<norv::AsyncValue<UserProfileModel>> profile(const QString& creatorId) const;
    // The profile picture, once fetched.
    std::optional<QPixmap> avatar(const QString& creatorId) const;

    // Paints the owner line of a card into `area`: a spinner avatar and "Loading... • " with the time while
    // the profile loads; the owner id's initial, "Unknown user" and the time when it failed; else the avatar
    // (picture or initial), the user name over the e-mail.
    void paintOwnerLine(QPainter* painter, const QRect& area, const QString& creatorId,
                        const QDateTime& createdAt, const QColor& textColor) const;

    // "MM-DD HH:MM": characters 6 to 16 of the time's standard text form, as stored.
    static QString shortTime(const QDateTime& time);

signals:
    void changed(const QString& creatorId);

private:
    void take(const QString& creatorId, const norv::AsyncValue<UserProfileModel>& profile);

    QHash<QString, norv::AsyncValue<UserProfileModel>> profiles_;
    QHash<QString, QPixmap> avatars_;
    QHash<QString, RemotePicture*> pictures_;
};

}  // namespace app
