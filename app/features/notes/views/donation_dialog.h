#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace app {

class CustomLoadingIndicator;
class AvatarCircle;
class RemotePicture;

// The donation dialog of a note's or script's author: the author's profile and, when the author has
// registered one, the button to the donation service's page of their account. The author sees the way to
// their donation settings. A tap outside it closes it.
class DonationDialog : public QDialog {
    Q_OBJECT

public:
    enum class Page { Loading, Error, Profile };

    DonationDialog(QString authorId, std::function<void()> manage = {}, QWidget* parent = nullptr);
    ~DonationDialog() override;

    Page page() const;
    QLabel* errorText() const { return errorText_; }
    QPushButton* closeButton() const { return closeButton_; }
    QLabel* userName() const { return userName_; }
    QLabel* email() const { return email_; }
    QFrame* noAccountBox() const { return noAccountBox_; }
    QPushButton* donateButton() const { return donateButton_; }
    QLabel* notice() const { return notice_; }
    QPushButton* manageButton() const { return manageButton_; }
    AvatarCircle* avatar() const { return avatar_; }
    // Whether the avatar shows the picture at the profile's `avatar_url` (else the person symbol).
    bool showsAvatarPicture() const { return showsPicture_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showProfile(const norv::AsyncValue<UserProfileModel>& profile);
    void fillProfile(const UserProfileModel& profile);
    void fitToWindow();
    QCoro::Task<void> donate();
    void manage();

    QString authorId_;
    std::function<void()> manage_;
    std::optional<QString> accountName_;

    QStackedWidget* pages_;
    CustomLoadingIndicator* loading_;
    QLabel* errorText_;
    QPushButton* closeButton_;
    QScrollArea* scroll_;
    AvatarCircle* avatar_;
    QLabel* userName_;
    QLabel* email_;
    QFrame* noAccountBox_;
    QPushButton* donateButton_;
    QLabel* notice_;
    QPushButton* manageButton_;
    RemotePicture* picture_;
    bool showsPicture_ = false;
};

// Opening the donation dialog from any view.
class DonationDialogExtension {
public:
    // Shows the dialog of `authorId` over the window of `context` and completes when it closes (also when
    // it goes with that window). `manage` runs after "후원기능 관리하기" has closed it.
    static QCoro::Task<void> showDonationDialog(QWidget* context, QString authorId,
                                                std::function<void()> manage = {});
};

}  // namespace app
