/*
 * Checks the screen that shows one space with its title, owner, category, visibility, members and
 * stored files, as the owner and as another member see it. Two plain tests cover file types and
 * label texts; the others open the screen on a space of bob's that has ann as a member, or on an
 * id without a row. Rows are written straight to the backend, the screen loads them on its own,
 * and the tests poll its page index before they read widgets. Opening a source ends in a launcher,
 * the note viewer or a snack bar message, and recorders in place of the launchers let a test read
 * the outcome.
 */
#include "app/features/command/views/spaces/space_card_screen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <tuple>

#include "app/common/services/url_launcher_service.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/space_edit_dialog.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "app/space_notes_bridge.h"
#include "platform/channels/method_channel.h"
#include "platform/system/channel_names.h"
#include "platform/system/opened_files.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {
namespace {

// An extension is matched whole and without regard to case. One that has no entry gets its own
// text in capitals as label and the generic glyph, so tar.gz gives TAR.GZ, and an empty one gives
// an empty label.
TEST(SpaceFileTypes, TheTableKeysOnTheLowerCasedExtensionOnly) {
    struct Case {
        const char* extension;
        const char* label;
        SpaceFileType::Glyph glyph;
    };
    using G = SpaceFileType::Glyph;
    const Case cases[] = {
        {"note", "Note", G::document},
        {"NOTE", "Note", G::document},
        {"pdf", "PDF", G::pdf},
        {"Pdf", "PDF", G::pdf},
        {"doc", "Word", G::document},
        {"docx", "Word", G::document},
        {"hwp", "HWP", G::image},
        {"hwpx", "HWP", G::image},
        {"xls", "Excel", G::table},
        {"xlsx", "Excel", G::table},
        {"ppt", "PowerPoint", G::slideshow},
        {"pptx", "PowerPoint", G::slideshow},
        {"txt", "Text", G::generic},
        {"md", "MD", G::generic},
        {"", "", G::generic},
        {"tar.gz", "TAR.GZ", G::generic},
    };
    for (const Case& c : cases) {
        const SpaceFileType type = spaceFileTypeOf(QString::fromUtf8(c.extension));
        EXPECT_EQ(type.label, QString::fromUtf8(c.label)) << c.extension;
        EXPECT_EQ(type.glyph, c.glyph) << c.extension;
    }
    EXPECT_TRUE(_isNoteFile("NoTe"));
    // One letter more than note is no longer a note, so a prefix match would not do.
    EXPECT_FALSE(_isNoteFile("notes"));
}

// The member count belongs to the members_only label and appears once there is a member: none
// gives no brackets, two give (2). An unknown visibility gives an empty text.
TEST(SpaceCardTexts, VisibilityChipsAndAvatarLetters) {
    SpaceModel space;
    space.visibility = "members_only";
    EXPECT_EQ(SpaceCardScreen::visibilityLabel(space), QStringLiteral("멤버만"));
    space.members = {"a", "b"};
    EXPECT_EQ(SpaceCardScreen::visibilityLabel(space), QStringLiteral("멤버만 (2)"));
    // The two members stay in the model from here on, so the next labels also show that public and
    // private leave the count out.
    space.visibility = "public";
    EXPECT_EQ(SpaceCardScreen::visibilityLabel(space), QStringLiteral("공개"));
    space.visibility = "private";
    EXPECT_EQ(SpaceCardScreen::visibilityLabel(space), QStringLiteral("비공개"));
    space.visibility = "odd";
    EXPECT_EQ(SpaceCardScreen::visibilityLabel(space), QString());
    // An empty name falls back to U; otherwise the first letter is taken in capitals.
    EXPECT_EQ(avatarInitial(QString()), QStringLiteral("U"));
    EXPECT_EQ(avatarInitial(QStringLiteral("ann")), QStringLiteral("A"));
    UserProfileModel profile;
    profile.hasAvatar = true;
    // hasAvatar is true here, so it is the literal text undefined that is refused as an address.
    // The last case is the reverse: a usable address does not count once hasAvatar is false.
    profile.avatarUrl = QStringLiteral("undefined");
    EXPECT_EQ(avatarPictureUrl(profile), std::nullopt);
    profile.avatarUrl = QStringLiteral("https://example.com/a.png");
    EXPECT_EQ(avatarPictureUrl(profile), QStringLiteral("https://example.com/a.png"));
    profile.hasAvatar = false;
    EXPECT_EQ(avatarPictureUrl(profile), std::nullopt);
}

// Tests run as bob, the owner, unless they sign ann in. The window is the parent of the screens,
// and it is shown so that isVisible can be true for their widgets.
class SpaceCardScreenTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        ASSERT_TRUE(cache.isValid());
        // Opened files are written below the user's cache folder, so the variable points to a
        // temporary one before a screen opens anything. The old value is kept for TearDown.
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        // The launcher plug-in's side of the channel: records the files it is asked to open.
        launcher.setMethodCallHandler([this](const norv::MethodCall& call, norv::MethodResult result) {
            if (call.method == QLatin1String("openFile"))
                openedFiles.append(call.arguments.toMap().value(QStringLiteral("path")).toString());
            result.success(true);
        });
        UrlLauncherService::setOpener([this](const QUrl& url) {
            openedLinks.append(url.toString());
            return true;
        });
        window.resize(1400, 900);
        window.show();
        signIn(QStringLiteral("bob@example.com"));
        bobSpace = addSpaceRow(bob, QStringLiteral("bob-space"), QStringLiteral("members_only"));
        wait(backend()
                 .from(QStringLiteral("spaces"))
                 .update(QJsonObject{{"category", "법률"}, {"description", "계약서 모음"}})
                 .eq(QStringLiteral("id"), bobSpace)
                 .execute());
        // ann becomes the one listed member, which is where the (1) on the chip and the 1 in the
        // dialog title come from.
        wait(backend()
                 .from(QStringLiteral("space_members"))
                 .insert(QJsonObject{{"space_id", bobSpace}, {"user_id", ann}, {"role", "member"}})
                 .execute());
    }
    void TearDown() override {
        // clear() empties the QPointer and deletes nothing; the screen belongs to the window.
        screen.clear();
        // The handler and the opener capture this, and a note viewer may capture a test's local
        // list. They are taken out here so that nothing calls into a test that has ended.
        launcher.setMethodCallHandler(nullptr);
        UrlLauncherService::setOpener({});
        setStoredNoteViewer({});
        // A variable that was unset comes back as an empty one, which the XDG rules treat as
        // unset.
        qputenv("XDG_CACHE_HOME", savedCache);
        TwoUsersTest::TearDown();
    }

    // A null bytes makes a row with no stored object behind it, while a pointer to an empty array
    // stores an object of zero bytes. The object's path uses the file id, so an odd file name
    // stays in the row and does not reach the storage path.
    void addFile(const QString& space, const QString& fileId, const QString& name, const QString& ext,
                 const QByteArray* bytes = nullptr, const QJsonObject& extra = {}) {
        QJsonObject row{{"file_id", fileId}, {"space_id", space}, {"file_name", name}, {"file_ext", ext}};
        // insert replaces the value of a key that is already there, so extra can override the base
        // columns as well as add new ones.
        for (auto it = extra.begin(); it != extra.end(); ++it) row.insert(it.key(), it.value());
        wait(backend().from(QStringLiteral("space_files")).insert(row).execute());
        if (bytes)
            wait(backend()
                     .storage()
                     .from(QStringLiteral("space_files"))
                     .upload(QStringLiteral("bob-space/") + fileId, *bytes));
    }

    // The window takes ownership as parent, so the returned pointer must not be deleted by a test.
    // Left out, notes is null, which keeps the edit button disabled.
    SpaceCardScreen* open(const QString& id, std::shared_ptr<SpaceNotesAccess> notes = nullptr) {
        screen = new SpaceCardScreen(id, &window, std::move(notes));
        screen->present();
        return screen;
    }
    // Page 3 holds the details and page 2 tells that the space is missing. The null check covers a
    // screen that is destroyed while it is waited for.
    bool shown(int page) {
        return waitUntil([&] { return screen && screen->pages()->currentIndex() == page; });
    }
    // In the inner stack page 3 is the file list and page 2 stands for no files. The row count is
    // awaited along with the page, because the files are loaded asynchronously.
    bool filesShown(int count) {
        return waitUntil(
            [&] { return screen->filePages()->currentIndex() == 3 && screen->files()->rowCount() == count; });
    }
    // Finds a file by its id, so that tests need not know the order the screen lists them in. An
    // unknown id gives -1.
    int rowOf(const QString& fileId) {
        for (int row = 0; row < screen->files()->rows().size(); ++row)
            if (screen->files()->rows()[row].file.fileId == fileId) return row;
        return -1;
    }
    QString snackText() {
        SnackBar* bar = SnackBar::current(screen->window());
        return bar ? bar->text() : QString();
    }
    // The files below the opened-files folder.
    QStringList writtenFiles() {
        QStringList out;
        QDir root(norv::openedFilesFolder());
        // Goes one level down, since an opened file lies in a folder of its own. Hidden files are
        // listed too, so a leftover whose name starts with a dot would show.
        for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& name : QDir(root.filePath(folder)).entryList(QDir::Files | QDir::Hidden))
                out.append(folder + u'/' + name);
        return out;
    }

    QTemporaryDir cache;
    QByteArray savedCache;
    norv::MethodChannel launcher{QString::fromLatin1(norv::channel_names::kUrlLauncher)};
    QStringList openedFiles;
    QStringList openedLinks;
    QWidget window;
    // Turns null when the screen is destroyed, which is how a test sees that the close button
    // worked.
    QPointer<SpaceCardScreen> screen;
    QString bobSpace;
};

