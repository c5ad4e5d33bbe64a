/*
 * Exercises the dialogs for adding and editing board posts, the resizable picture view in their
 * editor, and the screens that open them. Most tests follow one path: open a dialog over a shared
 * window, fill its widgets, insert pictures by synthetic drops or a faked file picker, press save
 * and wait for the dialog's finish signal. The outcome is then judged by reading the posts table
 * and the picture bucket back, not by the dialog's own state. A refused save leaves its message on
 * the dialog, while a successful one closes the dialog and leaves its message on the window
 * behind.
 */
#include "app/features/board/views/board_editor_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "app/common/anonymous/view_models/anonymous_notifier.h"
#include "app/common/widgets/floating_action_button.h"
#include "app/common/widgets/resizable_quill_image.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/board/services/board_images.h"
#include "app/features/board/views/board_detail_screen.h"
#include "app/features/board/views/boarding_screen.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/channels/method_channel.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/channel_names.h"
#include "tests/app/board/board_test_support.h"
#include "tests/support/console_capture.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

norv::backend::StorageBucketApi boardImages() {
    return norv::backend::BackendClient::instance().storage().from(QString::fromLatin1(kBoardImagesBucket));
}

// Lists picture sources in document order. A text insert is a JSON string, so toObject() turns it
// into an empty object and the missing "image" is skipped: "ab" followed by an image "p" gives
// just ["p"].
QStringList pictureSources(const QJsonArray& content) {
    QStringList sources;
    for (const QJsonValue& op : content) {
        const QJsonValue image = op.toObject().value(QStringLiteral("insert")).toObject().value("image");
        if (image.isString()) sources.append(image.toString());
    }
    return sources;
}

// Blocks until the query answers, so callers compare against what was really written.
QList<QJsonObject> storedPosts() {
    const QJsonArray rows = wait(norv::backend::BackendClient::instance()
                                     .from(QStringLiteral("boards"))
                                     .select(QStringLiteral("*"))
                                     .order(QStringLiteral("created_at"))
                                     .execute())
                                .toArray();
    QList<QJsonObject> posts;
    for (const QJsonValue& row : rows) posts.append(row.toObject());
    return posts;
}

// Messages belong to one window, so the caller must ask the right one: the dialog while it is
// open, the window behind after it closes. With no bar showing the result is a null string, which
// makes a comparison fail instead of crashing.
QString shownMessage(QWidget* window) {
    SnackBar* bar = SnackBar::current(window);
    return bar ? bar->text() : QString();
}

// Sends a drop of `paths` to the editor's text area, as the desktop does.
void dropFiles(rt::RichTextEditor* editor, const QStringList& paths) {
    // Both events only point at this object. It may live on the stack because sendEvent returns
    // after the handlers have run.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // A scroll area takes its mouse and drop events on the viewport, so events sent to the editor
    // itself would not go the way a real drop does.
    QWidget* viewport = editor->findChild<QAbstractScrollArea*>()->viewport();
    // The enter event comes first, since a widget decides there whether it takes the drag at all.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
}

// Plays a whole drag: press in the middle of the handle, one move by the full distance, release at
// the same spot. Local and global positions shift by the same amount, so the view sees one
// distance whichever it reads.
void dragHandle(ResizableQuillImage& view, QPointF by) {
    const QPointF start = QPointF(view.handleRect().center());
    const QPointF global = view.mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, start, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &press);
    // A move changes no button but still reports the left one as held. The release below is the
    // reverse: left is the button that changed and none stays down.
    QMouseEvent move(QEvent::MouseMove, start + by, global + by, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, start + by, global + by, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &release);
}

// Adds a real top-level window to the board fixture, as parent of the dialogs, and helpers that
// write files into the fixture's directory.
class BoardEditorDialogsTest : public BoardViewFixture {
protected:
    void SetUp() override {
        BoardViewFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        window->show();
    }

    void TearDown() override {
        // The window goes first, taking along dialogs that are still open as its children, while
        // the base fixture's state still exists.
        window.reset();
        BoardViewFixture::TearDown();
    }

    // The bytes are PNG whatever extension the name carries, so "first.JPG" holds a PNG. The 120
    // by 80 size differs from the 300 by 200 at which views start, so a view that took its size
    // from the picture would be noticed.
    QString writePicture(const QString& name) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // Closed by its destructor on return, so the bytes are on disk before a caller uses the
        // path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Opens the add dialog as the board page does, under the given anonymous state.
    BoardAddDialog* openAdd(bool anonymous = false, std::optional<QString> name = std::nullopt) {
        auto* dialog = new BoardAddDialog(anonymous, std::move(name), boardTabs(), window.get());
        // The dialog deletes itself once closed, so the returned pointer must not be used after a
        // successful save. Tests that look later hold a QPointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Unlike exec(), open() returns at once, which lets the test go on driving the dialog.
        dialog->open();
        return dialog;
    }

