/*
 * Builds a frameless profile dialog of three stacked pages and switches between them as the
 * signed-in user and that user's profile arrive. Profile values enter the fields through
 * showProfile and fillFields, and leave through save, which uploads a picked picture first, then
 * writes the profile and reloads it. pickedPath_ ties these paths together: once it is set, later
 * profile values and finished downloads leave the avatar alone, and save knows there is something
 * to upload. The dialog can be deleted while a coroutine waits, so each coroutine holds a QPointer
 * and checks it before touching members again.
 */
#include "app/features/users/views/user_profile_screen.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/remote_picture.h"
#include "app/common/services/inserted_images.h"
#include "app/common/theme.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/users/view_models/current_user_profile.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QString kAvatarBucket = QStringLiteral("avatars");
const QString kNoAvatarText = QStringLiteral("User Name");
constexpr int kAddIconSize = 30;

// The values double as indexes into pages_. The constructor inserts the pages in this same order,
// because insertWidget appends when the index lies past the end, so a page added here needs its
// insertion at the matching place.
enum Page { LoadingPage, ErrorPage, EditorPage };

// What the worker hands back to the window's thread. It carries a QImage because a QPixmap belongs
// to the GUI thread; pickImage converts it there. An empty error means the picture decoded, and
// only then is type set. A file that was read but did not decode still has its bytes filled in.
struct PickedPicture {
    QByteArray bytes;
    QImage image;
    // What the bytes are, whatever the file's name says.
    QString type;
    QString error;
};

// The type a picture is stored with, read from its bytes: the object is served publicly under a name
// without an extension, and a name's extension may claim anything. A kind the store does not show as a
// picture (SVG, say, which may hold script) is stored as a download.
QString pictureType(const QByteArray& bytes) {
    // Sixteen leading bytes are enough for the signature check. Only when that finds nothing is
    // Qt's reader asked, which needs an open device, hence the buffer. So a BMP named photo.png
    // ends up as image/bmp when the signature check does not know it, and anything neither
    // recognises gets the generic type.
    if (const std::optional<QString> known = sniffImageType(bytes.left(16))) return *known;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (QImageReader::imageFormat(&buffer) == "bmp") return QStringLiteral("image/bmp");
    return QStringLiteral("application/octet-stream");
}

// Reads and decodes the picked file on a worker: a large photo must not stall the window.
QCoro::Task<PickedPicture> readPicture(QString path) {
    // The path is captured by value because the lambda runs on another thread and must not refer
    // to this function's parameter.
    return norv::runInBackground([path] {
        PickedPicture picture;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            picture.error = file.errorString();
        } else {
            picture.bytes = file.readAll();
            // No format is passed, so Qt probes the content and a picture with the wrong extension
            // still decodes. The type is worked out only after decoding succeeds.
            if (!picture.image.loadFromData(picture.bytes))
                picture.error = QStringLiteral("not an image");
            else
                picture.type = pictureType(picture.bytes);
        }
        return picture;
    });
}

QIcon addInCircleIcon() {
    // Drawn at double size for sharp edges on dense screens: 60 by 60 pixels, shown as 30 by 30
    // once the ratio of 2 is set. The ratio is set after the drawing, so all coordinates here are
    // in the 60-pixel space.
    QPixmap pixmap(kAddIconSize * 2, kAddIconSize * 2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor lightBlue = theme::color::lightBlue;
    painter.setPen(Qt::NoPen);
    painter.setBrush(lightBlue);
    painter.drawEllipse(QRectF(4, 4, 2 * kAddIconSize - 8, 2 * kAddIconSize - 8));
    painter.setPen(QPen(theme::color::white, 6, Qt::SolidLine, Qt::RoundCap));
    // The icon size, 30, is also the middle of the 60-pixel canvas. With arms of 30 * 0.45 = 13.5,
    // each stroke of the plus runs from 16.5 to 43.5, inside the circle that spans 4 to 56.
    const double centre = kAddIconSize;
    const double arm = kAddIconSize * 0.45;
    painter.drawLine(QPointF(centre - arm, centre), QPointF(centre + arm, centre));
    painter.drawLine(QPointF(centre, centre - arm), QPointF(centre, centre + arm));
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    return label;
}

}  // namespace