TEST_P(SpaceCardScreenTest, AnotherUserSeesTheMetaRowTheMembersAndACloseButton) {
    signIn(QStringLiteral("ann@example.com"));
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    EXPECT_EQ(screen->title()->text(), QStringLiteral("bob-space"));
    EXPECT_FALSE(screen->editButton()->isVisible());
    EXPECT_TRUE(screen->closeButton()->isVisible());
    // The owner's profile may arrive later than the page, so the name is polled. The e-mail is
    // read straight after, as it comes with the same profile.
    EXPECT_TRUE(waitUntil([&] { return screen->ownerName()->text() == QStringLiteral("bob"); }));
    EXPECT_EQ(screen->ownerEmail()->text(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(screen->category()->text(), QStringLiteral("법률"));
    EXPECT_TRUE(screen->descriptionSection()->isVisible());
    EXPECT_EQ(screen->description()->text(), QStringLiteral("계약서 모음"));
    EXPECT_EQ(screen->visibilityChip()->text(), QStringLiteral("멤버만 (1)"));
    EXPECT_EQ(screen->visibilityChip()->toolTip(), QStringLiteral("멤버 목록을 보려면 클릭하세요"));
    // Tests the form and not the value, which depends on when the row was made; 2026-01-02 09:05
    // would match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"))
                    .match(screen->createdAt()->text())
                    .hasMatch());
    ASSERT_TRUE(waitUntil([&] { return screen->filePages()->currentIndex() == 2; }));

    screen->visibilityChip()->click();
    ASSERT_TRUE(screen->membersDialog());
    EXPECT_EQ(screen->membersDialog()->title()->text(), QStringLiteral("멤버 목록 (1명)"));
    SpaceMemberModel* members = screen->membersDialog()->model();
    ASSERT_EQ(members->rowCount(), 1);
    // The member's row is there at once, but the name is filled in when the profile has been read,
    // so the text is polled while the row count is not.
    EXPECT_TRUE(waitUntil([&] { return members->index(0).data().toString() == QStringLiteral("ann"); }));
    EXPECT_EQ(members->index(0).data(SpaceMemberModel::EmailRole).toString(),
              QStringLiteral("ann@example.com"));
    EXPECT_EQ(members->index(0).data(SpaceMemberModel::InitialRole).toString(), QStringLiteral("A"));
    screen->closeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !screen; }));
}