    // Presses the save button and waits until the save ends; answers whether it wrote the post.
    static bool pressSave(BoardEditorDialog* dialog) {
        bool ended = false;
        bool written = false;
        // Connected before the click, because a save refused at once could end before click()
        // returns.
        const QMetaObject::Connection done =
            QObject::connect(dialog, &BoardEditorDialog::saveFinished, [&](bool ok) {
                ended = true;
                written = ok;
            });
        dialog->saveButton()->click();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        // The handler refers to locals of this function, so it must be gone before they are. A
        // later save of the same dialog would otherwise write into a dead stack frame.
        QObject::disconnect(done);
        return written;
    }

    // `gallery` is an index into the dialog's choice, not into boardTabs(). The choice starts at
    // the third tab, so 0 stands for boardTabs()[2] and 3 for boardTabs()[5].
    static void fill(BoardEditorDialog* dialog, const QString& title, int gallery) {
        dialog->titleField()->setText(title);
        dialog->galleryChoice()->setCurrentIndex(gallery);
    }

    // Parent of the dialogs and the place where messages of successful saves appear.
    std::unique_ptr<QWidget> window;
};

TEST_F(BoardEditorDialogsTest, AnIncompletePostIsRefusedAndATitleOfSpacesWithAnEmptyBodyIsStored) {
    BoardAddDialog* dialog = openAdd();
    EXPECT_EQ(dialog->galleryChoice()->count(), 4);
    EXPECT_EQ(dialog->galleryChoice()->itemText(0), boardTabs()[2]);
    // No gallery, then no title: refused with the message, nothing written.
    dialog->titleField()->setText(QStringLiteral("t"));
    EXPECT_FALSE(pressSave(dialog));
    EXPECT_EQ(shownMessage(dialog), QStringLiteral("모든 필드를 채워주세요."));
    // Now a gallery is chosen but the title is empty, so this refusal can only come from the
    // title.
    fill(dialog, QString(), 1);
    EXPECT_FALSE(pressSave(dialog));
    // Backend work gets time to finish, so that an empty table means nothing was written and not
    // that a write is still under way.
    settleBackend();
    EXPECT_TRUE(storedPosts().isEmpty());

    // Turns null when the dialog deletes itself, which is how the test sees it close.
    QPointer<BoardAddDialog> alive(dialog);
    fill(dialog, QStringLiteral("   "), 1);
    EXPECT_TRUE(pressSave(dialog));
    EXPECT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_EQ(shownMessage(window.get()), QStringLiteral("게시물이 성공적으로 저장되었습니다."));
    const QList<QJsonObject> posts = storedPosts();
    ASSERT_EQ(posts.size(), 1);
    // The title is stored untrimmed: three spaces count as filled in and come back as three
    // spaces.
    EXPECT_EQ(posts[0].value("title").toString(), QStringLiteral("   "));
    EXPECT_EQ(posts[0].value("board_name").toString(), boardTabs()[3]);
    EXPECT_EQ(posts[0].value("creator_id").toString(), ann);
    EXPECT_FALSE(posts[0].value("is_anonymous").toBool());
    EXPECT_TRUE(posts[0].value("anonymous_name").isNull());
}

