/*
 * Shows a user's avatar, alone as a circle or in a line beside the name and email address. A
 * profile handed to the line goes on to its circle, which either loads the avatar URL or falls
 * back to the person symbol. The loaded picture comes in through a callback, so it is set there
 * and not where the profile is shown.
 */
#include "app/features/notes/views/profile_circle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QVBoxLayout>
#include <optional>

#include "app/common/theme.h"
#include "app/common/user_picture.h"

namespace app {

ProfileCircle::ProfileCircle(int radius, QWidget* parent) : AvatarCircle(parent) {
    setObjectName(QStringLiteral("profileCircle"));
    setRadius(radius);
    setColor(theme::color::grey300);
    setFixedSize(2 * radius, 2 * radius);
    showPerson(false);
    picture_ = new UserPicture(this, [this](std::optional<QPixmap> picture) {
        if (picture)
            showPicture(*picture);
        else
            showPerson(false);  // an unreachable picture shows the same as none
    });
}

void ProfileCircle::showProfile(const UserProfileModel& profile) {
    const QString url = profile.avatarUrl.value_or(QString());
    // The flag alone is not enough: a profile with `hasAvatar` set but a missing, empty or
    // kUndefined URL still gets the symbol.
    if (!profile.hasAvatar || url.isEmpty() || url == QLatin1StringView(UserProfileModel::kUndefined)) {
        picture_->clear();
        showPerson(false);
    } else if (picture_->load(url)) {
        // When `load` returns true, an empty pixmap replaces the earlier picture or symbol;
        // otherwise this method leaves the circle alone.
        showPicture(QPixmap());
    }
}

ProfileLine::ProfileLine(int radius, const QString& name, QWidget* parent) : QWidget(parent) {
    avatar_ = new ProfileCircle(radius, this);
    name_ = theme::styledLabel(QString(), name + QStringLiteral("Name"), 14, true, theme::color::text, this);
    email_ =
        theme::styledLabel(QString(), name + QStringLiteral("Email"), 12, false, theme::color::grey600, this);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name_);
    texts->addWidget(email_);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    row_->addWidget(avatar_);
    row_->addLayout(texts);
}

void ProfileLine::showProfile(const UserProfileModel& profile) {
    avatar_->showProfile(profile);
    name_->setText(profile.userName);
    email_->setText(profile.email);
}

}  // namespace app