// Widgets created here without a parent get their owner further down, when a layout, the page
// stack or setParent takes them in.
UserProfileScreen::UserProfileScreen(QWidget* parent)
    : QDialog(parent),
      pages_(new QStackedWidget(this)),
      loading_(new CustomLoadingIndicator(theme::size::loadingIndicator)),
      error_(new QLabel),
      card_(new QFrame(this)),
      avatar_(new AvatarCircle),
      addPhoto_(new QToolButton),
      email_(new QLineEdit),
      nickname_(new QLineEdit),
      realName_(new QLineEdit),
      cancel_(new QPushButton(QStringLiteral("취소"))),
      save_(new QPushButton(QStringLiteral("저장"))),
      picture_(new RemotePicture(this, [this](std::optional<QPixmap> picture) {
          if (pickedPath_) return;  // the picked picture stays until the dialog closes
          if (picture)
              avatar_->showPicture(*picture);
          else
              avatar_->showText(kNoAvatarText);  // an unreachable picture shows like none
      })) {
    setObjectName(QStringLiteral("userProfileScreen"));
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setRadius(theme::size::dialogAvatarRadius);
    avatar_->setColor(theme::color::grey300);
    avatar_->setTextColor(theme::color::text);
    setWindowTitle(QStringLiteral("프로필 편집"));
    setAttribute(Qt::WA_DeleteOnClose);
    theme::applyDarkDialog(this);
    // The rounded card carries the dialog's colour; the window around it stays see-through.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    card_->setObjectName(QStringLiteral("profileCard"));
    // The extra rules follow the shared sheet, so at equal specificity they win over what it says.
    // The card is matched by its object name, which therefore has to stay the same as in the
    // selector.
    setStyleSheet(theme::darkDialogStyleSheet() +
                  QStringLiteral("QDialog { background: transparent; }"
                                 "QFrame#profileCard { background-color: %1; border-radius: %2px; }"
                                 "QLineEdit:disabled { color: %3; }")
                      .arg(theme::css(theme::color::darkDialog))
                      .arg(theme::size::dialogRadius)
                      .arg(theme::css(theme::color::darkDialogHint)));

    loading_->setObjectName(QStringLiteral("profileLoading"));
    error_->setObjectName(QStringLiteral("profileError"));
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);

    auto* title = new QLabel(QStringLiteral("프로필 편집"));
    title->setObjectName(QStringLiteral("dialogTitle"));

    addPhoto_->setObjectName(QStringLiteral("addPhotoButton"));
    addPhoto_->setIcon(addInCircleIcon());
    addPhoto_->setIconSize(QSize(kAddIconSize, kAddIconSize));
    addPhoto_->setAutoRaise(true);
    addPhoto_->setCursor(Qt::PointingHandCursor);
    addPhoto_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. The save button below works the same way.
    connect(addPhoto_, &QToolButton::clicked, this, [this] { pickImage(); });

    // The add button sits on the avatar's lower right corner.
    auto* avatarBox = new QWidget;
    avatarBox->setFixedSize(2 * theme::size::dialogAvatarRadius, 2 * theme::size::dialogAvatarRadius);
    // The box has no layout, so its children stay where they are put. The button is parented after
    // the avatar and therefore lies above it and gets the clicks.
    avatar_->setParent(avatarBox);
    addPhoto_->setParent(avatarBox);
    addPhoto_->setFixedSize(kAddIconSize + 4, kAddIconSize + 4);
    // The button is 34 pixels square (icon size plus 4). With a radius of 60, for example, it
    // would move to 120 - 34 = 86 on both axes, which puts its far corner on the box's corner.
    addPhoto_->move(2 * theme::size::dialogAvatarRadius - addPhoto_->width(),
                    2 * theme::size::dialogAvatarRadius - addPhoto_->height());
    avatar_->showText(kNoAvatarText);

    email_->setObjectName(QStringLiteral("emailField"));
    email_->setEnabled(false);
    email_->setReadOnly(true);
    nickname_->setObjectName(QStringLiteral("nicknameField"));
    nickname_->setPlaceholderText(QStringLiteral("닉네임을 입력하세요"));
    realName_->setObjectName(QStringLiteral("realNameField"));
    realName_->setPlaceholderText(QStringLiteral("실제 이름을 적으세요"));
    // Starts from the dialog's own palette, so that only the placeholder colour differs in the two
    // editable fields.
    QPalette hints = palette();
    hints.setColor(QPalette::PlaceholderText, theme::color::grey500);
    nickname_->setPalette(hints);
    realName_->setPalette(hints);

    cancel_->setObjectName(QStringLiteral("cancelButton"));
    save_->setObjectName(QStringLiteral("saveButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them. With both off, Enter while typing neither saves nor cancels.
    cancel_->setAutoDefault(false);
    save_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });

    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("profileEditor"));
    auto* form = new QVBoxLayout(editor);
    form->setContentsMargins(24, 20, 24, 16);
    form->setSpacing(12);
    form->addWidget(title);
    form->addSpacing(8);
    form->addWidget(avatarBox, 0, Qt::AlignHCenter);
    form->addSpacing(8);
    form->addWidget(email_);
    form->addWidget(fieldLabel(QStringLiteral("닉네임"), editor));
    form->addWidget(nickname_);
    form->addWidget(fieldLabel(QStringLiteral("이름"), editor));
    form->addWidget(realName_);
    form->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    form->addLayout(buttons);

    auto* loadingPage = new QWidget;
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(loading_, 0, Qt::AlignCenter);
    auto* errorPage = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addWidget(error_, 0, Qt::AlignCenter);
    pages_->insertWidget(LoadingPage, loadingPage);
    pages_->insertWidget(ErrorPage, errorPage);
    pages_->insertWidget(EditorPage, editor);

    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(pages_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);

    fitToWindow();
    // Created last because its callbacks write to the pages, the fields and the avatar, all of
    // which must exist by the first delivery.
    currentUser_ = new CurrentUserProfile(
        this, [this](const auto& user) { showUser(user); },
        [this](const auto& profile, const AuthUser&) { showProfile(profile); });
}

