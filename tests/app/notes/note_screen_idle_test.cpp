/*
 * Brings a note screen to a finished view and then watches its event loop come to rest, once with
 * an open note and once with the graph pane. Both tests keep the same order: rows are written
 * through the backend, the screen is opened and its loads are awaited, and the view is brought up.
 * The watch starts only when the widget in question is visible and has its content, so a view that
 * is still empty cannot pass for a settled one.
 */
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include "app/common/widgets/resizable_quill_image.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/graph/graph_view_screen.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/notes/note_screen_view_fixture.h"
#include "tests/support/idle_events.h"

namespace app::test {
namespace {

using NoteScreenIdleTest = NoteScreenViewFixture;

// An open note with a picture, a link to another note, a tag and a checklist does no work once it is
// shown: the editor places its embedded views once, not on every turn of the event loop.
TEST_F(NoteScreenIdleTest, AnOpenNoteWithAPictureLinksTagsAndAChecklistSettles) {
    const QString target = addNote(QStringLiteral("target"));
    const QString trip = addNote(QStringLiteral("trip"));
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("trip.png"));
    ASSERT_TRUE(picture.save(path));
    rememberInsertedImage(path);
    NoteScreen& s = open();
    ASSERT_TRUE(waitLoaded());
    // Two notes are stored, so the position is looked up by id instead of assuming a list order.
    wait(s.state().selectNote(s.state().noteIndexOf(trip)));
    ASSERT_TRUE(waitUntil([&] { return s.state().selectedNoteIndex != -1; }));
    norv::richtext::RichTextController* controller = s.state().controller();
    // List attributes sit on the newline that ends a line: "pack" becomes an unchecked item and
    // "book" a checked one. The newline before "pack" closes the picture's line.
    controller->setDocument(norv::richtext::Document::fromJson(QJsonArray{
        QJsonObject{{"insert", "trip\nday one #travel see "}},
        QJsonObject{
            {"insert", QJsonObject{{note_content::kNoteLink,
                                    note_content::writeLinkPayload(target, QStringLiteral("target"))}}}},
        QJsonObject{{"insert", "\n"}},
        QJsonObject{{"insert", QJsonObject{{note_content::kImage, path}}},
                    {"attributes", QJsonObject{{"width", 240}, {"height", 160}}}},
        QJsonObject{{"insert", "\npack"}},
        QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"list", "unchecked"}}}},
        QJsonObject{{"insert", "book"}},
        QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"list", "checked"}}}}}));
    // "#travel" came in as plain text without attributes, so this has to follow setDocument.
    s.state().applyInlineTagStyles();
    auto* editor = s.findChild<norv::richtext::RichTextEditor*>(QStringLiteral("noteEditor"));
    ASSERT_NE(editor, nullptr);
    ResizableQuillImage* image = nullptr;
    // The image widget may not exist yet, so each try looks it up again, and the null check guards
    // the calls after it.
    ASSERT_TRUE(waitUntil([&] {
        image = editor->findChild<ResizableQuillImage*>();
        return image && image->isVisible() && image->showsPicture();
    }));

    norv::test::IdleEvents events(&s);
    // The streamed text is built only on failure and shows at most the first twenty entries.
    EXPECT_TRUE(events.settle()) << events.take().mid(0, 20).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(image->isVisible());
}

// The graph pane does no work once its layout has come to rest.
TEST_F(NoteScreenIdleTest, TheGraphSettlesOnceItIsLaidOut) {
    // Both texts carry "#work", while the titles do not.
    addNote(QStringLiteral("first"), std::nullopt, false, QStringLiteral("one #work"));
    addNote(QStringLiteral("second"), std::nullopt, false, QStringLiteral("two #work"));
    NoteScreen& s = open();
    ASSERT_TRUE(waitLoaded());
    QTest::mouseClick(child<QPushButton>(QStringLiteral("graphViewRow")), Qt::LeftButton);
    GraphViewScreen* graph = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        graph = child(QStringLiteral("noteGraphPane"))->findChild<GraphViewScreen*>();
        return graph && graph->isVisible() && graph->noteGraph().data.vertexCount() > 0;
    }));

    norv::test::IdleEvents events(&s);
    EXPECT_TRUE(events.settle()) << events.take().mid(0, 20).join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace app::test
