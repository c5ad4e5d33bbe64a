/*
 * Builds the round avatars of the calendar's views and decides which address a profile's picture
 * is read from. An avatar starts with its initial and swaps to the picture when a RemotePicture
 * delivers one. The fetch into a shared hash uses the same loader, with the hash itself recording
 * which users were already asked for.
 */
#include "app/features/calendar/views/calendar_avatar.h"

#include "app/common/remote_picture.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/features/users/models/user_profile_model.h"

namespace app {

AvatarCircle* makeCalendarAvatar(QWidget* parent, const std::optional<QString>& pictureUrl,
                                 const QString& initial, int radius, const QColor& background,
                                 const QColor& textColor) {
    auto* avatar = new AvatarCircle(parent);
    avatar->setRadius(radius);
    avatar->setFixedSize(2 * radius, 2 * radius);
    avatar->setColor(background);
    avatar->setTextColor(textColor);
    // The initial goes up before the load starts, so it stays when there is no address or no
    // picture arrives.
    avatar->showInitial(initial);
    if (pictureUrl && !pictureUrl->isEmpty()) {
        auto* picture = new RemotePicture(
            avatar,
            [avatar](std::optional<QPixmap> pixmap) {
                if (pixmap) avatar->showPicture(*pixmap);
            },
            PictureOrigin::Outside);
        picture->load(*pictureUrl);
    }
    return avatar;
}

std::optional<QString> dialogAvatarUrl(const UserProfileModel& profile) {
    if (!profile.hasAvatar) return std::nullopt;
    return profile.avatarUrl;
}

std::optional<QString> panelAvatarUrl(const UserProfileModel& profile) {
    // The address can hold the text of kUndefined instead of a real one, which counts as missing.
    // Unlike dialogAvatarUrl, hasAvatar is not consulted.
    if (!profile.avatarUrl || *profile.avatarUrl == QLatin1String(UserProfileModel::kUndefined))
        return std::nullopt;
    return profile.avatarUrl;
}

void fetchAvatarOnce(QObject* owner, QHash<QString, QPixmap>& pictures, const QString& userId,
                     const QString& url, std::function<void(const QString& userId)> arrived) {
    if (pictures.contains(userId)) return;
    // The empty entry goes in before the load, so a second call for the same user returns at the
    // check above. It also stays after a failed load.
    pictures.insert(userId, QPixmap());
    // The hash is captured by reference and must outlive the fetch; the id is captured by value.
    auto* picture = new RemotePicture(
        owner,
        [&pictures, userId, arrived = std::move(arrived)](std::optional<QPixmap> pixmap) {
            if (!pixmap) return;
            pictures.insert(userId, *pixmap);
            arrived(userId);
        },
        PictureOrigin::Outside);
    picture->load(url);
}

bool matchesPeopleQuery(const UserProfileModel& profile, const QString& lowerQuery) {
    return lowerQuery.isEmpty() || profile.userName.toLower().contains(lowerQuery) ||
           profile.email.toLower().contains(lowerQuery);
}

}  // namespace app