UserProfileScreen::~UserProfileScreen() = default;

void UserProfileScreen::showEvent(QShowEvent* event) {
    // Measured again at each show, as the host window may have changed size since construction.
    fitToWindow();
    QDialog::showEvent(event);
}

void UserProfileScreen::fitToWindow() {
    // The size follows the top-level window, not the direct parent, which may be a small widget
    // inside it. A host 800 high gives a dialog 640 high; without a parent the fixed size is used.
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    if (!host) {
        resize(480, 640);
        return;
    }
    resize(qRound(host->width() * theme::size::dialogWidthShare), qRound(host->height() * kHeightShare));
}

QWidget* UserProfileScreen::messageTarget() {
    return parentWidget() ? parentWidget()->window() : this;
}

void UserProfileScreen::showUser(const std::optional<AuthUser>& user) {
    // Only the signed-out case changes the page here. For a signed-in user, showProfile chooses
    // the page from the state of the profile.
    if (!user) pages_->setCurrentIndex(LoadingPage);
}

void UserProfileScreen::showProfile(const norv::AsyncValue<UserProfileModel>& profile) {
    profile.when(
        [this](const UserProfileModel& held) {
            // The fields are filled before the page is switched, so the editor never appears with
            // old values. Each delivered value sets the name fields again.
            fillFields(held);
            pages_->setCurrentIndex(EditorPage);
        },
        [this] { pages_->setCurrentIndex(LoadingPage); },
        [this](const QString& message) {
            error_->setText(message);
            pages_->setCurrentIndex(ErrorPage);
        });
}

void UserProfileScreen::fillFields(const UserProfileModel& profile) {
    // The address goes in as placeholder text, so the disabled field's own text stays empty; save
    // does not read it.
    email_->setPlaceholderText(profile.email);
    nickname_->setText(profile.userName);
    realName_->setText(profile.realName.value_or(QString()));
    phoneNumber_ = profile.phoneNumber.value_or(QString());
    if (pickedPath_) return;  // the picked picture stays until the dialog closes
    showStoredAvatar(profile.avatarUrl);
}

void UserProfileScreen::showStoredAvatar(const std::optional<QString>& url) {
    // The stored value kUndefined counts as no picture, just like a missing URL, and must not be
    // passed to load as an address.
    if (!url || *url == QLatin1StringView(UserProfileModel::kUndefined)) {
        picture_->clear();
        avatar_->showText(kNoAvatarText);
        return;
    }
    // The default text is blanked when load returns true. The picture, or the default text again
    // if there is none, comes through the callback given to picture_ in the constructor.
    if (picture_->load(*url)) avatar_->showText(QString());
}

