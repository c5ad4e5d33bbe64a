/*
 * Collects owner profiles and pictures by creator id and paints them as a card's owner line. watch
 * takes the profile's present value and then the later ones; take stores each, starts a picture
 * fetch if the profile has one, and emits changed, which the finished fetch emits again. Painting
 * only reads what is stored, so an id that was never watched stays at the loading line.
 */
#include "app/features/automation/views/creator_profiles.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/features/users/view_models/user_view_model.h"

namespace app {

void CreatorProfiles::watch(const QString& creatorId) {
    if (profiles_.contains(creatorId)) return;
    // take stores the id before it emits changed, so a listener that calls watch for the same id
    // returns at the check above.
    take(creatorId, norv::container().read(usersProvider(creatorId)));
    norv::watch(
        this, usersProvider(creatorId),
        [this, creatorId](const norv::AsyncValue<UserProfileModel>& profile) { take(creatorId, profile); });
}

void CreatorProfiles::take(const QString& creatorId, const norv::AsyncValue<UserProfileModel>& profile) {
    profiles_.insert(creatorId, profile);
    if (profile.hasValue() && !profile.hasError() && !profile.isLoading() && profile.value().hasAvatar &&
        profile.value().avatarUrl &&
        *profile.value().avatarUrl != QLatin1String(UserProfileModel::kUndefined)) {
        // operator[] adds a null entry for a new creator, and writing through the reference stores
        // the object, so later profiles load into the same one.
        RemotePicture*& picture = pictures_[creatorId];
        if (!picture)
            picture = new UserPicture(this, [this, creatorId](std::optional<QPixmap> pixmap) {
                // Without a pixmap the old avatar is dropped, and the owner line falls back to the
                // initial.
                if (pixmap)
                    avatars_.insert(creatorId, *pixmap);
                else
                    avatars_.remove(creatorId);
                emit changed(creatorId);
            });
        picture->load(*profile.value().avatarUrl);
    }
    emit changed(creatorId);
}

std::optional<norv::AsyncValue<UserProfileModel>> CreatorProfiles::profile(const QString& creatorId) const {
    const auto found = profiles_.constFind(creatorId);
    if (found == profiles_.cend()) return std::nullopt;
    return *found;
}

std::optional<QPixmap> CreatorProfiles::avatar(const QString& creatorId) const {
    const auto found = avatars_.constFind(creatorId);
    if (found == avatars_.cend()) return std::nullopt;
    return *found;
}

QString CreatorProfiles::shortTime(const QDateTime& time) {
    // The five characters skipped are the year and its dash; the eleven kept, 5 + 1 + 5, end with
    // the minutes.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).mid(5, 11);
}

void CreatorProfiles::paintOwnerLine(QPainter* painter, const QRect& area, const QString& creatorId,
                                     const QDateTime& createdAt, const QColor& textColor) const {
    const QRect avatarBox(area.left(), area.center().y() - 10, 20, 20);
    const QRect text = area.adjusted(26, 0, 0, 0);
    const QFontMetrics metrics(painter->font());
    const auto shown = profile(creatorId);
    const auto initialCircle = [&](const QString& initial) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::grey400);
        painter->drawEllipse(avatarBox);
        painter->setPen(Qt::white);
        painter->drawText(avatarBox, Qt::AlignCenter, initial);
    };
    const auto twoLines = [&](const QString& first, const QString& second) {
        painter->setPen(textColor);
        // In a text area 40 high the first line gets the upper 20 and the second the lower 20.
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(first, Qt::ElideRight, text.width()));
        painter->setPen(theme::color::grey600);
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(second, Qt::ElideRight, text.width()));
    };
    if (!shown || shown->isLoading()) {
        painter->setPen(QPen(theme::color::blue, 2));
        painter->setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock: 270
        // degrees from the top leave the upper right quarter open.
        painter->drawArc(avatarBox.adjusted(3, 3, -3, -3), 90 * 16, 270 * 16);
        painter->setPen(theme::color::grey600);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(QStringLiteral("Loading... \u2022 ") + shortTime(createdAt),
                                             Qt::ElideRight, text.width()));
        return;
    }
    // The error is checked before the value is used, so a profile that holds both counts as
    // failed.
    if (shown->hasError() || !shown->hasValue()) {
        initialCircle(creatorId.left(1).toUpper());
        twoLines(QStringLiteral("Unknown user"), shortTime(createdAt));
        return;
    }
    const UserProfileModel& user = shown->value();
    if (const std::optional<QPixmap> picture = avatar(creatorId)) {
        QPainterPath clip;
        clip.addEllipse(avatarBox);
        // The clip has to end before the text is drawn, or the lines beside the circle would be
        // cut away. The pen and brush set elsewhere in this method are not restored for the
        // caller.
        painter->save();
        painter->setClipPath(clip);
        painter->drawPixmap(avatarBox, *picture);
        painter->restore();
    } else {
        initialCircle(user.userName.isEmpty() ? QStringLiteral("U") : user.userName.left(1).toUpper());
    }
    twoLines(user.userName, user.email);
}

}  // namespace app