TEST_P(SpaceCardScreenTest, TheOwnerSeesTheEditButtonAndAPublicSpaceNeverCountsMembers) {
    // ann is still a member, so there would be a count to show, and a public space must leave it
    // out. The empty description hides its whole section.
    wait(backend()
             .from(QStringLiteral("spaces"))
             .update(QJsonObject{{"visibility", "public"}, {"description", ""}})
             .eq(QStringLiteral("id"), bobSpace)
             .execute());
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    EXPECT_TRUE(waitUntil([&] { return screen->visibilityChip()->text() == QStringLiteral("공개"); }));
    EXPECT_TRUE(screen->editButton()->isVisible());
    EXPECT_EQ(screen->editButton()->toolTip(), QStringLiteral("공간 수정"));
    EXPECT_FALSE(screen->closeButton()->isVisible());
    EXPECT_FALSE(screen->descriptionSection()->isVisible());
    EXPECT_FALSE(screen->visibilityChip()->isEnabled());
    // Called directly because a disabled button swallows clicks: the method itself has to refuse
    // for a public space.
    screen->openMembers();
    EXPECT_FALSE(screen->membersDialog());
    // A change of the row shows without any action.
    wait(backend()
             .from(QStringLiteral("spaces"))
             .update(QJsonObject{{"title", "renamed"}})
             .eq(QStringLiteral("id"), bobSpace)
             .execute());
    EXPECT_TRUE(waitUntil([&] { return screen->title()->text() == QStringLiteral("renamed"); }));
}

