#include "app/common/user_picture.h"

namespace app {

std::optional<QString> profilePictureUrl(bool hasAvatar, const std::optional<QString>& avatarUrl) {
    // Profiles written by older clients hold the text "undefined" where no picture was chosen.
    if (!hasAvatar || !avatarUrl || avatarUrl->isEmpty() || *avatarUrl == QLatin1String("undefined"))
        return std::nullopt;
    return avatarUrl;
}

UserPicture::UserPicture(QObject* parent, Show show)
    : RemotePicture(parent, std::move(show), PictureOrigin::Outside) {}

bool UserPicture::loadProfile(bool hasAvatar, const std::optional<QString>& avatarUrl) {
    const std::optional<QString> url = profilePictureUrl(hasAvatar, avatarUrl);
    if (!url) {
        clear();
        return false;
    }
    return load(*url);
}

}  // namespace app