TEST_F(BoardEditorDialogsTest, PickedAndDroppedPicturesAreUploadedUnderNamesThatNeverCollide) {
    // Every upload falls in one millisecond, and its first name is taken already.
    const QDateTime now(QDate(2026, 2, 3), QTime(4, 5, 6, 7));
    norv::FakeClock clock(now);
    norv::ScopedClock scoped(clock);
    // Upload names are the clock's milliseconds as decimal text. With the clock standing still and
    // `first` taken, the two pictures must end up as first + 1 and first + 2.
    const qint64 first = now.toMSecsSinceEpoch();
    wait(boardImages().upload(QString::number(first), QByteArray("taken"),
                              {.contentType = QStringLiteral("image/png")}));

    const QString picked = writePicture(QStringLiteral("picked.png"));
    // The upper-case extension shows that the check of dropped names ignores case.
    const QString dropped = writePicture(QStringLiteral("dropped.PNG"));
    norv::MethodChannel files{QString::fromLatin1(norv::channel_names::kFileSelector)};
    // Stands in for the desktop's file picker and answers every call with the same path. It
    // captures a local by reference, so it is taken off again once the button's work is done.
    files.setMethodCallHandler(
        [&](const norv::MethodCall&, norv::MethodResult result) { result.success(picked); });
    BoardAddDialog* dialog = openAdd(true, QStringLiteral("고양이"));
    wait(dialog->imageButtonPressed());
    files.setMethodCallHandler(nullptr);
    dropFiles(dialog->editor(), {dropped});
    EXPECT_EQ(shownMessage(dialog), QStringLiteral("이미지가 삽입되었습니다."));
    // Before the save the document holds both pictures under their local paths. Uploading happens
    // only when save is pressed.
    EXPECT_EQ(pictureSources(dialog->controller()->document().toJson()).size(), 2);
    fill(dialog, QStringLiteral("pictures"), 0);
    norv::test::ConsoleCapture console;
    EXPECT_TRUE(pressSave(dialog));

    const QList<QJsonObject> posts = storedPosts();
    ASSERT_EQ(posts.size(), 1);
    const QStringList sources = pictureSources(posts[0].value("content").toArray());
    // The stored post must carry public addresses in place of the local paths, in document order.
    EXPECT_EQ(sources, (QStringList{boardImages().getPublicUrl(QString::number(first + 1)),
                                    boardImages().getPublicUrl(QString::number(first + 2))}));
    EXPECT_TRUE(posts[0].value("is_anonymous").toBool());
    EXPECT_EQ(posts[0].value("anonymous_name").toString(), QStringLiteral("고양이"));
    EXPECT_TRUE(console.contains(QStringLiteral("This is imageUrl  _uploadImage 메서드: ") + sources[0]));
    EXPECT_TRUE(console.contains(QStringLiteral("Is Anonymous? true")));
    // Reading the object back shows that the file's own bytes were uploaded, and not its path or
    // some other text.
    EXPECT_EQ(wait(boardImages().download(QString::number(first + 2))).left(4), QByteArray("\x89PNG"));
}

TEST_F(BoardEditorDialogsTest, AFileThatIsNoPictureByItsBytesFailsTheSaveWithTheDialogsText) {
    const QString fake = writeFile(QStringLiteral("fake.png"), "just some text, not a picture");
    BoardAddDialog* dialog = openAdd();
    // The drop goes through because it is judged by the file's name. The bytes are looked at only
    // during the save.
    dropFiles(dialog->editor(), {fake});
    fill(dialog, QStringLiteral("fake"), 0);
    EXPECT_FALSE(pressSave(dialog));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shownMessage(dialog).startsWith(QStringLiteral("오류 발생: Not an image file: ")))
        << shownMessage(dialog).toStdString();
    // What the user typed survives the failure, so the save can be tried again.
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("fake"));
    settleBackend();
    EXPECT_TRUE(storedPosts().isEmpty());
    // An empty bucket shows that the file was turned down before any upload.
    EXPECT_TRUE(wait(boardImages().list()).isEmpty());
}

TEST_F(BoardEditorDialogsTest, APictureThatOnlyBeginsLikeOneFailsTheSaveAndNothingIsPublished) {
    // Noise that no picture reader takes, after each type's magic.
    QByteArray noise;
    // A fixed sequence, so failures repeat exactly: 11, 84, 157, 230, then 303 % 251 = 52. The
    // values stay within 0 to 250.
    for (int i = 0; i < 4096; ++i) noise += char((i * 73 + 11) % 251);
    const struct {
        const char* name;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"a PNG signature alone", "signature.png", QByteArray("\x89PNG\r\n\x1A\n", 8)},
        // A well-formed header of a picture 2147483647 pixels square, and nothing else.
        {"a PNG header of an endless size", "huge.png",
         QByteArray("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x7F\xFF\xFF\xFF"
                    "\x7F\xFF\xFF\xFF\x08\x06\x00\x00\x00\x14\xC9\x0B\x66",
                    33)},
        {"JPEG magic and noise", "noise.jpg", QByteArray("\xFF\xD8\xFF\xE0", 4) + noise},
        {"GIF magic and noise", "noise.gif", QByteArray("GIF89a") + noise},
        {"WebP magic and noise", "noise.webp", QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + noise},
    };
    for (const auto& c : cases) {
        // Names the row in failure output, since all rows run through the same checks.
        SCOPED_TRACE(c.name);
        const QString path = writeFile(QString::fromLatin1(c.file), c.bytes);
        BoardAddDialog* dialog = openAdd();
        dropFiles(dialog->editor(), {path});
        fill(dialog, QStringLiteral("broken"), 0);
        EXPECT_FALSE(pressSave(dialog));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(shownMessage(dialog),
                  QStringLiteral("오류 발생: Image file cannot be read as a picture: ") + path);
        settleBackend();
        EXPECT_TRUE(storedPosts().isEmpty());
        EXPECT_TRUE(wait(boardImages().list()).isEmpty());
        // Closing also deletes the dialog, so the next row starts with a fresh one and no message
        // left over.
        dialog->close();
    }
}