// A QLabel with its default format guesses from the content whether it is rich text and would draw
// such markup instead of showing it. The rows are changed as bob, and ann then looks at them.
TEST_P(SpaceCardScreenTest, AnotherUsersTitleDescriptionCategoryNameAndEmailShowAsPlainText) {
    const QString tag = QStringLiteral("<img src=\"/dev/zero\">");
    wait(backend()
             .from(QStringLiteral("spaces"))
             .update(QJsonObject{
                 {"title", tag + "제목"}, {"description", "<b>설명</b>"}, {"category", "<i>법률</i>"}})
             .eq(QStringLiteral("id"), bobSpace)
             .execute());
    wait(backend()
             .from(QStringLiteral("users"))
             .update(QJsonObject{{"user_name", tag + "bob"}, {"email", "<u>bob@example.com</u>"}})
             .eq(QStringLiteral("id"), bob)
             .execute());
    signIn(QStringLiteral("ann@example.com"));
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(waitUntil([&] { return screen->ownerName()->text() == tag + QStringLiteral("bob"); }));
    const QList<std::pair<QLabel*, QString>> labels = {
        {screen->title(), tag + QStringLiteral("제목")},
        {screen->description(), QStringLiteral("<b>설명</b>")},
        {screen->category(), QStringLiteral("<i>법률</i>")},
        {screen->ownerName(), tag + QStringLiteral("bob")},
        {screen->ownerEmail(), QStringLiteral("<u>bob@example.com</u>")},
    };
    for (const auto& [label, text] : labels) {
        EXPECT_EQ(label->text(), text);
        // text() returns the stored string whatever the format, so the comparison above would hold
        // for rich text too. The format is what proves that the tags show as characters.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    }
}

TEST_P(SpaceCardScreenTest, AMissingSpaceSaysSo) {
    // The id is well formed but belongs to no row, so it is the missing row that is tested and not
    // a malformed id.
    open(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    ASSERT_TRUE(shown(2));
}

// Opening downloads the object, writes it into a new folder and passes the path to the launcher
// channel, where the recorder keeps it. The copy on disk is then compared with the uploaded bytes.
TEST_P(SpaceCardScreenTest, AStoredFileOpensFromAFolderOfItsOwnWithoutAnExecBit) {
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
    addFile(bobSpace, "f-pdf", "보고서.pdf", "pdf", &pdf);
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(1));
    EXPECT_EQ(screen->files()->index(0).data(StoredSourceModel::SecondLineRole).toString(),
              QStringLiteral("PDF 파일"));
    wait(screen->openSource(rowOf("f-pdf")));
    ASSERT_EQ(openedFiles.size(), 1);
    const QFileInfo file(openedFiles.first());
    EXPECT_EQ(file.fileName(), QStringLiteral("보고서.pdf"));
    // The parent of the file's folder is openedFilesFolder itself, so the copy lies exactly one
    // folder below it.
    EXPECT_EQ(QFileInfo(file.path()).path(), norv::openedFilesFolder());
    // No execute bit for anyone, and no read bit for group and others: the copy is there for its
    // owner to read.
    EXPECT_EQ(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser), 0);
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), pdf);
    // A second open gets a folder of its own.
    wait(screen->openSource(rowOf("f-pdf")));
    ASSERT_EQ(openedFiles.size(), 2);
    EXPECT_NE(QFileInfo(openedFiles[0]).path(), QFileInfo(openedFiles[1]).path());
}

