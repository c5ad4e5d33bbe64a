/*
 * Exercises the life of a picture in a note: it is remembered as inserted, placed in the document,
 * uploaded when the note is saved, drawn and resized in a view, and removed once nothing shows it.
 * The tests drive the note screen's state, the embed builder and the resizable view, then compare
 * the document, the stored rows, the bucket's listing and the console lines. Two facts run through
 * them: a local path is read only after it was remembered as inserted here, and an object belongs
 * to the user whose id is its folder. Since both depend on who is signed in and what was
 * remembered, the order of sign-ins, inserts and saves inside a test matters.
 */
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QUrl>
#include <memory>

#include "app/common/remote_picture.h"
#include "app/common/widgets/desktop_image_embed_builder.h"
#include "app/common/widgets/resizable_quill_image.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/backend/forwarding_transport.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/channels/method_channel.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/channel_names.h"
#include "tests/app/notes/note_save_test_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// Builders and readers of operations share this key, so a test cannot write an image under one
// name and look for it under another.
const QString kImageKey = QStringLiteral("image");

QJsonObject textOp(const QString& text) {
    return QJsonObject{{"insert", text}};
}

// Empty attributes are left out rather than written as an empty object, so a test can tell an
// untouched operation by its "attributes" being undefined.
QJsonObject imageOp(const QString& source, QJsonObject attributes = {}) {
    QJsonObject op{{"insert", QJsonObject{{kImageKey, source}}}};
    if (!attributes.isEmpty()) op.insert(QStringLiteral("attributes"), attributes);
    return op;
}

// The "image" payloads of a content, in order.
QStringList imageSources(const QJsonArray& content) {
    QStringList sources;
    for (const QJsonValue& op : content) {
        // A text operation's "insert" is a string, for which toObject() gives an empty object. The
        // lookup then yields an undefined value, and the isString() check below skips it.
        const QJsonValue image = op.toObject().value(QStringLiteral("insert")).toObject().value(kImageKey);
        if (image.isString()) sources.append(image.toString());
    }
    return sources;
}

// Taken from the shared client on each call. Uploads, listings and the expected public addresses
// thus all refer to the same bucket.
norv::backend::StorageBucketApi noteImageBucket() {
    return norv::backend::BackendClient::instance().storage().from(QString::fromLatin1(kNoteImagesBucket));
}

// Forwards to another transport and keeps every query it sends, with the columns of the rows that came back.
class RecordingTransport : public norv::backend::ForwardingTransport {
public:
    using ForwardingTransport::ForwardingTransport;

    QList<norv::backend::Query> queries;
    // A union over all responses: one row with an extra column in any answer is enough to show up
    // here.
    QSet<QString> columnsRead;

    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        // The copy must be kept before the query is moved into the inner transport below;
        // afterwards the parameter no longer holds a usable query.
        queries.append(query);
        auto running = inner()->execute(std::move(query));
        norv::backend::Response response = co_await running;
        // An answer whose data is not an array gives an empty one here and adds no columns.
        for (const QJsonValue& row : response.data.toArray())
            for (const QString& key : row.toObject().keys()) columnsRead.insert(key);
        co_return response;
    }
};

