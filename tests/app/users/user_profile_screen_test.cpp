/*
 * Drives the profile editing dialog through its real widgets and checks what ends up in the user's
 * stored row, in avatar storage and on screen. The fixture creates two accounts, leaves ann signed
 * in, and answers the file picker's channel itself, so a test picks a photo by setting `answer`
 * before it clicks. Tests open the dialog over a shared host window, edit or click, and wait for
 * it to delete itself before they read the row, because saving is asynchronous. The later ones
 * follow a picked picture from upload to its display in the dialog and in two other widgets.
 */
#include "app/features/users/views/user_profile_screen.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/common/navigation/bottom_user_avatar.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/settings/views/profile_card.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

class UserProfileScreenTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Unequal sides let the later size checks notice a picture that was cropped, scaled or
        // turned on its way through upload and download.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(0x20, 0x80, 0xC0));
        pngPath = dir.filePath(QStringLiteral("face.png"));
        ASSERT_TRUE(image.save(pngPath));
        // Answers the photo picker like a user choosing `answer` (none: cancelling).
        fileChannel.setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
            // Recorded before the answer goes out, so a test that sees the effect of an answer
            // also finds the call in `calls`.
            calls.append(call);
            if (answer)
                result.success(*answer);
            else
                result.success();
        });
        // The dialog takes its size from this window, so a change here also changes the 300 by 640
        // expected in ShowsTheHeldProfile.
        host.resize(1000, 800);
        host.show();
        // The order matters: the account added last stays signed in, so the dialog shows ann's
        // profile. A test that wants bob's has to sign him in itself.
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"),
                      personal(QStringLiteral("bob"), std::nullopt));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"),
                      personal(QStringLiteral("ann"), QStringLiteral("010-1234-5678")));
    }

    void TearDown() override {
        // The handler captures `this`, so it is removed while the fixture still exists; a later
        // call on the channel would otherwise reach a destroyed object.
        fileChannel.setMethodCallHandler(nullptr);
        AppFixture::TearDown();
    }

    // The personal fields of a profile row, without a photo.
    static QJsonObject personal(const QString& userName, const std::optional<QString>& phone) {
        // For "ann" this gives the real name "Real ann". Without a phone the key is left out
        // altogether, which is the starting point of the test about the missing phone number.
        QJsonObject row;
        row.insert(QStringLiteral("real_name"), QStringLiteral("Real ") + userName);
        if (phone) row.insert(QStringLiteral("phone_number"), *phone);
        row.insert(QStringLiteral("avatar_url"), QStringLiteral("undefined"));
        row.insert(QStringLiteral("has_avatar"), false);
        return row;
    }

    // Opens the screen over the host window and waits for the edit dialog.
    QPointer<UserProfileScreen> openScreen() {
        // The screen deletes itself on closing, so it is held by a QPointer, which then turns null
        // where a plain pointer would dangle. A timeout is recorded with EXPECT because gtest's
        // fatal ASSERT macros need a function that returns void; callers check the pointer
        // themselves.
        QPointer<UserProfileScreen> screen = new UserProfileScreen(&host);
        screen->open();
        EXPECT_TRUE(waitUntil([&] { return editor(screen) && editor(screen)->isVisible(); }));
        return screen;
    }

    // The editor exists even while the loading indicator is shown in its place, so finding it does
    // not mean that the profile has loaded; openScreen() also asks whether it is visible.
    static QWidget* editor(UserProfileScreen* screen) {
        return screen ? screen->findChild<QWidget*>(QStringLiteral("profileEditor")) : nullptr;
    }
    // Looks up by type and object name together, so a widget of the right name but another class
    // counts as missing. The failure is recorded with the name before null is returned.
    template <typename W>
    static W* child(UserProfileScreen* screen, const char* name) {
        W* found = screen->findChild<W*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Buttons are matched by their exact visible text, so rewording a label in the dialog breaks
    // the tests that click it.
    static QPushButton* button(UserProfileScreen* screen, const QString& text) {
        for (QPushButton* candidate : screen->findChildren<QPushButton*>())
            if (candidate->text() == text) return candidate;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // Waits for the screen object to be destroyed, not just hidden. The tests read the stored row
    // only after this, when the save has run its course.
    static bool closes(const QPointer<UserProfileScreen>& screen) {
        return waitUntil([&] { return screen.isNull(); });
    }
    // The bar is looked up on the host window and not on the dialog, so its text can still be read
    // after the dialog is gone. With no bar the result is an empty QString.
    QString barText() {
        SnackBar* bar = SnackBar::current(&host);
        return bar ? bar->text() : QString();
    }

    QWidget host;
    QString pngPath;
    norv::MethodChannel fileChannel{QString::fromLatin1(norv::channel_names::kFileSelector)};
    QList<norv::MethodCall> calls;
    // Read when the picker is called, so it must be set before the click. It keeps its value for
    // later picks until a test changes it.
    std::optional<QString> answer;
    QString ann, bob;
};

TEST_F(UserProfileScreenTest, ShowsTheHeldProfile) {
    const QPointer<UserProfileScreen> screen = openScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->size(), QSize(300, 640));  // 30 % and 80 % of the window
    EXPECT_EQ(child<QLabel>(screen, "dialogTitle")->text(), QStringLiteral("프로필 편집"));
    QLineEdit* email = child<QLineEdit>(screen, "emailField");
    EXPECT_FALSE(email->isEnabled());
    EXPECT_TRUE(email->isReadOnly());
    // The address is shown as the placeholder of a disabled field, so it is looked for there and
    // not in text().
    EXPECT_EQ(email->placeholderText(), QStringLiteral("ann@example.com"));
    QLineEdit* nickname = child<QLineEdit>(screen, "nicknameField");
    EXPECT_EQ(nickname->text(), QStringLiteral("ann"));
    EXPECT_EQ(nickname->placeholderText(), QStringLiteral("닉네임을 입력하세요"));
    QLineEdit* realName = child<QLineEdit>(screen, "realNameField");
    EXPECT_EQ(realName->text(), QStringLiteral("Real ann"));
    EXPECT_EQ(realName->placeholderText(), QStringLiteral("실제 이름을 적으세요"));
    QStringList labels;
    for (QLabel* label : screen->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("닉네임")));
    EXPECT_TRUE(labels.contains(QStringLiteral("이름")));
    // A profile made at sign-up has no picture: the circle shows the text.
    AvatarCircle* avatar = child<AvatarCircle>(screen, "profileAvatar");
    EXPECT_EQ(avatar->radius(), 80);
    EXPECT_FALSE(avatar->hasPicture());
    EXPECT_EQ(avatar->text(), QStringLiteral("User Name"));
    EXPECT_NE(button(screen, QStringLiteral("취소")), nullptr);
    EXPECT_NE(button(screen, QStringLiteral("저장")), nullptr);

    // Cancelling has to end the screen without a write, so the row is read once the screen is gone
    // and must still hold the old nickname.
    QTest::mouseClick(button(screen, QStringLiteral("취소")), Qt::LeftButton);
    EXPECT_TRUE(closes(screen));
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("user_name")), QJsonValue(QStringLiteral("ann")));
}