// The five files are refused for different reasons. The name of f-fake says pdf while its content
// starts with #!, so the extension alone cannot decide. A desktop entry names a command to start,
// and the html and svg files carry scripts.
TEST_P(SpaceCardScreenTest, AnotherUsersFileNameStaysInTheFolderAndAScriptIsNeverOpened) {
    const QByteArray script = "#!/bin/sh\nrm -rf \"$HOME\"\n";
    addFile(bobSpace, "f-sh", "../../x.sh", "sh", &script);
    const QByteArray disguised = "#!/bin/sh\necho hi\n";
    addFile(bobSpace, "f-fake", "report.pdf", "pdf", &disguised);
    const QByteArray launcherFile = "[Desktop Entry]\nType=Application\nExec=xterm\n";
    addFile(bobSpace, "f-desktop", "app.desktop", "desktop", &launcherFile);
    // Pages and pictures with scripts would run in a browser with a local page's reach.
    const QByteArray page = "<html><script>fetch('file:///etc/passwd')</script></html>\n";
    addFile(bobSpace, "f-html", "page.html", "html", &page);
    const QByteArray picture = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>\n";
    addFile(bobSpace, "f-svg", "picture.svg", "svg", &picture);
    signIn(QStringLiteral("ann@example.com"));
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(5));
    // sh has no entry in the type table, so the label is the extension in capitals.
    EXPECT_EQ(screen->files()->index(rowOf("f-sh")).data(StoredSourceModel::SecondLineRole).toString(),
              QStringLiteral("SH 파일"));
    for (const char* id : {"f-sh", "f-fake", "f-desktop", "f-html", "f-svg"}) {
        wait(screen->openSource(rowOf(id)));
        EXPECT_EQ(snackText(), QString::fromUtf8(kRunnableFileRefused)) << id;
    }
    EXPECT_TRUE(openedFiles.isEmpty());
    // Nothing was left anywhere, least of all two folders up.
    EXPECT_TRUE(writtenFiles().isEmpty()) << writtenFiles().join(u',').toStdString();
    // Seen from a folder made for one open, the first .. leads to openedFilesFolder and the second
    // to its parent. That is where ../../x.sh would land if the name were used as it stands.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(norv::openedFilesFolder()).path() + QStringLiteral("/x.sh")));
    EXPECT_FALSE(QFileInfo::exists(cache.filePath(QStringLiteral("x.sh"))));
}

// An object of zero bytes and a row without an object lead to the same message, and neither
// reaches the launcher or leaves a file behind.
TEST_P(SpaceCardScreenTest, AnEmptyOrMissingDownloadSaysItCannotBeDownloaded) {
    const QByteArray empty;
    addFile(bobSpace, "f-empty", "empty.txt", "txt", &empty);
    addFile(bobSpace, "f-gone", "gone.docx", "docx");
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(2));
    for (const char* id : {"f-empty", "f-gone"}) {
        wait(screen->openSource(rowOf(id)));
        EXPECT_EQ(snackText(), QStringLiteral("파일을 다운로드할 수 없습니다.")) << id;
    }
    EXPECT_TRUE(openedFiles.isEmpty());
    EXPECT_TRUE(writtenFiles().isEmpty());
}

// A middle dot joins the usual second line and the failure note. v-bad has an author and gives by
// 채널 · 처리 실패; v-bare has none, so the note stands alone without a dot. The url makes both of them
// videos, although their extension is txt.
TEST_P(SpaceCardScreenTest, SourcesWhoseStoringFailedSaySoInTheirSecondLine) {
    addFile(bobSpace, "f-ok", "ok.txt", "txt", nullptr, {{"status", "processed"}});
    addFile(bobSpace, "f-bad", "bad.txt", "txt", nullptr, {{"status", "error"}});
    addFile(bobSpace, "v-bad", "talk", "txt", nullptr,
            {{"status", "error"}, {"url", "https://youtu.be/abcdefghijk"}, {"author", "채널"}});
    addFile(bobSpace, "v-bare", "clip", "txt", nullptr,
            {{"status", "error"}, {"url", "https://youtu.be/bbbbbbbbbbb"}});
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(4));
    const QList<std::tuple<const char*, QString, bool>> cases = {
        {"f-ok", QStringLiteral("Text 파일"), false},
        {"f-bad", QStringLiteral("Text 파일 · 처리 실패"), true},
        {"v-bad", QStringLiteral("by 채널 · 처리 실패"), true},
        {"v-bare", QStringLiteral("처리 실패"), true},
    };
    for (const auto& [id, line, failed] : cases) {
        const QModelIndex row = screen->files()->index(rowOf(QString::fromUtf8(id)));
        EXPECT_EQ(row.data(StoredSourceModel::SecondLineRole).toString(), line) << id;
        EXPECT_EQ(row.data(StoredSourceModel::FailedRole).toBool(), failed) << id;
    }
}