class NoteScreenImagesTest : public NoteSaveFixture {
protected:
    // A real picture file of `format` in the test folder, under `name`.
    QString writePicture(const QString& name, const char* format = "PNG") {
        // The sides are 3:2 and the colour is uniform; the proportion and pixel checks of the
        // resizing tests count on both. The format is separate from the name, so a file called
        // .JPG can hold PNG bytes.
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        // The file is closed when this object goes out of scope, so the bytes are on disk before a
        // caller uses the returned path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Names of the objects stored under a user's folder.
    static QStringList storedUnder(const QString& userId) {
        QStringList names;
        // The names come back without the folder, so an object at "<id>/1.png" is compared as
        // "1.png".
        for (const norv::backend::FileObject& object : wait(noteImageBucket().list(userId)))
            names.append(object.name);
        return names;
    }
};

// --- Uploads ---

TEST_F(NoteScreenImagesTest, OnlyImagesInsertedHereAreUploadedAndOnlyForOwnNotes) {
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    // Uploads are named after the time in milliseconds. Holding the clock at this value makes the
    // expected name 1700000000123.jpg exact. It is installed only once loading is done, so loading
    // does not run on a clock that stands still.
    norv::FakeClock clock(QDateTime::fromMSecsSinceEpoch(1700000000123));
    norv::ScopedClock usingClock(clock);
    const QString inserted = writePicture(QStringLiteral("picked.JPG"));
    const QString secret = writePicture(QStringLiteral("secret.png"));  // exists, never inserted here
    const QString text = writeFile(QStringLiteral("notes.gif"), "just some text, not a picture");
    // Eight bytes of a picture's signature and nothing of the picture.
    const QString signatureOnly = writeFile(QStringLiteral("empty.png"), "\x89PNG\r\n\x1A\n");
    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    // Remembering these four lets each get past the "inserted here" check, so that each fails, or
    // succeeds, at a later one. The secret file is a readable picture left out on purpose: only
    // the missing memory can keep it from being uploaded.
    for (const QString& path : {inserted, text, signatureOnly, missing}) rememberInsertedImage(path);
    // No object is put at this address; its form alone must be enough to leave the payload as it
    // is.
    const QString stored = noteImageBucket().getPublicUrl(me() + QStringLiteral("/1.png"));
    const QString foreign = QStringLiteral("https://elsewhere.example/a.png");
    struct Case {
        const char* name;
        QString source;
        bool ownNote;
        QString result;  // what the payload becomes; empty: unchanged
        QString line;
    };
    // The first two cases use the same remembered file and differ only in the note's owner, so the
    // owner is what decides between uploading and leaving the path alone.
    const QList<Case> cases{
        {"an image inserted here goes up under the user's id", inserted, true,
         noteImageBucket().getPublicUrl(me() + QStringLiteral("/1700000000123.jpg")),
         QStringLiteral("Image uploaded to Supabase: ")},
        {"another user's note is never read", inserted, false, {}, {}},
        {"a path that came with the content is never read",
         secret,
         true,
         {},
         QStringLiteral("Local image not inserted here; not uploaded: ") + secret},
        {"bytes that are no picture are not uploaded",
         text,
         true,
         {},
         QStringLiteral("Not an image file; not uploaded: ") + text},
        {"bytes that begin like a picture but do not decode are not uploaded",
         signatureOnly,
         true,
         {},
         QStringLiteral("Image file cannot be read as a picture; not uploaded: ") + signatureOnly},
        {"a missing file stays a path",
         missing,
         true,
         {},
         QStringLiteral("Image file does not exist: ") + missing},
        {"a stored image stays", stored, true, {}, {}},
        {"a remote image stays", foreign, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the lines of earlier cases out of the counts below.
        norv::test::ConsoleCapture console;
        const QJsonArray content{textOp(QStringLiteral("Title\n")), imageOp(c.source, {{"width", 320}}),
                                 textOp(QStringLiteral("\n"))};
        // The second argument is the id of the note's creator. Bob's id stands for a note of
        // somebody else while the signed-in user stays the same.
        const QJsonArray processed = wait(s.processImagesInContent(content, c.ownNote ? me() : bob));
        EXPECT_EQ(imageSources(processed), QStringList{c.result.isEmpty() ? c.source : c.result});
        // Only the payload changes: the other members of the operation stay.
        EXPECT_EQ(processed[1].toObject().value(QStringLiteral("attributes")).toObject(),
                  (QJsonObject{{"width", 320}}));
        if (!c.line.isEmpty()) {
            EXPECT_EQ(console.count(c.line), 1) << console.lines().join('\n').toStdString();
        }
        // Nothing of this machine was looked at for another user's note.
        if (!c.ownNote) {
            EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join('\n').toStdString();
        }
    }
    // After all eight cases there is one object, from the first case. The upper-case .JPG of the
    // picked file has become .jpg.
    EXPECT_EQ(storedUnder(me()), QStringList{QStringLiteral("1700000000123.jpg")});
    EXPECT_TRUE(storedUnder(bob).isEmpty());
    // The object is served as what its bytes are, whatever its name says.
    const QList<norv::backend::FileObject> objects = wait(noteImageBucket().list(me()));
    // Fatal on purpose: the next line indexes the list.
    ASSERT_EQ(objects.size(), 1);
    // The file was written as PNG under the name picked.JPG, so the stored name says jpg while the
    // type says png.
    EXPECT_EQ(objects[0].metadata.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/png"));
}

TEST_F(NoteScreenImagesTest, ASharedNoteNamingALocalFileReadsAndUploadsNothing) {
    const QString secret = writePicture(QStringLiteral("private-photo.png"));
    // The row is added while Bob is signed in, since it is his note; Ann signs in afterwards and
    // only reads it as a shared one.
    signIn(QStringLiteral("bob@example.com"));
    const QString bobsNote =
        addRow(QStringLiteral("notes"),
               QJsonObject{{"title", "Look"},
                           {"creator_id", bob},
                           {"is_shared", true},
                           {"content", QJsonArray{textOp(QStringLiteral("Look\n")), imageOp(secret),
                                                  textOp(QStringLiteral("\n"))}},
                           {"created_at", "2026-01-01T10:00:00"}});
    signIn(QStringLiteral("ann@example.com"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    // Started after loading, so the lines examined below come from opening and saving Bob's note.
    norv::test::ConsoleCapture console;
    wait(s.navigateToNote(bobsNote));
    // Without this, a navigation that landed elsewhere would let the checks for "nothing uploaded"
    // pass for the wrong reason.
    ASSERT_EQ(s.notes[s.selectedNoteIndex].id, bobsNote);
    // The path stays in the document as text; what must not happen is that the file behind it is
    // read for an upload.
    EXPECT_EQ(imageSources(editor().document().toJson()), QStringList{secret});
    wait(s.saveNote());
    EXPECT_TRUE(storedUnder(me()).isEmpty());
    EXPECT_TRUE(storedUnder(bob).isEmpty());
    EXPECT_TRUE(console.startingWith(QStringLiteral("Image uploaded")).isEmpty());
    EXPECT_TRUE(console.startingWith(QStringLiteral("Not an image")).isEmpty());

    // Ann's own note that got the same path from elsewhere (a merge) is not uploaded either.
    const QString ownId = addNote(QStringLiteral("Merged"));
    wait(repo()->updateNote(
        [&] {
            // The content is rewritten through the repository and not through the editor, so the
            // path gets into Ann's own note without any insertion that would have remembered it.
            NoteModel note = wait(repo()->getNote(ownId));
            note.content = QJsonArray{textOp(QStringLiteral("Merged\n")), imageOp(secret), textOp("\n")};
            return note;
        }(),
        me()));
    wait(s.loadNotes());
    wait(s.navigateToNote(ownId));
    // Offset 6 is just after "Merged", before the line break. The edit gives the save a change to
    // write, and with it a reason to go through the images again.
    editor().replaceText(6, 0, QStringLiteral("!"));
    wait(s.saveNote());
    EXPECT_EQ(imageSources(storedNote(ownId).value(QStringLiteral("content")).toArray()),
              QStringList{secret});
    EXPECT_TRUE(storedUnder(me()).isEmpty());
    // A lower bound, because the path may be met more than once on the way; the exact number is
    // not part of the rule.
    EXPECT_GE(console.count(QStringLiteral("Local image not inserted here; not uploaded: ") + secret), 1);
}

TEST_F(NoteScreenImagesTest, StoredNamesKeepTheFilesExtensionInLowerCase) {
    // Only a dot in the last path segment counts, so "/a.dir/photo" falls back to .png, and only
    // the last suffix is kept, so "x.tar.GIF" gives .gif. A trailing dot is kept as a bare "." and
    // does not fall back.
    const std::pair<QString, QString> cases[] = {
        {"/a/b/photo.JPG", ".jpg"}, {"/a/b/photo", ".png"},     {"/a/b/photo.", "."},
        {"/a.dir/photo", ".png"},   {"/a/b/x.tar.GIF", ".gif"},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(storedImageExtension(path), extension) << path.toStdString();
    // Signatures holding zero bytes need the explicit length: built from the literal alone,
    // "RIFF\0..." would end after four bytes and the WEBP mark would be lost.
    const std::pair<QByteArray, QString> sniffed[] = {
        {QByteArray("\xFF\xD8\xFF\xE0", 4), "image/jpeg"},
        {QByteArray("\x89PNG\r\n\x1A\n", 8), "image/png"},
        {"GIF89a...", "image/gif"},
        {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {QByteArray("II*\0", 4), "image/tiff"},
        {QByteArray("\0\0\0\x18"
                    "ftypheic",
                    12),
         "image/heic"},
        {"<html><script>", ""},
        {"", ""},
    };
    // An unrecognised type comes back as no value, which the table writes as an empty string; HTML
    // and empty input both end there.
    for (const auto& [bytes, type] : sniffed) EXPECT_EQ(sniffImageType(bytes).value_or(QString()), type);
}

// --- Inserting ---

TEST_F(NoteScreenImagesTest, ADroppedImageIsInsertedAtTheSelectionAndOtherFilesAreRefused) {
    addNote(QStringLiteral("Drop"));
    NoteScreenState& s = startWith(0);
    const QString first = writePicture(QStringLiteral("first.PNG"));
    const QString second = writePicture(QStringLiteral("second.png"));
    // Selects "ro" in "Drop". The image replaces the selection, which leaves "D", the embed and
    // "p".
    editor().updateSelection({1, 3});
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    // Of several dropped files only the first is inserted. The second is not remembered either, so
    // its path could not be uploaded later.
    EXPECT_TRUE(s.onDragDone(two));
    EXPECT_EQ(imageSources(editor().document().toJson()), QStringList{first});
    EXPECT_EQ(editor().document().toPlainText(),
              QStringLiteral("D") + rt::kEmbedChar + QStringLiteral("p\n"));
    // An embed takes up one character, so the caret lands at 1 + 1 = 2, right behind the image.
    EXPECT_EQ(editor().selection(), rt::TextSelection::collapsed(2));
    EXPECT_EQ(messages, QStringList{QStringLiteral("이미지가 삽입되었습니다.")});
    EXPECT_TRUE(isInsertedImage(first));
    EXPECT_FALSE(isInsertedImage(second));

    messages.clear();
    QMimeData pdf;
    // This file is never written, so the refusal must come from the name alone, without opening
    // anything.
    pdf.setUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("doc.pdf")))});
    // A refused file still counts as handled: true keeps the drop from being passed on, while
    // false, as for plain text below, leaves it to others.
    EXPECT_TRUE(s.onDragDone(pdf));
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("지원되는 이미지 형식이 아닙니다: application/pdf, doc.pdf")});
    EXPECT_TRUE(lastMessageWasError);
    EXPECT_EQ(imageSources(editor().document().toJson()), QStringList{first});

    // Text dragged from elsewhere is the editor's own business.
    QMimeData plain;
    plain.setText(QStringLiteral("words"));
    EXPECT_FALSE(s.onDragDone(plain));
}

TEST_F(NoteScreenImagesTest, APickedImageGoesAtTheClampedOffsetAndIsSavedAsItsAddress) {
    const QString id = addNote(QStringLiteral("Pick"));
    NoteScreenState& s = startWith(0);
    // Qt writes no GIF: a PNG under a GIF's name; the stored name keeps the file's extension.
    const QString picked = writePicture(QStringLiteral("picked.gif"), "PNG");
    // The test answers the file selector's channel itself, so no dialog opens. While `answer` is
    // empty the handler reports success without a value, which is how a cancelled choice looks to
    // the caller.
    norv::MethodChannel files{QString::fromLatin1(norv::channel_names::kFileSelector)};
    std::optional<QString> answer;
    QList<norv::MethodCall> calls;
    files.setMethodCallHandler([&](const norv::MethodCall& call, norv::MethodResult result) {
        calls.append(call);
        if (answer)
            result.success(*answer);
        else
            result.success();
    });
    // Cancelled: nothing changes.
    wait(s.pickAndInsertImage(2));
    // Shows that the selector was really asked, so the unchanged document below is due to the
    // cancelled answer.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(imageSources(editor().document().toJson()).isEmpty());

    answer = picked;
    // The document "Pick\n" has five characters, so 999 is brought back to 4, the place before the
    // final line break.
    wait(s.pickAndInsertImage(999));
    EXPECT_EQ(messages, QStringList{QStringLiteral("이미지가 삽입되었습니다.")});
    // Past the end: at the end, before the final line break; then stored as its address.
    const QStringList sources = imageSources(storedNote(id).value(QStringLiteral("content")).toArray());
    // The stored row is read without further waiting: inserting, uploading and saving are all done
    // when the awaited call ends.
    ASSERT_EQ(sources.size(), 1);
    // The clock is not held here, so the file's name cannot be known; only the user's folder in
    // front and the extension at the end are compared.
    EXPECT_TRUE(sources[0].startsWith(noteImageBucket().getPublicUrl(me() + QStringLiteral("/"))));
    EXPECT_TRUE(sources[0].endsWith(QStringLiteral(".gif")));
    // The editor's document must take over the address as well, or the next save would start from
    // the local path again.
    EXPECT_EQ(imageSources(editor().document().toJson()), sources);
    EXPECT_EQ(editor().document().toPlainText(),
              QStringLiteral("Pick") + rt::kEmbedChar + QStringLiteral("\n"));
    // The handler refers to local variables of this test, so it has to be taken off the channel
    // before they go out of scope.
    files.setMethodCallHandler(nullptr);
}

// --- Resizing ---

// Drags the view's handle by (dx, dy), holding `modifiers`.
void dragHandle(ResizableQuillImage& view, QPointF by, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The start is read once, before the press. The view may change size during the move, which
    // would shift the handle, so the later positions are computed from this point and not from the
    // handle's current place.
    const QPointF start = QPointF(view.handleRect().center());
    const QPointF global = view.mapToGlobal(start);
    QMouseEvent press(QEvent::MouseButtonPress, start, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&view, &press);
    // A move reports no button as its cause but the left one as held; the release is the reverse,
    // with left as the cause and none held.
    QMouseEvent move(QEvent::MouseMove, start + by, global + by, Qt::NoButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&view, &move);
    // Released at the position of the move, so the release itself adds no distance to the drag.
    QMouseEvent release(QEvent::MouseButtonRelease, start + by, global + by, Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QCoreApplication::sendEvent(&view, &release);
}

using ResizableImageTest = NoteScreenImagesTest;

TEST_F(ResizableImageTest, ADragResizesWithinBoundsAndWritesTheSizeIntoTheFirstEmbedOfItsSource) {
    const QString source = QStringLiteral("https://elsewhere.example/pic.png");
    const QString other = QStringLiteral("https://elsewhere.example/other.png");
    struct Case {
        const char* name;
        QJsonObject attributes;  // of the embed the view draws
        QPointF drag;
        double width, height;
        QString style;
        // Cases that name no modifier resize freely; those that test kept proportions must pass
        // Qt::NoModifier.
        Qt::KeyboardModifiers modifiers = ResizableQuillImage::kFreeResizeModifier;
    };
    // With proportions kept, the side with the larger relative change leads: dragging 256 x 128 by
    // (8, 64) makes the height 128 + 64 = 192, and the width follows as 2 x 192 = 384. The lower
    // limit applies to the shorter side, so the same box stops at 200 x 100. Freely resized, each
    // side stops at 100 by itself. A missing height starts at 200, and a size given only in
    // "style" is read from there: 90.25 + 30 = 120.25.
    const QList<Case> cases{
        // No picture shows (the address is not served): the box's own proportions are kept.
        {"proportions kept, wider by a quarter",
         {{"width", 256}, {"height", 128}},
         {64, 0},
         320,
         160,
         "width: 320.00; height: 160.00;",
         Qt::NoModifier},
        {"proportions kept, the side that moved further leads",
         {{"width", 256}, {"height", 128}},
         {8, 64},
         384,
         192,
         "width: 384.00; height: 192.00;",
         Qt::NoModifier},
        {"proportions kept, far up and left stops where the shorter side is 100",
         {{"width", 256}, {"height", 128}},
         {-5000, -5000},
         200,
         100,
         "width: 200.00; height: 100.00;",
         Qt::NoModifier},
        // Pointer positions reach a widget as whole pixels; a width read from the content need not be.
        {"300.5 wide, default height, then wider by 20",
         {{"width", 300.5}},
         {20, 0},
         320.5,
         200,
         "width: 320.50; height: 200.00;"},
        {"far up and left stops at 100 x 100",
         {{"width", 320.5}, {"height", 200}},
         {-5000, -5000},
         100,
         100,
         "width: 100.00; height: 100.00;"},
        {"with the modifier the sides are independent",
         {{"style", "width: 150px; height: 90.25"}},
         {0, 30},
         150,
         120.25,
         "width: 150.00; height: 120.25;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same source twice: whichever view is resized, the first embed takes the size.
        rt::RichTextController controller(rt::Document::fromJson(
            {textOp(QStringLiteral("a")), imageOp(other), imageOp(source, {{"alt", "kept"}}),
             textOp(QStringLiteral("b")), imageOp(source, c.attributes), textOp(QStringLiteral("\n"))}));
        // Covers the other image at offset 1. Writing the size must put this selection back, which
        // is checked after the drag.
        controller.updateSelection({1, 2});
        int saves = 0;
        // The second callback asks for a save, so counting its calls shows how often a drag would
        // store the note.
        DesktopImageEmbedBuilder builder([](const QString&) { return false; }, [&] { ++saves; });
        rt::EmbedContext context;
        context.controller = &controller;
        context.embed = rt::Embed{kImageKey, source};
        // The view gets the attributes of the second embed of the source, so the drag starts from
        // that size although the result is written to the first.
        context.attributes = rt::Attributes(c.attributes);
        // Built without a parent widget, so the test owns the view and has to delete it.
        std::unique_ptr<QWidget> built(builder.build(context, nullptr));
        auto* view = qobject_cast<ResizableQuillImage*>(built.get());
        ASSERT_NE(view, nullptr);
        view->show();
        EXPECT_EQ(builder.toPlainText(context.embed), QStringLiteral("[이미지]"));
        dragHandle(*view, c.drag, c.modifiers);
        // Exact comparison of doubles works here because halves and quarters have exact binary
        // forms.
        EXPECT_EQ(view->imageWidth(), c.width);
        EXPECT_EQ(view->imageHeight(), c.height);
        EXPECT_FALSE(view->resizing());
        const QJsonArray ops = controller.document().toJson();
        // Index 2 is the first embed with this source. Its "alt" must survive, so the size is
        // merged into the attributes and does not replace them.
        const QJsonObject first = ops[2].toObject().value(QStringLiteral("attributes")).toObject();
        EXPECT_EQ(first, (QJsonObject{
                             {"alt", "kept"}, {"width", c.width}, {"height", c.height}, {"style", c.style}}));
        // The second embed keeps its old size even though it is the one the dragged view was built
        // for.
        EXPECT_EQ(ops[4].toObject().value(QStringLiteral("attributes")).toObject(), c.attributes);
        EXPECT_TRUE(ops[1].toObject().value(QStringLiteral("attributes")).isUndefined());
        EXPECT_EQ(controller.selection(), (rt::TextSelection{1, 2}));
        // One save for the whole drag, although it consists of several mouse events.
        EXPECT_EQ(saves, 1);
    }
}

TEST_F(ResizableImageTest, APictureKeepsItsProportionsAndFillsItsBox) {
    // 240 x 160, red, in a square box.
    const QString path = writePicture(QStringLiteral("wide.png"));
    rt::RichTextController controller(rt::Document::fromJson(
        {imageOp(path, {{"width", 300}, {"height", 300}}), textOp(QStringLiteral("\n"))}));
    ResizableQuillImage view(path, &controller, 300, 300, true, {});
    view.show();
    // The proportions come from the picture only once it shows. Dragged earlier, the square box
    // would keep its own and end at 450 x 450, not 450 x 300.
    ASSERT_TRUE(waitUntil([&] { return view.showsPicture(); }));
    // A drag takes the picture's proportions: half as wide again, two thirds as high.
    dragHandle(view, {150, 0});
    EXPECT_EQ(view.imageWidth(), 450);
    EXPECT_EQ(view.imageHeight(), 300);
    // With the modifier the box is free, and the picture stretches to it: no bands at its sides.
    dragHandle(view, {0, -100}, ResizableQuillImage::kFreeResizeModifier);
    // The grab and the points below assume exactly this size, so a wrong one ends the test here.
    ASSERT_EQ(view.imageWidth(), 450);
    ASSERT_EQ(view.imageHeight(), 200);
    const QImage shown = view.grab(QRect(0, 0, 450, 200)).toImage();
    // Fitted at 3:2 into 450 x 200, the picture would be 300 wide with a band of 75 on either
    // side. The points at x = 3 and x = 446 would fall into those bands; red there proves the
    // stretching.
    for (const QPoint at : {QPoint(3, 100), QPoint(446, 100), QPoint(225, 3)})
        EXPECT_EQ(shown.pixelColor(at), QColor(Qt::red)) << at.x() << "," << at.y();
}

TEST_F(ResizableImageTest, AnImageGoneFromTheDocumentIsReportedAndNothingChanges) {
    rt::RichTextController controller(rt::Document::fromJson({textOp(QStringLiteral("text\n"))}));
    int saves = 0;
    ResizableQuillImage view(QStringLiteral("https://x.example/gone.png"), &controller, 300, 200, false,
                             [&] { ++saves; });
    view.show();
    norv::test::ConsoleCapture console;
    dragHandle(view, {10, 10});
    // The missing embed is reported once per drag, not once per mouse event, and no save is asked
    // for.
    EXPECT_EQ(console.count(QStringLiteral("이미지를 찾지 못했습니다.")), 1);
    EXPECT_EQ(controller.document().toPlainText(), QStringLiteral("text\n"));
    EXPECT_EQ(saves, 0);

    // A read-only note's image has no handle to drag.
    ResizableQuillImage readOnly(QStringLiteral("https://x.example/a.png"), nullptr, 300, 200, false, {});
    readOnly.show();
    dragHandle(readOnly, {50, 50});
    EXPECT_EQ(readOnly.imageWidth(), 300);
}

TEST_F(ResizableImageTest, APictureOverTheLimitShowsTheBrokenImageBoxWithoutBeingReadToItsEnd) {
    // No time-out can end a fetch: only the limit does.
    norv::FakeClock clock;
    norv::ScopedClock scoped(clock);
    // A small valid picture serves both addresses: as the whole answer of one and as the beginning
    // of the other.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    norv::test::FakeHttpServer server;
    server.route("GET", QStringLiteral("/small.png"),
                 norv::test::FakeHttpServer::Response::text(200, png, "image/png"));
    // Keeps hold of the answer's stream after the route's handler has returned; the test never
    // ends it.
    std::shared_ptr<norv::test::FakeHttpServer::ResponseStream> answer;
    server.routeStream("GET", QStringLiteral("/huge.png"),
                       [&](const norv::test::FakeHttpServer::Request&,
                           std::shared_ptr<norv::test::FakeHttpServer::ResponseStream> stream) {
                           answer = std::move(stream);
                           // The body starts as a readable PNG, so the broken-image box cannot be
                           // blamed on an unknown beginning.
                           answer->write(png);
                           const QByteArray megabyte(1024 * 1024, 'x');
                           // Because of "<=", the filler alone exceeds the limit: were it exactly
                           // 3 MiB, four blocks of 1 MiB would go out.
                           for (qsizetype sent = 0; sent <= kMaxPictureBytes; sent += megabyte.size())
                               answer->write(megabyte);
                       });

    // The small picture is the counter-check: it comes from the same server in the same way, so
    // only the size can explain a different outcome.
    ResizableQuillImage small(server.url(QStringLiteral("/small.png")).toString(), nullptr, 300, 200, false,
                              {});
    ResizableQuillImage huge(server.url(QStringLiteral("/huge.png")).toString(), nullptr, 300, 200, false,
                             {});
    // A picture is fetched once it is painted.
    small.show();
    huge.show();
    ASSERT_TRUE(waitUntil([&] { return small.showsPicture() && huge.showsBrokenImage(); }));
    EXPECT_FALSE(small.showsBrokenImage());
    EXPECT_FALSE(huge.showsPicture());
    // The answer never ends: the fetch was over only because the limit stopped the reading.
    EXPECT_NE(answer, nullptr);
}

TEST_F(ResizableImageTest, ALocalPathNotInsertedHereShowsAPlaceholderInsteadOfTheFile) {
    const QString inserted = writePicture(QStringLiteral("mine.png"));
    const QString foreign = writePicture(QStringLiteral("theirs.png"));
    rememberInsertedImage(inserted);
    // The check for inserted paths is handed to the builder as a callback, so it is asked about
    // each path the builder draws; no save callback is needed as nothing is dragged.
    DesktopImageEmbedBuilder builder(isInsertedImage, {});
    rt::RichTextController controller;
    for (const auto& [path, shown] : {std::pair{inserted, true}, std::pair{foreign, false}}) {
        rt::EmbedContext context;
        context.controller = &controller;
        context.embed = rt::Embed{kImageKey, path};
        std::unique_ptr<QWidget> built(builder.build(context, nullptr));
        auto* view = qobject_cast<ResizableQuillImage*>(built.get());
        ASSERT_NE(view, nullptr);
        view->show();
        // The context has no attributes, so both views take the default size; the placeholder
        // fills the same box as the picture would.
        EXPECT_EQ(view->sizeHint(), QSize(300, 200));
        // Decided when the view is built, before any loading, so no waiting is needed.
        EXPECT_EQ(view->showsPlaceholder(), !shown);
        // The two outcomes need different waits: a picture can be waited for, but its absence
        // cannot. For the refused path pending events are run first, so a load started by mistake
        // has a chance to show itself.
        if (shown)
            EXPECT_TRUE(waitUntil([&] { return view->showsPicture(); }));
        else
            EXPECT_TRUE(flushEvents());
        EXPECT_EQ(view->showsPicture(), shown);
    }
}

// The editor of the note screen draws image embeds with the resizable view and takes desktop drops.
TEST_F(NoteScreenImagesTest, InTheEditorADroppedImageIsShownResizedAndStoredWithItsSize) {
    const QString id = addNote(QStringLiteral("Photo"));
    const QString path = writePicture(QStringLiteral("dropped.png"));
    NoteScreen screen;
    screen.resize(1200, 800);
    screen.show();
    NoteScreenState& s = screen.state();
    ASSERT_TRUE(waitUntil([&] { return s.notes.size() == 1; }));
    wait(s.selectNote(0));
    rt::RichTextEditor* editor = screen.editorFrame()->editor();
    // Offset 5 is the end of "Photo". The dropped image therefore sits at 5, where its widget is
    // looked up below.
    editor->controller()->updateSelection(rt::TextSelection::collapsed(5));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The events go to the viewport inside the editor, not to the editor itself, as the viewport
    // is the widget under the pointer in a scroll area.
    QWidget* viewport = editor->findChild<QAbstractScrollArea*>()->viewport();
    // A drop goes to the widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    // Right after the drop the document still names the local file; the address replaces it only
    // with a save.
    EXPECT_EQ(imageSources(s.controller()->document().toJson()), QStringList{path});

    ResizableQuillImage* view = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up anew on every round, because the widget for the embed may not exist yet and
        // its picture loads later still.
        view = qobject_cast<ResizableQuillImage*>(editor->embedWidgetAt(5));
        return view && view->isVisible() && view->showsPicture();
    }));
    EXPECT_EQ(view->size(), QSize(300, 200));
    dragHandle(*view, {40, -20}, ResizableQuillImage::kFreeResizeModifier);
    // The size goes into the document, and the save that follows uploads the image with it.
    ASSERT_TRUE(waitUntil([&] {
        // The stored source begins with "http" only after the upload has replaced the path, so
        // this waits for the save set off by the resize.
        const QJsonArray stored = storedNote(id).value(QStringLiteral("content")).toArray();
        const QStringList sources = imageSources(stored);
        return sources.size() == 1 && sources[0].startsWith(QStringLiteral("http"));
    }));
    const QJsonArray stored = storedNote(id).value(QStringLiteral("content")).toArray();
    QJsonObject attributes;
    // Only an embed has an object as its "insert", so the text operations are passed over and the
    // image's attributes remain. They show 300 + 40 and 200 - 20.
    for (const QJsonValue& op : stored)
        if (op.toObject().value(QStringLiteral("insert")).isObject())
            attributes = op.toObject().value(QStringLiteral("attributes")).toObject();
    EXPECT_EQ(attributes,
              (QJsonObject{{"width", 340}, {"height", 180}, {"style", "width: 340.00; height: 180.00;"}}));
    ASSERT_TRUE(waitUntil([&] {
        // The old pointer must not be reused: with the source changed, the editor may have put
        // another widget in its place. The new lookup also shows that the size is read back from
        // the document.
        view = qobject_cast<ResizableQuillImage*>(editor->embedWidgetAt(5));
        return view && view->isVisible();
    }));
    EXPECT_EQ(view->size(), QSize(340, 180));
}

