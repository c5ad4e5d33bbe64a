/*
 * Shows the signed-in user's circle, name and loading bar, and reports a click together with a
 * menu position. CurrentUserProfile is given two callbacks: showUser deals with the account and
 * showProfile with the states of its profile. Each profile state sets state_, the circle's look
 * and whether the name or the bar is visible. Pictures arrive separately through the RemotePicture
 * callback, which falls back to the initial of displayName_, so the name must be set before a load
 * starts.
 */
#include "app/common/navigation/bottom_user_avatar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "app/common/remote_picture.h"
#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/features/users/view_models/current_user_profile.h"

namespace app {

// Members are initialised in the order the class declares them. picture_ comes last, so the circle
// and the name its callback uses already exist.
BottomUserAvatar::BottomUserAvatar(TapHandler onTap, QWidget* parent)
    : QWidget(parent),
      onTap_(std::move(onTap)),
      circle_(new AvatarCircle(this)),
      name_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      picture_(new RemotePicture(this, [this](std::optional<QPixmap> picture) {
          if (picture)
              circle_->showPicture(*picture);
          else
              circle_->showInitial(
                  initialOf(displayName_));  // an unreachable picture falls back to the initial
      })) {
    setObjectName(QStringLiteral("bottomUserAvatar"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(theme::size::avatarBlockHeight);

    name_->setObjectName(QStringLiteral("avatarName"));
    QFont font = name_->font();
    font.setPixelSize(theme::size::avatarNameText);
    name_->setFont(font);
    name_->setAlignment(Qt::AlignCenter);
    name_->setMaximumWidth(theme::size::avatarLineWidth);
    QPalette palette = name_->palette();
    palette.setColor(QPalette::WindowText, theme::color::avatarText);
    name_->setPalette(palette);

    progress_->setObjectName(QStringLiteral("avatarProgress"));
    // An empty range makes the bar a busy indicator with no known end.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(theme::size::avatarLineWidth, theme::size::avatarProgressHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::size::avatarLineGap);
    layout->addWidget(circle_, 0, Qt::AlignHCenter);
    layout->addWidget(name_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);

    // Created last, because its callbacks touch the circle, the labels, the bar and the picture
    // loader.
    new CurrentUserProfile(
        this, [this](const auto& user) { showUser(user); },
        [this](const auto& profile, const AuthUser& user) { showProfile(profile, user); });
}

// With a user present the rest is left to showProfile, which makes the circle visible again.
// Without one, all three parts are hidden and the old name is forgotten.
void BottomUserAvatar::showUser(const std::optional<AuthUser>& user) {
    picture_->clear();
    if (user) return;
    state_ = State::NoUser;
    displayName_.clear();
    circle_->hide();
    name_->hide();
    progress_->hide();
}

void BottomUserAvatar::showProfile(const norv::AsyncValue<UserProfileModel>& profile, const AuthUser& user) {
    circle_->show();
    profile.when(
        [this, &user](const UserProfileModel& value) {
            state_ = State::Data;
            circle_->setRadius(theme::size::avatarDataRadius);
            circle_->setColor(theme::color::avatar);
            // Must come before the picture is requested: both the initial below and the fallback
            // for an unreachable picture read displayName_.
            showName(displayNameOf(value, user.email));
            const QString url = value.avatarUrl.value_or(QString());
            // The flag alone is not enough; a profile marked as having an avatar but with no
            // address shows the initial.
            if (value.hasAvatar && !url.isEmpty()) {
                loadPicture(url);
            } else {
                picture_->clear();
                circle_->showInitial(initialOf(displayName_));
            }
        },
        [this] {
            state_ = State::Loading;
            picture_->clear();
            circle_->setRadius(theme::size::avatarPlaceholderRadius);
            circle_->setColor(theme::color::avatarPlaceholder);
            circle_->showPerson(false);
            // No name is known while loading, so displayName() is empty and the bar takes the
            // label's place.
            displayName_.clear();
            name_->hide();
            progress_->show();
        },
        [this](const QString&) {
            state_ = State::Error;
            picture_->clear();
            circle_->setRadius(theme::size::avatarPlaceholderRadius);
            circle_->setColor(theme::color::avatarPlaceholder);
            circle_->showPerson(true);
            showName(QStringLiteral("User"));
        });
}

void BottomUserAvatar::showName(const QString& name) {
    displayName_ = name;
    // Only the label is shortened; displayName_ and the tooltip keep the full name.
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, theme::size::avatarLineWidth));
    name_->setToolTip(name);
    name_->show();
    progress_->hide();
}

void BottomUserAvatar::loadPicture(const QString& url) {
    // The empty pixmap takes the place of the earlier content when load() returns true; the
    // constructor's callback supplies the actual picture or the initial.
    if (picture_->load(url)) circle_->showPicture(QPixmap());
}

QString BottomUserAvatar::displayNameOf(const UserProfileModel& profile,
                                        const std::optional<QString>& email) {
    if (!profile.userName.isEmpty()) return profile.userName;
    if (email && !email->isEmpty()) return *email;
    return QStringLiteral("User");
}

QString BottomUserAvatar::initialOf(const QString& displayName) {
    if (displayName.isEmpty()) return QStringLiteral("U");
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or an emoji of
    // several UTF-16 units, in one piece. Upper-casing can lengthen the result: "ß" becomes "SS".
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, displayName);
    const qsizetype end = graphemes.toNextBoundary();
    return displayName.left(end > 0 ? end : 1).toUpper();
}

RelativeRect BottomUserAvatar::menuPosition() const {
    const QWidget* overlay = window();
    // Measured in window coordinates, so whoever opens the menu has to map the point to the screen
    // through the same window.
    const QPoint corner = mapTo(overlay, QPoint(0, 0)) +
                          QPoint(theme::size::accountMenuOffsetX, theme::size::accountMenuOffsetY);
    return RelativeRect{corner.x(), corner.y(), overlay->width() - corner.x() + width(),
                        overlay->height() - corner.y() + height()};
}

void BottomUserAvatar::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (onTap_) onTap_(this, menuPosition());
}

}  // namespace app