// The upper-case extension must still lead to the note viewer. No object is stored for the note,
// so a download would have nothing to fetch.
TEST_P(SpaceCardScreenTest, AStoredNoteOpensInTheNoteViewerAndDownloadsNothing) {
    QStringList viewed;
    // The co_return makes this lambda a coroutine that ends at once. It captures the local list by
    // reference, so the viewer must not be called after the test body; TearDown removes it.
    setStoredNoteViewer([&](QWidget*, QString fileId, QString fileName) -> QCoro::Task<void> {
        viewed.append(fileId + u'|' + fileName);
        co_return;
    });
    addFile(bobSpace, "note-1", "회의록", "NOTE");
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(1));
    EXPECT_EQ(screen->files()->index(0).data(StoredSourceModel::SecondLineRole).toString(),
              QStringLiteral("Note 파일"));
    wait(screen->openSource(0));
    EXPECT_EQ(viewed, QStringList{QStringLiteral("note-1|회의록")});
    EXPECT_TRUE(openedFiles.isEmpty());
}

// A source with a url is opened by its address and not downloaded. v1 shows its title, while v2
// has none and falls back to its file name, bad. The javascript address is refused with a message
// that quotes it, and the list of opened links stays at one.
TEST_P(SpaceCardScreenTest, VideosOpenOnlyAsWebLinksThroughTheLauncher) {
    addFile(bobSpace, "v1", "talk", "", nullptr,
            {{"url", "https://www.youtube.com/watch?v=abcdefghijk"},
             {"title", "발표"},
             {"author", "채널"},
             {"created_at", "2026-01-02T00:00:00Z"}});
    addFile(bobSpace, "v2", "bad", "", nullptr,
            {{"url", "javascript:alert(1)"}, {"created_at", "2026-01-01T00:00:00Z"}});
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(filesShown(2));
    const QModelIndex talk = screen->files()->index(rowOf("v1"));
    EXPECT_EQ(talk.data().toString(), QStringLiteral("발표"));
    EXPECT_EQ(talk.data(StoredSourceModel::SecondLineRole).toString(), QStringLiteral("by 채널"));
    EXPECT_EQ(screen->files()->index(rowOf("v2")).data().toString(), QStringLiteral("bad"));
    wait(screen->openSource(rowOf("v1")));
    EXPECT_EQ(openedLinks, QStringList{QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk")});
    wait(screen->openSource(rowOf("v2")));
    EXPECT_EQ(snackText(), QStringLiteral("URL을 열 수 없습니다: javascript:alert(1)"));
    EXPECT_EQ(openedLinks.size(), 1);
    EXPECT_TRUE(openedFiles.isEmpty());
}

// The file is added behind the screen's back once the empty list is shown, so the screen can learn
// of it just by reading again. An empty result or false must not cause that; true must.
TEST_P(SpaceCardScreenTest, OnlyASavedEditReadsTheSpaceAndItsFilesAgain) {
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(waitUntil([&] { return screen->filePages()->currentIndex() == 2; }));
    addFile(bobSpace, "late", "late.pdf", "pdf");
    wait(screen->afterEdit(std::nullopt));
    wait(screen->afterEdit(false));
    // Lets queued events run first, so that a reload started by the two calls above would have a
    // chance to show.
    flushEvents();
    EXPECT_EQ(screen->files()->rowCount(), 0);
    wait(screen->afterEdit(true));
    ASSERT_TRUE(filesShown(1));
}

TEST_P(SpaceCardScreenTest, TheOwnersEditButtonOpensTheEditDialogOfTheSpaceShown) {
    // The notes access is passed because the edit button is enabled just when the screen has one.
    open(bobSpace, makeSpaceNotesAccess());
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(screen->editButton()->isVisible());
    ASSERT_TRUE(screen->editButton()->isEnabled());
    screen->editButton()->click();
    QPointer<SpaceEditDialog> dialog;
    // The dialog is looked up as a child of the screen, and the QPointer then tells when it has
    // been destroyed after the reject.
    ASSERT_TRUE(waitUntil([&] {
        dialog = screen->findChild<SpaceEditDialog*>();
        return dialog && dialog->isVisible();
    }));
    // Closed without a save: the details stay as they are and the dialog is gone.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(screen->pages()->currentIndex(), 3);
}

// bob owns the space, so it is the null notes access and not his role that disables the button.
TEST_P(SpaceCardScreenTest, WithoutNoteAccessTheEditButtonStaysDisabled) {
    open(bobSpace);
    ASSERT_TRUE(shown(3));
    EXPECT_FALSE(screen->editButton()->isEnabled());
}

// Without this line the TEST_P bodies above would not run. The two plain tests at the top need no
// backend and do not depend on it.
INSTANTIATE_TEST_SUITE_P(Embedded, SpaceCardScreenTest, ::testing::Values(BackendKind::Embedded),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