TEST_F(UserProfileScreenTest, ShowsTheIndicatorWithoutASignedInUser) {
    wait(auth().signOut());
    // openScreen() would time out here: it waits for a visible editor, and with nobody signed in
    // the editor stays hidden.
    QPointer<UserProfileScreen> screen = new UserProfileScreen(&host);
    screen->open();
    auto* indicator = screen->findChild<CustomLoadingIndicator*>(QStringLiteral("profileLoading"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
    EXPECT_EQ(indicator->size(), 24);
    EXPECT_FALSE(editor(screen)->isVisible());
    // No button ends this screen, so the test deletes it while the host window still exists.
    delete screen.data();
}

TEST_F(UserProfileScreenTest, SaveWritesTheFieldsByTheRules) {
    struct Case {
        const char* name;
        QString nickname;
        QString realName;
        QString storedName;
        QString bar;
    };
    // The cases build on each other, because all three save into ann's one row. The second expects
    // "annie" only because the first stored it, and the third must leave the name as the second
    // left it; reordering them changes the expected values.
    const Case cases[] = {
        {"new names", QStringLiteral("annie"), QStringLiteral("앤 리"), QStringLiteral("annie"),
         QStringLiteral("프로필 업로드에 성공했습니다")},
        {"an empty nickname keeps the stored one, an empty name is stored", QString(), QString(),
         QStringLiteral("annie"), QStringLiteral("프로필 업로드에 성공했습니다")},
        {"a taken nickname fails the write", QStringLiteral("bob"), QStringLiteral("ignored"),
         QStringLiteral("annie"),
         QStringLiteral("프로필 업로드에 실패했습니다. 중복된 닉네임은 허용되지 않습니다")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the dialog opens, to have the real name that a refused save must leave in
        // place.
        const QJsonObject before = storedUserRow(ann);
        const QPointer<UserProfileScreen> screen = openScreen();
        ASSERT_TRUE(screen);
        child<QLineEdit>(screen, "nicknameField")->setText(c.nickname);
        child<QLineEdit>(screen, "realNameField")->setText(c.realName);
        QTest::mouseClick(button(screen, QStringLiteral("저장")), Qt::LeftButton);
        // A failed write closes the dialog as well, after the reload.
        ASSERT_TRUE(closes(screen));
        EXPECT_EQ(barText(), c.bar);
        const QJsonObject row = storedUserRow(ann);
        EXPECT_EQ(row.value(QStringLiteral("user_name")), QJsonValue(c.storedName));
        // A save was refused when a nickname was typed but another one is stored. "annie" over
        // "annie" is no failure; an empty nickname with "annie" stored is none either, as empty
        // means keep; "bob" with "annie" stored is one. The real name must then equal the earlier
        // value, which shows that a refused nickname holds back the whole write and not just its
        // own column.
        const bool failed = c.storedName != c.nickname && !c.nickname.isEmpty();
        EXPECT_EQ(row.value(QStringLiteral("real_name")),
                  failed ? before.value(QStringLiteral("real_name")) : QJsonValue(c.realName));
        // The phone number goes back unchanged; the stored "undefined" avatar means no avatar.
        EXPECT_EQ(row.value(QStringLiteral("phone_number")), QJsonValue(QStringLiteral("010-1234-5678")));
        EXPECT_EQ(row.value(QStringLiteral("avatar_url")), QJsonValue(QStringLiteral("undefined")));
        EXPECT_EQ(row.value(QStringLiteral("has_avatar")), QJsonValue(false));
        // The view model was reloaded with what is stored.
        EXPECT_EQ(norv::container().read(usersProvider(ann)).value().userName, c.storedName);
    }
}

TEST_F(UserProfileScreenTest, AProfileWithoutAPhoneNumberGetsTheEmptyText) {
    // bob's row was created without a phone number, unlike ann's, so this test switches to his
    // account before the dialog opens.
    wait(auth().signInWithPassword(QStringLiteral("bob@example.com"), kPassword));
    const QPointer<UserProfileScreen> screen = openScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(child<QLineEdit>(screen, "nicknameField")->text(), QStringLiteral("bob"));
    QTest::mouseClick(button(screen, QStringLiteral("저장")), Qt::LeftButton);
    ASSERT_TRUE(closes(screen));
    // A JSON string is expected here. A key still missing from the row would read as an undefined
    // value, which does not compare equal to it.
    EXPECT_EQ(storedUserRow(bob).value(QStringLiteral("phone_number")), QJsonValue(QString()));
}

TEST_F(UserProfileScreenTest, APickedPictureIsUploadedAndBecomesTheAvatar) {
    const QPointer<UserProfileScreen> screen = openScreen();
    ASSERT_TRUE(screen);
    AvatarCircle* avatar = child<AvatarCircle>(screen, "profileAvatar");
    QToolButton* add = child<QToolButton>(screen, "addPhotoButton");

    // A cancelled pick changes nothing.
    answer.reset();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }));
    ASSERT_TRUE(flushEvents());  // the empty answer, queued when the picker answered, has been handled
    EXPECT_FALSE(avatar->hasPicture());
    EXPECT_FALSE(screen->pickedImagePath().has_value());
    const QVariantList groups =
        calls.first().arguments.toMap().value(QStringLiteral("acceptedTypeGroups")).toList();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_TRUE(groups.first()
                    .toMap()
                    .value(QStringLiteral("extensions"))
                    .toStringList()
                    .contains(QStringLiteral("png")));
    EXPECT_EQ(calls.first().method, QStringLiteral("openFile"));

    // From here on the picker returns the file written in SetUp(). The pick alone may only change
    // the dialog: the row keeps its old avatar_url until the save.
    answer = pngPath;
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return avatar->hasPicture(); }));
    EXPECT_EQ(avatar->picture().size(), QSize(64, 48));
    EXPECT_EQ(screen->pickedImagePath(), pngPath);
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("avatar_url")),
              QJsonValue(QStringLiteral("undefined")));

    QTest::mouseClick(button(screen, QStringLiteral("저장")), Qt::LeftButton);
    ASSERT_TRUE(closes(screen));
    // The object name is built from the user id alone, so each user has one avatar object and a
    // new upload takes the place of the last.
    const QString objectName = QStringLiteral("avatar_") + ann;
    const QString publicUrl = backend().storage().from(QStringLiteral("avatars")).getPublicUrl(objectName);
    const QJsonObject row = storedUserRow(ann);
    EXPECT_EQ(row.value(QStringLiteral("avatar_url")), QJsonValue(publicUrl));
    EXPECT_EQ(row.value(QStringLiteral("has_avatar")), QJsonValue(true));
    // Downloads the object and decodes it, which proves that the image itself arrived and not
    // merely that the row names a URL.
    const QByteArray uploaded =
        wait(backend().storage().from(QStringLiteral("avatars")).download(objectName));
    QImage stored;
    ASSERT_TRUE(stored.loadFromData(uploaded));
    EXPECT_EQ(stored.size(), QSize(64, 48));

    // Opened again, the dialog loads the stored picture from its public URL.
    const QPointer<UserProfileScreen> again = openScreen();
    ASSERT_TRUE(again);
    AvatarCircle* shown = child<AvatarCircle>(again, "profileAvatar");
    ASSERT_TRUE(waitUntil([&] { return shown->hasPicture(); }));
    EXPECT_EQ(shown->picture().size(), QSize(64, 48));
    EXPECT_EQ(shown->text(), QString());

    // Saving without a new pick writes the stored URL back and keeps has_avatar.
    QTest::mouseClick(button(again, QStringLiteral("저장")), Qt::LeftButton);
    // This save has no picked file, so it would be easy to write the row as if there were no
    // avatar; both avatar columns must survive it.
    ASSERT_TRUE(closes(again));
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("avatar_url")), QJsonValue(publicUrl));
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("has_avatar")), QJsonValue(true));
}

