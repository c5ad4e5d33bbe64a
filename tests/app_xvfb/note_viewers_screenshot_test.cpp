/*
 * Opens the same stored note in two read-only viewers and checks by pixel colour that its embeds
 * were painted. The fixture makes a user, a parent window and a green picture file registered as
 * inserted, and addEveryEmbedNote() writes the note and one like to the backend. The tests then
 * wait for the note, wait again for its picture, grab the dialog once, and count colours inside
 * the area of an embed found by its document position. Those positions follow from the order and
 * length of the inserts, so the note's content and the numbers in the tests must change together.
 */
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/common/theme.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/features/command/views/spaces/note_content_dialog.h"
#include "app/features/command/views/spaces/note_preview_dialog.h"
#include "app/features/notes/services/note_images.h"
#include "app/space_notes_bridge.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/picture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::countIn;
using norv::test::near;
using norv::test::settledPicture;

// What the X server shows of `root`, once something is drawn, saved beside the test program.
QImage viewerPicture(QWidget& root, const QString& name) {
    // The predicate keeps a blank first frame from being taken as the settled picture.
    const QImage image =
        settledPicture(root, [](const QImage& shown) { return norv::test::showsSomething(shown); });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/%1.png").arg(name));
    return image;
}

class NoteViewersScreenshotTest : public AppFixture {
protected:
    // The base SetUp comes first because addUser() works on what it prepares. A failed ASSERT ends
    // SetUp early, and GoogleTest then skips the test body, so no test runs without the picture
    // file.
    void SetUp() override {
        AppFixture::SetUp();
        ann = addUser(kEmail, QStringLiteral("ann"));
        window.resize(1200, 900);
        window.show();
        picture = dir.filePath(QStringLiteral("green.png"));
        // The size equals the width and height attributes the note gives this embed, so the
        // picture is expected to fill its box with one flat green. PNG is lossless, which keeps
        // the colour exact.
        QImage image(160, 80, QImage::Format_RGB32);
        image.fill(QColor(0x00, 0xC8, 0x00));
        ASSERT_TRUE(image.save(picture));
        // Registered before a viewer builds its embeds. The note's second image path is never
        // registered, and the failure box in both tests depends on that difference.
        rememberInsertedImage(picture);
    }

    // A note of Ann holding every embed: a picture this client inserted, one it did not, the three links
    // and a rule.
    QString addEveryEmbedNote(bool shared) {
        // A note link carries its id and title as JSON text inside a string, not as a nested
        // object. The canvas and pdf links below hold a plain name instead.
        const QString linkData = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", "n1"}, {"title", "회의록"}}).toJson(QJsonDocument::Compact));
        // Each embed takes one position and text takes one per character. The first line is 8
        // characters and a newline, positions 0 to 8, so the green picture is at 9, the second at
        // 11, the note link at 13, the canvas link at 15, the pdf link at 17 and the rule at 19. A
        // longer first line would shift them all.
        const QJsonArray content{
            QJsonObject{{"insert", "모든 embed\n"}},
            QJsonObject{{"insert", QJsonObject{{"image", picture}}},
                        {"attributes", QJsonObject{{"width", 160}, {"height", 80}}}},
            QJsonObject{{"insert", "\n"}},
            QJsonObject{{"insert", QJsonObject{{"image", "/etc/hostname"}}},
                        {"attributes", QJsonObject{{"width", 220}, {"height", 90}}}},
            QJsonObject{{"insert", "\n"}},
            QJsonObject{{"insert", QJsonObject{{"noteLink", linkData}}}},
            QJsonObject{{"insert", " "}},
            QJsonObject{{"insert", QJsonObject{{"canvasLink", "캔버스"}}}},
            QJsonObject{{"insert", " "}},
            QJsonObject{{"insert", QJsonObject{{"pdfLink", "보고서.pdf"}}}},
            QJsonObject{{"insert", "\n"}},
            QJsonObject{{"insert", QJsonObject{{"hr", true}}}},
            QJsonObject{{"insert", "끝\n"}},
        };
        const QJsonObject row{{"title", "모든 embed"},
                              {"content", content},
                              {"creator_id", ann},
                              {"is_shared", shared},
                              {"created_at", "2026-03-04T05:06:07Z"}};
        // select().single() makes the insert answer with the stored row, from which the generated
        // id is read. An answer without a string id yields an empty id here instead of an error.
        const QString id =
            wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
                .toObject()
                .value(QStringLiteral("id"))
                .toString();
        // One like, so that the viewer's footer shows its heart.
        wait(backend()
                 .from(QStringLiteral("note_likes"))
                 .insert(QJsonObject{{"note_id", id}, {"user_id", ann}})
                 .execute());
        return id;
    }

    // Maps the embed widget at a document position to its rectangle in the grabbed picture. A
    // position without a widget gives an empty rectangle instead of a null dereference, so a
    // shifted position shows up as a failed pixel count.
    static QRect embedArea(const QImage& image, QWidget& root, norv::richtext::RichTextEditor* editor,
                           qsizetype position) {
        QWidget* embed = editor->embedWidgetAt(position);
        return embed ? norv::test::areaOn(image, root, embed) : QRect();
    }

    QString ann;
    QString picture;
    // Parent of both dialogs. The content dialog is a local of its test and is destroyed first,
    // which detaches it from this window and avoids a double delete.
    QWidget window;
};

