/*
 * Shows the notification permission as a section subtitle and a sentence, with a button beside
 * them that answers with a message. The section does not look the permission up: its owner passes
 * it to setPermissionGranted, which updates the stored flag and both texts together.
 */
#include "app/features/settings/views/notification_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/common/widgets/snack_bar.h"

namespace app {

NotificationSection::NotificationSection(QWidget* parent)
    : ExpandableSection(QStringLiteral("🔔"), QStringLiteral("알림 설정"), parent),
      text_(new QLabel(bodyWidget())),
      open_(new QToolButton(bodyWidget())) {
    setObjectName(QStringLiteral("notificationSection"));
    text_->setObjectName(QStringLiteral("notificationStatusText"));
    text_->setWordWrap(true);
    open_->setObjectName(QStringLiteral("openNotificationSettingsButton"));
    open_->setText(QStringLiteral("⧉"));
    open_->setToolTip(QStringLiteral("시스템 설정 열기"));
    open_->setAutoRaise(true);

    auto* row = new QHBoxLayout();
    row->addWidget(text_, 1);
    row->addWidget(open_);
    // The stretch of 1 gives the wrapping text all spare width, so the button keeps its own size
    // at the right.
    body()->addLayout(row);

    connect(open_, &QToolButton::clicked, this, &NotificationSection::openSystemSettings);
    // Fills the subtitle and the sentence, which have no text until this call; text_ must exist by
    // then.
    setPermissionGranted(false);
}

void NotificationSection::setPermissionGranted(bool granted) {
    granted_ = granted;
    setSubtitle(granted ? QStringLiteral("활성화됨") : QStringLiteral("권한 필요"));
    text_->setText(granted ? QStringLiteral("알림을 받을 수 있습니다.")
                           : QStringLiteral("알림을 받으려면 시스템 설정에서 알림을 허용해주세요."));
}

QString NotificationSection::noSettingsPageReason() {
    return QStringLiteral("이 시스템에는 알림 설정 페이지가 없습니다.");
}

void NotificationSection::openSystemSettings() {
    // Desktops here have no common page for one program's notification permission, so nothing is run;
    // the user is told so instead.
    showSnackBar(this, QStringLiteral("시스템 설정을 열 수 없습니다: ") + noSettingsPageReason(), true);
}

}  // namespace app