TEST_F(BoardEditorDialogsTest, DropsTakeTheFirstFileAndOnlyPictureNames) {
    const QString first = writePicture(QStringLiteral("first.JPG"));
    const QString second = writePicture(QStringLiteral("second.png"));
    const QString pdf = writeFile(QStringLiteral("doc.pdf"), "%PDF-1.4");
    BoardAddDialog* dialog = openAdd();
    dropFiles(dialog->editor(), {first, second, pdf});
    EXPECT_EQ(pictureSources(dialog->controller()->document().toJson()), QStringList{first});
    // An embed takes up one position, so the caret moves from 0 to 1 and stands behind the new
    // picture.
    EXPECT_EQ(dialog->controller()->selection().baseOffset, 1);
    // Only the first file counts: with the PDF in front, the picture behind it is not used as a
    // substitute and the document stays as it was.
    dropFiles(dialog->editor(), {pdf, first});
    EXPECT_EQ(shownMessage(dialog),
              QStringLiteral("지원되는 이미지 형식이 아닙니다: application/pdf, doc.pdf"));
    EXPECT_EQ(pictureSources(dialog->controller()->document().toJson()), QStringList{first});
}

TEST_F(BoardEditorDialogsTest, APictureViewStartsAt300By200AndResizesEachSideWithinTheBoardsBounds) {
    // A path never inserted here: the view shows its placeholder and reads nothing.
    const QString source = dir.filePath(QStringLiteral("never-read.png"));
    // Each drag starts from 300 by 200, and each side is clamped by itself. Adding 50 gives 350
    // and leaves 200. Subtracting 400 gives -100 and -200, both raised to 100. Adding 1000 gives
    // 1300 and 1200, cut to 800 and 600.
    struct Case {
        const char* name;
        QPointF drag;
        double width, height;
    } cases[] = {
        {"wider only", {50, 0}, 350, 200},
        {"below the bounds", {-400, -400}, 100, 100},
        {"beyond the bounds", {1000, 1000}, 800, 600},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because a drag writes its result into the document. The same
        // source stands in it twice, the first time with a size of 500 by 400 that the drag must
        // replace.
        rt::RichTextController controller(
            rt::Document(rt::Delta()
                             .insert(QStringLiteral("ab"))
                             .insert(rt::Embed{QStringLiteral("image"), source},
                                     rt::Attributes(QJsonObject{{"width", 500}, {"height", 400}}))
                             .insert(rt::Embed{QStringLiteral("image"), source})
                             .insert(QStringLiteral("\n"))));
        // The view starts at the size passed here and not at the 500 by 400 stored with the embed.
        // Otherwise the first drag would end at 550 by 400.
        ResizableQuillImage view(source, &controller, 300, 200, false, {}, ImageResizeRules::board());
        view.show();
        dragHandle(view, c.drag);
        EXPECT_EQ(view.size(), QSize(int(c.width), int(c.height))) << c.name;
        // The first embed of the source takes the size, as numbers and nothing else.
        const QJsonArray ops = controller.document().toJson();
        EXPECT_EQ(ops[1].toObject().value("attributes").toObject(),
                  (QJsonObject{{"width", c.width}, {"height", c.height}}))
            << c.name;
        // The second embed of the same source must stay without a size, so a resize may not touch
        // every match.
        EXPECT_FALSE(ops[2].toObject().contains("attributes")) << c.name;
    }
}