// The preview with every embed: the inserted picture, the failure box of a path it did not insert, the
// blue, purple and red links and the grey rule.
TEST_F(NoteViewersScreenshotTest, ThePreviewDrawsEveryEmbed) {
    const QString id = addEveryEmbedNote(false);
    NotePreviewDialog* preview =
        NotePreviewDialog::openOver(NoteReference{id, {}, {}, ann, {}, 4}, makeSpaceNotesAccess(), &window);
    // The embeds exist once the note is loaded, so the editor must not be asked for widgets before
    // this.
    ASSERT_TRUE(waitUntil([&] { return !preview->isLoading(); }));
    norv::richtext::RichTextEditor* editor = preview->editor();
    // The cast gives null both for a missing widget and for a widget of another type, so the
    // assertion below also checks that position 9 is a picture.
    auto* shown = qobject_cast<ReadOnlyImageView*>(editor->embedWidgetAt(9));
    ASSERT_NE(shown, nullptr);
    // The picture reaches its shown state separately from the note, so it needs its own wait
    // before the grab.
    ASSERT_TRUE(waitUntil([&] { return shown->state() == ReadOnlyImageView::State::Shown; }));
    const QImage image = viewerPicture(*preview, QStringLiteral("note_preview_embeds"));

    const auto green = [](QColor c) { return near(c, QColor(0x00, 0xC8, 0x00), 20); };
    // Half of the 160 x 80 box, 6400 pixels, leaves room for edges and rounding.
    EXPECT_GT(countIn(image, embedArea(image, *preview, editor, 9), green), 160 * 80 / 2);
    const QRect failed = embedArea(image, *preview, editor, 11);
    EXPECT_GT(countIn(image, failed, [](QColor c) { return near(c, QColor(0xEE, 0xEE, 0xEE), 4); }),
              220 * 90 / 2);
    EXPECT_GT(countIn(image, failed, [](QColor c) { return near(c, theme::color::grey600, 40); }), 20)
        << "the broken picture and its text";
    // Glyphs and icons cover few pixels and their edges blend with the ground, hence the low count
    // and the wide tolerance for the three links.
    EXPECT_GT(countIn(image, embedArea(image, *preview, editor, 13),
                      [](QColor c) { return near(c, theme::color::blue, 40); }),
              20);
    EXPECT_GT(countIn(image, embedArea(image, *preview, editor, 15),
                      [](QColor c) { return near(c, theme::color::purple, 40); }),
              20);
    EXPECT_GT(countIn(image, embedArea(image, *preview, editor, 17),
                      [](QColor c) { return near(c, theme::color::red, 40); }),
              20);
    const QRect rule = embedArea(image, *preview, editor, 19);
    // Half the width in pixels is reached even by a line one pixel thick. An empty area would make
    // the limit 0, which a count of 0 still does not exceed.
    EXPECT_GT(countIn(image, rule, [](QColor c) { return near(c, theme::color::grey500, 10); }),
              rule.width() / 2);
    preview->close();
}

// The space-note viewer on its dark dialog: chips, the dark failure box, the rule and the footer.
TEST_F(NoteViewersScreenshotTest, TheContentDialogDrawsTheNoteOnDark) {
    const QString id = addEveryEmbedNote(true);
    // The first argument wraps the note id between a prefix and a number: id "abc" gives
    // "note_abc_1712345678901".
    NoteContentDialog dialog("note_" + id + "_1712345678901", QStringLiteral("모든 embed.note"),
                             makeSpaceNotesAccess(), &window);
    dialog.resize(840, 720);
    dialog.show();
    // editor() is tested along with the loading flag because it is dereferenced right after.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isLoading() && dialog.editor(); }));
    norv::richtext::RichTextEditor* editor = dialog.editor();
    auto* shown = qobject_cast<ReadOnlyImageView*>(editor->embedWidgetAt(9));
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown->state() == ReadOnlyImageView::State::Shown; }));
    const QImage image = viewerPicture(dialog, QStringLiteral("note_content_dialog"));

    // At scale 1 this asks for more than 151200 of the 840 x 720 pixels.
    EXPECT_GT(countIn(image, image.rect(), [](QColor c) { return near(c, QColor(0x30, 0x30, 0x30), 3); }),
              image.width() * image.height() / 4)
        << "the dark dialog";
    const QRect failed = embedArea(image, dialog, editor, 11);
    // The box is 0x42 and the dialog 0x30, 18 steps apart. With tolerances of 4 and 3 the two
    // greys cannot be mistaken for each other.
    EXPECT_GT(countIn(image, failed, [](QColor c) { return near(c, QColor(0x42, 0x42, 0x42), 4); }),
              220 * 90 / 2);
    EXPECT_GT(countIn(image, embedArea(image, dialog, editor, 13),
                      [](QColor c) { return near(c, theme::color::blue, 40); }),
              20);
    EXPECT_GT(countIn(image, embedArea(image, dialog, editor, 17),
                      [](QColor c) { return near(c, theme::color::red, 40); }),
              20);
    const QRect rule = embedArea(image, dialog, editor, 19);
    EXPECT_GT(countIn(image, rule, [](QColor c) { return near(c, theme::color::grey500, 10); }),
              rule.width() / 2);
    // The footer is looked up by object name. Its red comes from the like that addEveryEmbedNote()
    // stored.
    QWidget* footer = dialog.findChild<QWidget*>(QStringLiteral("noteFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_GT(countIn(image, norv::test::areaOn(image, dialog, footer),
                      [](QColor c) { return near(c, theme::color::red, 40); }),
              10)
        << "the heart of the likes";
}

}  // namespace
}  // namespace app::test
