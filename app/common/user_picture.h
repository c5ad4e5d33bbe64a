#pragma once

#include <QString>
#include <optional>

#include "app/common/remote_picture.h"

namespace app {

class UserProfileModel;

// The address a profile's picture is shown from: its `avatar_url` while `has_avatar` is set, unless it is
// empty or "undefined".
std::optional<QString> profilePictureUrl(const UserProfileModel& profile);

// The one loader of the pictures other users chose for their profiles. Their addresses are their input:
// only http and https are fetched, never a file, pipe or device of this machine that an address names.
class UserPicture : public RemotePicture {
public:
    UserPicture(QObject* parent, Show show);

    // Fetches the profile's picture (profilePictureUrl()), or forgets the one shown when it has none;
    // tells whether it fetches.
    bool loadProfile(const UserProfileModel& profile);
};

}  // namespace app
