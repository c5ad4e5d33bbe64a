/*
 * Shows a user's avatar, name and email with an edit button, whose click is passed on as
 * editRequested. showProfile sets the texts at once, while the avatar is settled either there,
 * when the profile has no usable address, or by the RemotePicture callback with the picture or
 * nothing.
 */
#include "app/features/settings/views/profile_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/remote_picture.h"
#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"

namespace app {

ProfileCard::ProfileCard(QWidget* parent)
    : QWidget(parent),
      avatar_(new AvatarCircle(this)),
      name_(new QLabel(this)),
      email_(new QLabel(this)),
      edit_(new QPushButton(QStringLiteral("프로필 수정"), this)),
      picture_(new RemotePicture(this, [this](std::optional<QPixmap> picture) {
          if (picture)
              avatar_->showPicture(*picture);
          else
              avatar_->showPerson(false);  // an unreachable picture shows the same as none
      })) {
    setObjectName(QStringLiteral("profileCard"));
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setRadius(theme::size::cardAvatarRadius);
    avatar_->setColor(theme::color::grey300);
    // The widget is a square as wide as the circle's diameter, hence twice the radius.
    avatar_->setFixedSize(2 * theme::size::cardAvatarRadius, 2 * theme::size::cardAvatarRadius);
    name_->setObjectName(QStringLiteral("profileName"));
    QFont nameFont = name_->font();
    nameFont.setPixelSize(20);
    nameFont.setBold(true);
    name_->setFont(nameFont);
    email_->setObjectName(QStringLiteral("profileEmail"));
    QFont emailFont = email_->font();
    emailFont.setPixelSize(16);
    email_->setFont(emailFont);
    edit_->setObjectName(QStringLiteral("editProfileButton"));

    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    top->addWidget(name_);
    top->addWidget(edit_);
    // Takes the spare width of the row, so the edit button stays next to the name instead of
    // drifting to the right edge.
    top->addStretch();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    texts->addLayout(top);
    texts->addWidget(email_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(20);
    layout->addWidget(avatar_);
    layout->addLayout(texts, 1);

    connect(edit_, &QPushButton::clicked, this, &ProfileCard::editRequested);
}

void ProfileCard::showProfile(const UserProfileModel& profile) {
    name_->setText(profile.userName);
    email_->setText(profile.email);
    // A missing address becomes an empty string, so missing, empty and kUndefined all take the
    // same branch and show the person.
    const QString url = profile.avatarUrl.value_or(QString());
    if (url.isEmpty() || url == QLatin1String(UserProfileModel::kUndefined)) {
        picture_->clear();
        avatar_->showPerson(false);
    } else {
        loadPicture(url);
    }
}

void ProfileCard::loadPicture(const QString& url) {
    // The avatar is given a null pixmap only when load returns true; on false this line leaves it
    // as it is.
    if (picture_->load(url)) avatar_->showPicture(QPixmap());
}

}  // namespace app
