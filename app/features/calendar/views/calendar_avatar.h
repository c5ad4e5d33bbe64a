#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace app {

class AvatarCircle;
class UserProfileModel;

// A round avatar of `radius` on `background`: the picture at `pictureUrl` once it has arrived (fetched only
// over http(s): the address is another user's input), else `initial` in `textColor`.
AvatarCircle* makeCalendarAvatar(QWidget* parent, const std::optional<QString>& pictureUrl,
                                 const QString& initial, int radius, const QColor& background,
                                 const QColor& textColor);

// The address the dialogs show a profile's picture from: its `avatar_url` while `has_avatar` is set.
std::optional<QString> dialogAvatarUrl(const UserProfileModel& profile);
// The address the Tasks panel shows a profile's picture from: its `avatar_url` unless missing or
// "undefined".
std::optional<QString> panelAvatarUrl(const UserProfileModel& profile);

// Fetches the picture of `userId` at `url` (only over http(s)) into `pictures` unless it is there or on its
// way already (an empty entry meanwhile), and calls `arrived` once it has come. `pictures` belongs to
// `owner`.
void fetchAvatarOnce(QObject* owner, QHash<QString, QPixmap>& pictures, const QString& userId,
                     const QString& url, std::function<void(const QString& userId)> arrived);

// Whether the user name or the e-mail holds `lowerQuery` (already in lower case), letter case ignored; an
// empty query keeps everybody.
bool matchesPeopleQuery(const UserProfileModel& profile, const QString& lowerQuery);

}  // namespace app