// The stored type has to follow from the file's content. Each case gives the file a suffix that
// does not match its bytes, so a type taken from the name would be wrong: "face.jpg" holds PNG
// data and must be stored as image/png.
TEST_F(UserProfileScreenTest, APickedPictureIsStoredAsWhatItsBytesAreWhateverItsNameSays) {
    const struct {
        const char* name;
        const char* format;
        QString type;
    } cases[] = {
        {"face.jpg", "PNG", QStringLiteral("image/png")},
        {"face.png", "JPEG", QStringLiteral("image/jpeg")},
        {"face.gif", "BMP", QStringLiteral("image/bmp")},
        {"face.html", "PNG", QStringLiteral("image/png")},
    };
    const QString objectName = QStringLiteral("avatar_") + ann;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0xA0, 0x60));
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // The explicit format overrides the one Qt would derive from the suffix; without it the
        // bytes would agree with the name and the cases would prove nothing.
        ASSERT_TRUE(image.save(path, c.format));
        const QPointer<UserProfileScreen> screen = openScreen();
        ASSERT_TRUE(screen);
        answer = path;
        QTest::mouseClick(child<QToolButton>(screen, "addPhotoButton"), Qt::LeftButton);
        // Waits for the path and not for hasPicture(), because from the second round on the avatar
        // can already show the picture stored by the round before.
        ASSERT_TRUE(waitUntil([&] { return screen->pickedImagePath() == path; }));
        QTest::mouseClick(button(screen, QStringLiteral("저장")), Qt::LeftButton);
        ASSERT_TRUE(closes(screen));
        const QList<norv::backend::FileObject> objects =
            wait(backend().storage().from(QStringLiteral("avatars")).list());
        // Every round uploads to the same object name, so the type found here is that of the
        // latest upload.
        const auto stored =
            std::find_if(objects.begin(), objects.end(),
                         [&](const norv::backend::FileObject& o) { return o.name == objectName; });
        ASSERT_NE(stored, objects.end());
        EXPECT_EQ(stored->metadata.value(QStringLiteral("mimetype")).toString(), c.type);
    }
}