TEST_F(BoardEditorDialogsTest, TheEditorShowsOnlyPicturesInsertedHereAtTheStartSize) {
    // This file exists and is a valid picture, so a placeholder can only mean that the editor
    // declined to show it, not that reading failed.
    const QString secret = writePicture(QStringLiteral("secret.png"));
    const QString dropped = writePicture(QStringLiteral("mine.png"));
    BoardModel post = boardPost(QStringLiteral("old"), ann, 1);
    post.content = QJsonArray{QJsonObject{{"insert", QJsonObject{{"image", secret}}},
                                          {"attributes", QJsonObject{{"width", 640}, {"height", 480}}}},
                              QJsonObject{{"insert", "\n"}}};
    post.id = storePost(post);
    auto* dialog = new BoardEditDialog(post, boardTabs(), window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dropFiles(dialog->editor(), {dropped});
    ResizableQuillImage* stored = nullptr;
    ResizableQuillImage* mine = nullptr;
    // The views are searched for afresh on each try, as they and their pictures may appear only
    // after the event loop has run. Stopping here on failure also protects the pointers used
    // below.
    ASSERT_TRUE(waitUntil([&] {
        for (ResizableQuillImage* view : dialog->editor()->findChildren<ResizableQuillImage*>()) {
            if (view->source() == secret) stored = view;
            if (view->source() == dropped) mine = view;
        }
        return stored && mine && mine->showsPicture();
    }));
    EXPECT_TRUE(stored->showsPlaceholder());
    // The stored 640 by 480 is not applied when the editor shows the post.
    EXPECT_EQ(stored->size(), QSize(300, 200));
    EXPECT_EQ(mine->size(), QSize(300, 200));
    // Saving reads only the dropped file: the path that came with the post stays a path.
    EXPECT_TRUE(pressSave(dialog));
    const QStringList sources = pictureSources(
        storedRow(QStringLiteral("boards"), *post.id).value(QStringLiteral("content")).toArray());
    ASSERT_EQ(sources.size(), 2);
    EXPECT_TRUE(sources.contains(secret));
    // A single object in the bucket is the dropped picture. A second one would mean the path from
    // the stored post had been read and uploaded.
    EXPECT_EQ(wait(boardImages().list()).size(), 1);
}

TEST_F(BoardEditorDialogsTest, AnEditKeepsTheAuthorAndAnonymityAndUploadsOnlyTheNewPicture) {
    BoardModel post = boardPost(QStringLiteral("old"), ann, 1, boardTabs()[2]);
    post.isAnonymous = true;
    post.anonymousName = QStringLiteral("고양이");
    // Only the address is built, and nothing is uploaded under "kept". The bucket therefore starts
    // empty, and the one object counted at the end is the new picture.
    const QString storedAddress = boardImages().getPublicUrl(QStringLiteral("kept"));
    post.content = QJsonArray{QJsonObject{{"insert", QJsonObject{{"image", storedAddress}}}},
                              QJsonObject{{"insert", "body\n"}}};
    post.id = storePost(post);
    auto* detail = new BoardDetailScreen(post, false, std::nullopt, window.get());
    detail->setAttribute(Qt::WA_DeleteOnClose);
    detail->open();
    const QPointer<BoardDetailScreen> detailAlive(detail);
    // Ann is signed in and wrote the post, which is what makes the button exist.
    ASSERT_NE(detail->editButton(), nullptr);
    EXPECT_EQ(detail->editButton()->toolTip(), QStringLiteral("게시물 편집"));
    detail->editButton()->click();
    BoardEditDialog* dialog = detail->findChild<BoardEditDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleField()->text(), QStringLiteral("old"));
    EXPECT_EQ(dialog->galleryChoice()->currentText(), boardTabs()[2]);

    // Position 1 is just behind the stored picture, so the new one lands after it and the order of
    // the sources checked below is known.
    dialog->controller()->updateSelection(rt::TextSelection::collapsed(1));
    dropFiles(dialog->editor(), {writePicture(QStringLiteral("new.png"))});
    fill(dialog, QStringLiteral("new"), 3);
    const QPointer<BoardEditDialog> alive(dialog);
    EXPECT_TRUE(pressSave(dialog));
    // A successful edit closes the detail screen along with the dialog, since that screen still
    // shows the old post. The message therefore has to be looked for on the window.
    EXPECT_TRUE(waitUntil([&] { return !alive && !detailAlive; }));
    EXPECT_EQ(shownMessage(window.get()), QStringLiteral("게시물이 성공적으로 수정되었습니다."));

    const QJsonObject row = storedRow(QStringLiteral("boards"), *post.id);
    EXPECT_EQ(row.value("title").toString(), QStringLiteral("new"));
    EXPECT_EQ(row.value("board_name").toString(), boardTabs()[5]);
    EXPECT_TRUE(row.value("is_anonymous").toBool());
    EXPECT_EQ(row.value("anonymous_name").toString(), QStringLiteral("고양이"));
    const QStringList sources = pictureSources(row.value("content").toArray());
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0], storedAddress);
    // The clock is not faked here, so the upload's name is unknown and only the start of its
    // address can be compared.
    EXPECT_TRUE(sources[1].startsWith(boardImages().getPublicUrl(QString())));
    EXPECT_EQ(wait(boardImages().list()).size(), 1);
}