QCoro::Task<void> UserProfileScreen::pickImage() {
    const QPointer<UserProfileScreen> self(this);
    norv::FileTypeGroup images;
    images.label = QStringLiteral("images");
    images.extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                         QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    images.mimeTypes = {QStringLiteral("image/*")};
    std::optional<QString> path;
    try {
        auto picking = files_.openFile({images});
        path = co_await picking;
    } catch (...) {
        qWarning().noquote() << "The photo picker failed:" << norv::describeError(std::current_exception());
        co_return;
    }
    // A picker closed without a choice gives no path; an earlier pick then stays as it was.
    if (!path || !self) co_return;
    auto reading = readPicture(*path);
    const PickedPicture picture = co_await reading;
    if (!self) co_return;
    if (!picture.error.isEmpty()) {
        qWarning().noquote() << "The picked file cannot be shown:" << *path << picture.error;
        co_return;
    }
    // Path, bytes and type are set together and only after a successful read, so a failed second
    // pick leaves the first one whole. The path is set before the avatar changes, which makes the
    // download callback ignore a stored picture that arrives late.
    pickedPath_ = path;
    pickedBytes_ = picture.bytes;
    pickedType_ = picture.type;
    picture_->clear();
    avatar_->showPicture(QPixmap::fromImage(picture.image));
}

QCoro::Task<std::optional<QString>> UserProfileScreen::uploadPicked(QString userId) {
    const QPointer<UserProfileScreen> self(this);
    // The name depends only on the user: id 42 gives avatar_42. A new picture therefore replaces
    // the old object, which is why upsert has to be on.
    const QString objectName = QStringLiteral("avatar_") + userId;
    norv::backend::FileOptions options;
    options.cacheControl = QStringLiteral("3600");
    options.upsert = true;
    options.contentType = pickedType_;
    try {
        const norv::backend::StorageBucketApi bucket =
            norv::backend::BackendClient::instance().storage().from(kAvatarBucket);
        auto uploading = bucket.upload(objectName, pickedBytes_, options);
        co_await uploading;
        // The URL stays the same over a new upload: the views showing it fetch it again.
        const QString url = bucket.getPublicUrl(objectName);
        // Nothing from here to the return touches the dialog, so the new picture is announced even
        // if the dialog closed during the upload.
        pictureChanged(url);
        co_return url;
    } catch (...) {
        const QString message = norv::describeError(std::current_exception());
        if (self)
            showSnackBar(self->messageTarget(),
                         QStringLiteral("이미지 업로드 중 오류가 발생했습니다: ") + message, true);
    }
    co_return std::nullopt;
}

QCoro::Task<void> UserProfileScreen::save() {
    const QPointer<UserProfileScreen> self(this);
    if (!currentUser_->user()) co_return;
    const QString userId = currentUser_->user()->id;
    // The held profile supplies the values to fall back on below; without a user or a loaded
    // profile, save does nothing.
    const std::optional<UserProfileModel> held = norv::container().read(usersProvider(userId)).valueOrNull();
    if (!held) co_return;
    // Blocks a second save while this one runs. Only the failure path turns the button on again,
    // since success closes the dialog.
    save_->setEnabled(false);

    std::optional<QString> uploaded;
    if (pickedPath_) {
        auto uploading = uploadPicked(userId);
        uploaded = co_await uploading;
        if (!self) co_return;
    }
    UserProfileUpdate update;
    // An emptied nickname keeps the held one, while an emptied personal name is written as empty.
    // With Ann held and both fields blank, the update carries Ann and an empty personal name.
    update.userName = nickname_->text().isEmpty() ? held->userName : nickname_->text();
    update.realName = realName_->text();
    update.phoneNumber = phoneNumber_;
    // A failed upload yields no URL, so the old one is kept and the other fields are still saved.
    update.avatarUrl = uploaded ? uploaded : held->avatarUrl;
    update.context = messageTarget();

    UserViewModel& viewModel = norv::container().notifier(usersProvider(userId));
    // Holds the view model across the waits below, even if closing the dialog removes its last
    // other user.
    const auto keepAlive = viewModel.shared_from_this();
    try {
        auto updating = viewModel.userProfileUpdate(update);
        co_await updating;
        auto refreshing = viewModel.refreshProfile();
        co_await refreshing;
        // The dialog closes only after both the write and the reload succeed. If either throws, it
        // stays open with the typed text, and pickedPath_ is still set, so another try uploads the
        // picture again.
        if (self) self->accept();
    } catch (...) {
        if (!self) co_return;
        save_->setEnabled(true);
        showSnackBar(messageTarget(), QStringLiteral("프로필 업데이트 중 오류가 발생했습니다."), true);
    }
}

}  // namespace app