// --- Deleting ---

TEST_F(NoteScreenImagesTest, DeletingANotesImagesRemovesOnlyOwnObjectsThatNothingElseShows) {
    // Goes straight to the bucket as the signed-in user, so each upload below has to follow the
    // sign-in of the user whose folder it names.
    const auto upload = [](const QString& name) {
        wait(noteImageBucket().upload(name, QByteArrayLiteral("bytes")));
        return noteImageBucket().getPublicUrl(name);
    };
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = upload(bob + QStringLiteral("/1.png"));
    signIn(QStringLiteral("ann@example.com"));
    const QString alone = upload(ann + QStringLiteral("/1.png"));
    const QString inOtherNote = upload(ann + QStringLiteral("/2.png"));
    const QString inFork = upload(ann + QStringLiteral("/3.png"));
    const QString twice = upload(ann + QStringLiteral("/4.png"));
    const QString inBobsNote = upload(ann + QStringLiteral("/5.png"));
    // Repeated addresses stay repeated, which is how one image comes to appear twice in the
    // deleted note.
    const auto contentOf = [](const QStringList& images) {
        QJsonArray content{textOp(QStringLiteral("Pictures\n"))};
        for (const QString& image : images) content.append(imageOp(image));
        content.append(textOp(QStringLiteral("\n")));
        return content;
    };
    const QString deleted = addRow(
        QStringLiteral("notes"),
        QJsonObject{{"title", "Pictures"},
                    {"creator_id", ann},
                    {"is_shared", true},
                    {"content", contentOf({alone, inOtherNote, inFork, bobs, twice, twice, inBobsNote})},
                    {"created_at", "2026-01-01T10:00:00"}});
    addRow(QStringLiteral("notes"), QJsonObject{{"title", "Other 2"},
                                                {"creator_id", ann},
                                                {"content", contentOf({inOtherNote})},
                                                {"created_at", "2026-01-01T11:00:00"}});
    // Bob's fork copy of the note still shows one of its images, and his shared note another.
    signIn(QStringLiteral("bob@example.com"));
    addRow(QStringLiteral("notes"), QJsonObject{{"title", "Bob's"},
                                                {"creator_id", bob},
                                                {"is_shared", true},
                                                {"content", contentOf({inBobsNote})},
                                                {"created_at", "2026-01-01T12:00:00"}});
    addRow(QStringLiteral("note_forks"), QJsonObject{{"title", "Pictures"},
                                                     {"creator_id", bob},
                                                     {"original_note_id", deleted},
                                                     {"content", contentOf({inFork})}});
    signIn(QStringLiteral("ann@example.com"));

    const norv::backend::StorageClient storage = backend().storage();
    NoteModel note = wait(repo()->getNote(deleted));
    // Wraps the fixture's own transport, so the queries get real answers while being recorded. The
    // storage client is passed separately and its calls are not recorded.
    auto recording = std::make_shared<RecordingTransport>(tables);
    // Has to run while the rows still exist. The note's own row also matches the queries at this
    // point, yet an image shown nowhere else must come out as removable.
    NoteImageUsage usage =
        wait(NoteImageUsage::read(norv::backend::BackendClient(recording), {note}, ann, storage));
    // Only the ids of the rows showing the user's own images of the deleted note were asked for: no
    // content of any note came back, and nothing about anybody else's image.
    QStringList asked;
    for (const norv::backend::Query& query : recording->queries) {
        asked.append(query.table);
        EXPECT_EQ(query.columns, QStringLiteral("id"));
        ASSERT_EQ(query.filters.size(), 1);
        EXPECT_EQ(query.filters[0].column, QStringLiteral("content"));
        // The "contains" operator lets the server search the content, so that only the ids of
        // matching rows have to travel.
        EXPECT_EQ(query.filters[0].op, QStringLiteral("cs"));
        // Bob's image is in the note too, but a question about it would reach into somebody else's
        // pictures.
        EXPECT_FALSE(query.filters[0].value.contains(bobs));
    }
    // Five own images, each asked about notes and forks.
    EXPECT_EQ(asked.count(QStringLiteral("notes")), 5);
    EXPECT_EQ(asked.count(QStringLiteral("note_forks")), 5);
    EXPECT_EQ(recording->columnsRead, QSet<QString>{QStringLiteral("id")});
    norv::test::ConsoleCapture console;
    const QStringList removable = usage.releaseNote(note, ann, storage);
    // The repeated image is listed twice, once for each place in the note. The three kept ones are
    // those in Ann's other note, in Bob's fork and in Bob's shared note.
    EXPECT_EQ(removable, (QStringList{alone, twice, twice}));
    EXPECT_EQ(console.count(QStringLiteral("Image still used elsewhere is kept: ")), 3);
    wait(repo()->deleteNote(deleted, ann));
    QList<bool> results;
    for (const QString& url : removable) results.append(wait(deleteImageFromSupabase(url, storage, ann)));
    // The third result is false because the second call has already removed that object; deleting
    // a repeated address again does no harm.
    EXPECT_EQ(results, (QList<bool>{true, true, false}));
    EXPECT_EQ(storedUnder(ann), (QStringList{"2.png", "3.png", "5.png"}));
    EXPECT_EQ(storedUnder(bob), QStringList{"1.png"});

    // Another user's object is never asked for, and the bucket refuses it anyway.
    EXPECT_FALSE(wait(deleteImageFromSupabase(bobs, storage, ann)));
    // The capture has been running since before the note was released, so a count of 1 also shows
    // that releasing it did not report Bob's image this way.
    EXPECT_EQ(console.count(QStringLiteral("Image of another user is kept: ") + bobs), 1);
    // Goes around the helper's own check and asks the bucket directly. The empty answer lists no
    // removed object, and the listing below confirms that the file is still there.
    EXPECT_TRUE(wait(noteImageBucket().remove({bob + QStringLiteral("/1.png")})).isEmpty());
    EXPECT_EQ(storedUnder(bob), QStringList{"1.png"});
    // A name without its owner's folder (an older upload) is not the user's to remove.
    const QString loose = noteImageBucket().getPublicUrl(QStringLiteral("1700000000000.png"));
    EXPECT_FALSE(wait(deleteImageFromSupabase(loose, storage, ann)));
}

}  // namespace
}  // namespace app::test