TEST_F(BoardEditorDialogsTest, ARefusedEditShowsItsErrorAndTheDialogStays) {
    // Bob's post, edited by Ann: the backend changes no row, so the edit fails.
    signIn(QStringLiteral("bob@example.com"));
    BoardModel post = boardPost(QStringLiteral("bob's"), bob, 1);
    post.id = storePost(post);
    // The switch back to Ann comes after Bob's post is stored, so the row has Bob as its author
    // while the edit is made by someone else.
    signIn(kEmail);
    auto* dialog = new BoardEditDialog(post, boardTabs(), window.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->titleField()->setText(QStringLiteral("taken over"));
    EXPECT_FALSE(pressSave(dialog));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shownMessage(dialog).startsWith(QStringLiteral("수정 중 오류 발생: ")))
        << shownMessage(dialog).toStdString();
    // The row itself is checked too, since an error message alone would not prove that the title
    // was left untouched.
    EXPECT_EQ(storedRow(QStringLiteral("boards"), *post.id).value("title").toString(),
              QStringLiteral("bob's"));

    // Nobody but the author gets the edit button.
    BoardDetailScreen detail(post, false, std::nullopt, window.get());
    // The screen lives on the stack and detaches from its parent at the end of the test body,
    // before TearDown deletes the window and its remaining children.
    EXPECT_EQ(detail.editButton(), nullptr);
}

TEST_F(BoardEditorDialogsTest, APostOfAGalleryNoLongerOfferedKeepsItOrMovesToOneOfTheFour) {
    BoardModel post = boardPost(QStringLiteral("old gallery"), ann, 1, QStringLiteral("📚옛날게시판"));
    post.id = storePost(post);
    // Each call opens a dialog on the same `post` value, not on the row the previous call stored,
    // so both start from the old gallery. Without an index the choice is left alone and the old
    // name must survive the save.
    const auto edit = [&](const QString& title, std::optional<int> gallery) {
        auto* dialog = new BoardEditDialog(post, boardTabs(), window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        EXPECT_EQ(dialog->galleryChoice()->currentText(), QStringLiteral("📚옛날게시판"));
        dialog->titleField()->setText(title);
        if (gallery) dialog->galleryChoice()->setCurrentIndex(*gallery);
        EXPECT_TRUE(pressSave(dialog));
        return storedRow(QStringLiteral("boards"), *post.id);
    };
    QJsonObject row = edit(QStringLiteral("kept"), std::nullopt);
    EXPECT_EQ(row.value("title").toString(), QStringLiteral("kept"));
    EXPECT_EQ(row.value("board_name").toString(), QStringLiteral("📚옛날게시판"));
    row = edit(QStringLiteral("moved"), 0);
    // Index 0 is still boardTabs()[2], so the old gallery's name is displayed without pushing the
    // offered ones down.
    EXPECT_EQ(row.value("board_name").toString(), boardTabs()[2]);
}

TEST_F(BoardEditorDialogsTest, TheBoardsAddButtonOpensTheEditorUnderTheAnonymousNameOfThePress) {
    // This state is shared by the whole app, and it must be set before the press, which is when
    // the board hands it to the dialog.
    norv::container().notifier(anonymousProvider).setAnonymous(true, QStringLiteral("고양이"));
    BoardingScreen screen(window.get());
    screen.resize(1000, 800);
    screen.show();
    // The add button is pressed only after the board has finished loading.
    ASSERT_TRUE(waitUntil([&] { return !screen.isLoading(); }));
    screen.addButton()->click();
    BoardAddDialog* dialog = screen.findChild<BoardAddDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Anonymity is switched off while the dialog is open. The post must still be stored under the
    // name, so a dialog that read the shared state at save time would fail here.
    norv::container().notifier(anonymousProvider).setAnonymous(false);
    fill(dialog, QStringLiteral("under a name"), 0);
    EXPECT_TRUE(pressSave(dialog));
    const QList<QJsonObject> posts = storedPosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].value("is_anonymous").toBool());
    EXPECT_EQ(posts[0].value("anonymous_name").toString(), QStringLiteral("고양이"));
}

}  // namespace
}  // namespace app::test
