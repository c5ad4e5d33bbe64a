#pragma once

#include <QString>
#include <optional>

#include "app/common/remote_picture.h"

namespace app {

// The address a profile's picture is shown from: its `avatar_url` while `has_avatar` is set, unless it is
// empty or "undefined".
std::optional<QString> profilePictureUrl(bool hasAvatar, const std::optional<QString>& avatarUrl);

// The same for a profile row (its `hasAvatar` and `avatarUrl`).
template <typename Profile>
std::optional<QString> profilePictureUrl(const Profile& profile) {
    return profilePictureUrl(profile.hasAvatar, profile.avatarUrl);
}

// The one loader of the pictures other users chose for their profiles. Their addresses are their input:
// only http and https are fetched, never a file, pipe or device of this machine that an address names.
class UserPicture : public RemotePicture {
public:
    UserPicture(QObject* parent, Show show);

    // Fetches the profile's picture (profilePictureUrl()), or forgets the one shown when it has none;
    // tells whether it fetches.
    bool loadProfile(bool hasAvatar, const std::optional<QString>& avatarUrl);
    template <typename Profile>
    bool loadProfile(const Profile& profile) {
        return loadProfile(profile.hasAvatar, profile.avatarUrl);
    }
};

}  // namespace app