// The colour in the middle of what a widget shows.
QColor shownColour(QWidget* widget) {
    const QImage shown = widget->grab().toImage();
    return shown.pixelColor(shown.rect().center());
}

// Both uploads share one public URL, so a display that reuses a picture by its URL would go on
// showing the first colour. The colours are plain and far apart, which makes the centre pixel
// enough to tell them apart.
TEST_F(UserProfileScreenTest, ANewPictureUploadedOverTheSameUrlReplacesTheOldOneOnScreen) {
    auto* rail = new BottomUserAvatar(nullptr, &host);
    auto* card = new ProfileCard(&host);
    AvatarCircle* railCircle = rail->findChild<AvatarCircle*>();
    ASSERT_NE(railCircle, nullptr);
    // Picks a picture of one colour in the dialog and saves it; the settings card is handed the saved
    // profile, as the settings screen is whenever the profile changes.
    const auto saveAvatar = [&](const QColor& colour) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        // The file is named after its colour: QColor(0x20, 0x80, 0xC0) has the name "#2080c0", and
        // dropping the "#" gives "2080c0.png". The two saves thus use different files.
        const QString path = dir.filePath(colour.name().mid(1) + QStringLiteral(".png"));
        ASSERT_TRUE(image.save(path));
        answer = path;
        const QPointer<UserProfileScreen> screen = openScreen();
        ASSERT_TRUE(screen);
        QTest::mouseClick(child<QToolButton>(screen, "addPhotoButton"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return screen->pickedImagePath() == path; }));
        QTest::mouseClick(button(screen, QStringLiteral("저장")), Qt::LeftButton);
        ASSERT_TRUE(closes(screen));
        // Only the card is handed the new profile. The rail's avatar gets nothing from the test
        // and has to pick up the change through the app's own state.
        card->showProfile(UserProfileModel::fromJson(storedUserRow(ann)));
    };

    const QColor first(0x20, 0x80, 0xC0), second(0xD0, 0x30, 0x20);
    saveAvatar(first);
    const QJsonValue url = storedUserRow(ann).value(QStringLiteral("avatar_url"));
    EXPECT_TRUE(waitUntil([&] { return railCircle->hasPicture() && shownColour(railCircle) == first; }));
    EXPECT_TRUE(
        waitUntil([&] { return card->avatar()->hasPicture() && shownColour(card->avatar()) == first; }));

    saveAvatar(second);
    EXPECT_EQ(storedUserRow(ann).value(QStringLiteral("avatar_url")), url);  // no cache-buster in the row
    // Both circles already have a picture by now, so hasPicture() would be true at once; only the
    // changed colour shows that the new one has arrived.
    EXPECT_TRUE(waitUntil([&] { return shownColour(railCircle) == second; }));
    EXPECT_TRUE(waitUntil([&] { return shownColour(card->avatar()) == second; }));
    // Opened again, the dialog shows the new picture too.
    const QPointer<UserProfileScreen> again = openScreen();
    ASSERT_TRUE(again);
    AvatarCircle* shown = child<AvatarCircle>(again, "profileAvatar");
    EXPECT_TRUE(waitUntil([&] { return shown->hasPicture() && shownColour(shown) == second; }));
}

}  // namespace
}  // namespace app::test
