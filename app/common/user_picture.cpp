#include "app/common/user_picture.h"

#include "app/features/users/models/user_profile_model.h"

namespace app {

std::optional<QString> profilePictureUrl(const UserProfileModel& profile) {
    if (!profile.hasAvatar || !profile.avatarUrl || profile.avatarUrl->isEmpty() ||
        *profile.avatarUrl == QLatin1String(UserProfileModel::kUndefined))
        return std::nullopt;
    return profile.avatarUrl;
}

UserPicture::UserPicture(QObject* parent, Show show)
    : RemotePicture(parent, std::move(show), PictureOrigin::Outside) {}

bool UserPicture::loadProfile(const UserProfileModel& profile) {
    const std::optional<QString> url = profilePictureUrl(profile);
    if (!url) {
        clear();
        return false;
    }
    return load(*url);
}

}  // namespace app
