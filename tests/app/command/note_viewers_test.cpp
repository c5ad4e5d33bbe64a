/*
 * Tests how notes are shown read-only in the command area, from the pure readers up to the
 * dialogs. The first tests feed tables of input to functions that extract ids, previews, link data
 * and sizes. NoteEmbedsTest builds embed widgets in a bare host window, and NoteViewersTest stores
 * notes as one of two users and opens them in the preview, the content dialog and the references
 * panel. Loading is asynchronous, so the tests wait for a state before they check it, and embeds
 * are addressed by their character position in the document.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/note_content_dialog.h"
#include "app/features/command/views/spaces/note_preview_dialog.h"
#include "app/features/command/views/spaces/note_references_panel.h"
#include "app/features/notes/services/note_images.h"
#include "app/space_notes_bridge.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

using norv::richtext::Attributes;
using norv::richtext::Embed;

// Lower-case and 36 characters long; the cases below upper-case it or cut it to break the match.
const QString kNoteUuid = QStringLiteral("0a1b2c3d-4e5f-6789-abcd-ef0123456789");

TEST(NoteViewerReaders, TheNoteIdOfASpaceFileIdIsFoundAnywhereInIt) {
    // A match needs a lower-case "note_", 36 characters, an underscore and something after it. The
    // row of 36 hyphens shows that the places of the hyphens are not checked, while 35 characters
    // or upper-case hex digits are refused. Text before "note_" and after the number does no harm.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"note_" + kNoteUuid + "_1712345678901", kNoteUuid},
        {"space/abc/note_" + kNoteUuid + "_7.note", kNoteUuid},
        {"note_" + kNoteUuid.toUpper() + "_1712345678901", std::nullopt},
        {"note_" + kNoteUuid, std::nullopt},
        {"note_" + kNoteUuid + "_", std::nullopt},
        {"note_" + kNoteUuid.left(35) + "_12", std::nullopt},
        {"Note_" + kNoteUuid + "_12", std::nullopt},
        {"note_" + QString(36, u'-') + "_1", QString(36, u'-')},
        {"", std::nullopt},
    };
    for (const auto& [fileId, noteId] : cases)
        EXPECT_EQ(NoteContentDialog::_extractNoteIdFromFileId(fileId), noteId) << fileId.toStdString();
}

TEST(NoteViewerReaders, TheCardPreviewJoinsTheTextInsertsOnOneLine) {
    const auto ops = [](const char* json) { return QJsonDocument::fromJson(json).array(); };
    // Embeds add nothing, not even a space, so "a", a link and "b\n" give "ab". A run of line
    // breaks becomes one space and the ends are trimmed: "  앞\n" and "뒤  " give "앞 뒤". Entries
    // that are not objects, or that have no insert, are passed over.
    const QList<std::pair<QJsonArray, QString>> cases = {
        {ops(R"([{"insert":"첫 문단\n\n\n둘째 문단\n"}])"), "첫 문단 둘째 문단"},
        {ops(R"([{"insert":{"image":"https://a.example/x.png"}},{"insert":{"hr":true}},{"insert":"\n"}])"),
         ""},
        {ops(R"([{"insert":"a"},{"insert":{"noteLink":"{}"}},{"insert":"b\n"}])"), "ab"},
        {ops(R"([{"insert":"  앞\n"},"텍스트",5,null,{"retain":3},{"insert":"뒤  "}])"), "앞 뒤"},
        {ops(R"([])"), ""},
    };
    for (const auto& [operations, preview] : cases)
        EXPECT_EQ(NoteReferencesPanel::_extractContentPreview(operations), preview)
            << QJsonDocument(operations).toJson(QJsonDocument::Compact).toStdString();
}

TEST(NoteViewerReaders, NoteLinkDataGivesTheIdAndTitleTheLinkShowsAndTapsWith) {
    // A missing or null field falls back to its default, and so does an empty title. A field of
    // the wrong type makes the whole data the title and leaves the id empty, even where the other
    // field was usable: {"id":7,"title":"회의록"} loses its title as well. Text that is no JSON
    // object goes the same way, except that a JSON string is shown without its quotes.
    const QList<std::pair<QString, NoteLinkData>> cases = {
        {R"({"id":"n1","title":"회의록"})", {"n1", "회의록"}},
        {R"({"id":"n1"})", {"n1", "Unknown Note"}},
        {R"({"id":null,"title":null})", {"", "Unknown Note"}},
        {R"({"id":"n1","title":""})", {"n1", "Unknown Note"}},
        {R"({"id":7,"title":"회의록"})", {"", R"({"id":7,"title":"회의록"})"}},
        {R"({"id":"n1","title":["x"]})", {"", R"({"id":"n1","title":["x"]})"}},
        {R"("그냥 제목")", {"", "그냥 제목"}},
        {"제목만 있는 링크", {"", "제목만 있는 링크"}},
        {"[1,2]", {"", "[1,2]"}},
        {"42", {"", "42"}},
        {R"({"id":"n1"}, {"id":"n2"})", {"", R"({"id":"n1"}, {"id":"n2"})"}},
        {"", {"", "Unknown Note"}},
    };
    for (const auto& [data, link] : cases) {
        const NoteLinkData read = readNoteLinkData(data);
        EXPECT_EQ(read.id, link.id) << data.toStdString();
        EXPECT_EQ(read.title, link.title) << data.toStdString();
    }
}

TEST(NoteViewerReaders, ThePreviewsPlainTextFormsNameTheLinksAndTheViewerKeepsTheDefault) {
    // The empty callback is enough here, as plain text never taps.
    const ReadOnlyNoteLinkEmbedBuilder note({});
    const ReadOnlyCanvasLinkEmbedBuilder canvas;
    const ReadOnlyPdfLinkEmbedBuilder pdf;
    struct Case {
        // Points at the builders declared above, which outlive the list of cases.
        const norv::richtext::EmbedBuilder* builder;
        QJsonValue data;
        QString text;
    };
    // The fallback title here is "노트", not the "Unknown Note" of the drawn link. A title that is
    // no string gives the whole raw data, and a JSON string keeps its quotes, unlike in
    // readNoteLinkData. Canvas and PDF links put their data in unread, so the canvas row shows the
    // JSON and not "보드".
    const QList<Case> cases = {
        {&note, R"({"id":"n1","title":"회의록"})", "[노트 링크: 회의록]"},
        {&note, R"({"id":"n1"})", "[노트 링크: 노트]"},
        {&note, R"({"id":"n1","title":null})", "[노트 링크: 노트]"},
        {&note, R"({"id":"n1","title":3})", R"([노트 링크: {"id":"n1","title":3}])"},
        {&note, R"("제목")", R"([노트 링크: "제목"])"},
        {&note, "그냥 글", "[노트 링크: 그냥 글]"},
        {&note, "", "[노트 링크: 노트]"},
        {&note, QJsonValue(), "[노트 링크: 노트]"},
        {&canvas, R"({"id":"c1","title":"보드"})", R"([캔버스 링크: {"id":"c1","title":"보드"}])"},
        {&pdf, "보고서.pdf", "[PDF 링크: 보고서.pdf]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.builder->toPlainText(Embed{c.builder->key(), c.data}), c.text) << c.text.toStdString();

    // The image builder's text serves as the default form to compare with. The space-note builders
    // must all give it, the note link included, although its data holds a title.
    const QString standard = ReadOnlyImageEmbedBuilder().toPlainText(Embed{"image", "x"});
    EXPECT_EQ(ReadOnlyHrEmbedBuilder().toPlainText(Embed{"hr", true}), standard);
    for (const auto& builder : readOnlyEmbedBuilders(ReadOnlyEmbedVariant::SpaceNote))
        EXPECT_EQ(builder->toPlainText(Embed{builder->key(), R"({"id":"n1","title":"t"})"}), standard)
            << builder->key().toStdString();
}

TEST(NoteViewerReaders, SizeAttributesAreReadAsNumbersOnly) {
    // The string "420" is not converted and a style text is not searched, so both end at the
    // fallback of 300 passed below. Booleans and null do too.
    const QList<std::tuple<Attributes, double>> cases = {
        {Attributes{{"width", 420}}, 420},
        {Attributes{{"width", 120.5}}, 120.5},
        {Attributes{{"width", "420"}}, 300},
        {Attributes{{"width", "420px"}}, 300},
        {Attributes{{"width", true}}, 300},
        {Attributes{{"width", QJsonValue()}}, 300},
        {Attributes{{"style", "width: 420px;"}}, 300},
        {Attributes{}, 300},
    };
    for (const auto& [attributes, width] : cases)
        EXPECT_EQ(ReadOnlyImageEmbedBuilder::_getDoubleAttribute(attributes, "width", 300), width);
}

// The builders drawing real widgets, offscreen.
class NoteEmbedsTest : public ::testing::Test {
protected:
    // Makes the context an editor would hand to the builder, with host as the widget to build
    // into. The key comes from the builder itself, so a test supplies just data and attributes.
    // The tests keep the result as a plain pointer and do not delete it.
    QWidget* build(norv::richtext::EmbedBuilder& builder, QJsonValue data, Attributes attributes = {}) {
        norv::richtext::EmbedContext context;
        context.embed = Embed{builder.key(), std::move(data)};
        context.attributes = std::move(attributes);
        context.readOnly = true;
        return builder.build(context, &host);
    }
    // A real picture file in the test's folder.
    QString pictureFile() {
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        // A failed save is reported here, where the cause is plain, instead of later as a picture
        // that doesn't load.
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Shows `view` in its shown host, as an editor places an embed that comes into view.
    void inView(QWidget* view) {
        host.resize(400, 300);
        host.show();
        view->show();
    }

    // Declared before host so that it is destroyed after it: the widgets are gone before the
    // folder and its picture are removed.
    QTemporaryDir dir;
    QWidget host;
};

TEST_F(NoteEmbedsTest, ImagesTakeTheirBoxFromNumericSizesAndShowOnlyPicturesThisClientInserted) {
    ReadOnlyImageEmbedBuilder preview;
    const QString path = pictureFile();
    // A shared note naming an existing local file: nothing is read, the failure box shows at once.
    auto* foreign = qobject_cast<ReadOnlyImageView*>(build(preview, path));
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->state(), ReadOnlyImageView::State::Failed);
    // The box used when no size attributes are given.
    EXPECT_EQ(foreign->box(), QSizeF(300, 200));

    // Must come after the first build. The path and the file are the same in both, so this call is
    // what turns the refusal into a picture that loads.
    rememberInsertedImage(path);
    auto* own =
        qobject_cast<ReadOnlyImageView*>(build(preview, path, Attributes{{"width", "120"}, {"height", 90}}));
    ASSERT_NE(own, nullptr);
    // The width "120" is a string and is ignored, leaving 300, while the numeric 90 replaces the
    // default height of 200.
    EXPECT_EQ(own->box(), QSizeF(300, 90));
    EXPECT_EQ(own->sizeHint(), QSize(300, 90));
    // A picture is fetched once it is in view.
    ASSERT_TRUE(norv::test::flushEvents());
    // Still loading after the pending events have run, because the view has not been shown yet.
    EXPECT_EQ(own->state(), ReadOnlyImageView::State::Loading);
    inView(own);
    ASSERT_TRUE(waitUntil([&] { return own->state() != ReadOnlyImageView::State::Loading; }));
    EXPECT_EQ(own->state(), ReadOnlyImageView::State::Shown);

    // An address of another scheme behind "http" is not fetched either.
    auto* odd = qobject_cast<ReadOnlyImageView*>(build(preview, "httpx://example.invalid/a.png"));
    inView(odd);
    ASSERT_TRUE(waitUntil([&] { return odd->state() != ReadOnlyImageView::State::Loading; }));
    EXPECT_EQ(odd->state(), ReadOnlyImageView::State::Failed);
}

TEST_F(NoteEmbedsTest, PreviewLinksShowTheirTitlesAndOnlyNoteLinksTap) {
    // One entry per tap, as id, bar and title, so an empty id stays visible as a leading bar.
    QStringList taps;
    ReadOnlyNoteLinkEmbedBuilder note([&](QWidget* context, const QString& id, const QString& title) {
        EXPECT_NE(context, nullptr);
        taps << id + '|' + title;
    });
    host.resize(400, 200);
    // The host has to be on screen before the labels in it can become visible and take clicks.
    host.show();
    auto* link = qobject_cast<QLabel*>(build(note, R"({"id":"n1"})"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Unknown Note"));
    // Plain text keeps a title such as "<b>제목</b>" from being rendered as markup.
    EXPECT_EQ(link->textFormat(), Qt::PlainText);
    // The host has no layout here, so the label needs its size set before it is clicked.
    link->adjustSize();
    link->show();
    QTest::mouseClick(link, Qt::LeftButton);
    auto* plain = qobject_cast<QLabel*>(build(note, "<b>제목</b>"));
    plain->adjustSize();
    plain->show();
    QTest::mouseClick(plain, Qt::LeftButton);
    // Data that is no JSON still taps: the callback gets an empty id and the raw text, and it is
    // left to the callback to say that there is no note.
    EXPECT_EQ(taps, (QStringList{"n1|Unknown Note", "|<b>제목</b>"}));

    ReadOnlyCanvasLinkEmbedBuilder canvas;
    auto* canvasLink = qobject_cast<QLabel*>(build(canvas, R"({"id":"c1","title":"보드"})"));
    EXPECT_EQ(canvasLink->text(), QStringLiteral(R"({"id":"c1","title":"보드"})"));
    EXPECT_EQ(canvasLink->palette().color(QPalette::WindowText), theme::color::purple);
    // The plain arrow tells the user that a canvas link doesn't react to a click.
    EXPECT_EQ(canvasLink->cursor().shape(), Qt::ArrowCursor);

    // The space-note viewer's chips hold the raw data.
    ReadOnlyNoteLinkEmbedBuilder chip({}, ReadOnlyEmbedVariant::SpaceNote);
    QWidget* shown = build(chip, R"({"id":"n1","title":"회의록"})");
    EXPECT_EQ(shown->objectName(), QStringLiteral("noteLinkChip"));
    // The chip shows the JSON as stored, where the preview's label would show "회의록".
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("chipText"))->text(),
              QStringLiteral(R"({"id":"n1","title":"회의록"})"));
    ReadOnlyHrEmbedBuilder rule;
    EXPECT_TRUE(rule.expanded());
    EXPECT_EQ(build(rule, true)->sizeHint().height(), 33);
}

// Notes of two users on the embedded backend, read through the application's bridge.
class NoteViewersTest : public AppFixture {
protected:
    // Tests add ann's notes right after this without signing in, so they count on ann being the
    // signed-in user when it returns.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        window.resize(1200, 800);
        window.show();
    }

    // A note row of `creator` (the signed-in user must be that creator), liked by the creator when `liked`.
    QString addNote(const QString& creator, const QString& title, QJsonArray content, bool shared,
                    bool liked = false) {
        const QJsonObject row{{"title", title},
                              {"content", content},
                              {"creator_id", creator},
                              {"is_shared", shared},
                              {"created_at", "2026-03-04T05:06:07Z"}};
        // Asks for the inserted row back, because the backend assigns the id that links and
        // references need.
        const QString id =
            wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
                .toObject()
                .value(QStringLiteral("id"))
                .toString();
        // Adds one like, which a preview that reads the note afresh must count.
        if (liked)
            wait(backend()
                     .from(QStringLiteral("note_likes"))
                     .insert(QJsonObject{{"note_id", id}, {"user_id", creator}})
                     .execute());
        return id;
    }

    // The line break ends the paragraph, so a stored line "everyone" is read back as "everyone\n".
    static QJsonArray text(const QString& line) { return QJsonArray{QJsonObject{{"insert", line + "\n"}}}; }
    static QJsonObject linkTo(const QString& id, const QString& title) {
        // The link's data is JSON written into a string, not a nested object, so whoever reads the
        // embed has to parse it a second time.
        const QString data = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"title", title}}).toJson(QJsonDocument::Compact));
        return QJsonObject{{"insert", QJsonObject{{"noteLink", data}}}};
    }

    // Holds just the id and ann as creator, with no title or content and zero likes, so whatever
    // text a preview shows must come from loading the note.
    NoteReference reference(const QString& id) { return NoteReference{id, {}, {}, ann, {}, 0}; }

    // The preview over the window, once its note has loaded.
    NotePreviewDialog* openPreview(const QString& id) {
        NotePreviewDialog* dialog =
            NotePreviewDialog::openOver(reference(id), makeSpaceNotesAccess(), &window);
        // Loading also ends when it fails, so callers check errorText() before they rely on the
        // content.
        EXPECT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
        return dialog;
    }

    // Taps the note link embed at `position` of the preview.
    static void tapLinkAt(NotePreviewDialog* dialog, qsizetype position) {
        QWidget* link = dialog->editor()->embedWidgetAt(position);
        // ASSERT leaves this helper, not the test that called it, which goes on after a failed
        // tap.
        ASSERT_NE(link, nullptr);
        // The embed widget can exist before it is placed in view, and a click sent earlier would
        // not reach it.
        ASSERT_TRUE(waitUntil([&] { return link->isVisible(); }));
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    QString bob, ann;
    QWidget window;
};

TEST_F(NoteViewersTest, APrivateNoteBehindALinkGivesTheAlertOverTheKeptPreview) {
    // Bob's notes have to be added in his own session. Ann signs in again afterwards, because the
    // links are to be followed by someone who is not their author.
    signIn(QStringLiteral("bob@example.com"));
    const QString hidden = addNote(bob, QStringLiteral("비밀"), text(QStringLiteral("bob only")), false);
    const QString open =
        addNote(bob, QStringLiteral("공개 노트"), text(QStringLiteral("everyone")), true, true);
    signIn(kEmail);
    // Embeds count as one character. "시작\n" fills positions 0 to 2, the link to the private note
    // is at 3, the one to the shared note at 5 and the one with just a title at 7, with a line
    // break after each. The taps below depend on these numbers.
    const QString mine = addNote(
        ann, QStringLiteral("내 노트"),
        QJsonArray{QJsonObject{{"insert", "시작\n"}}, linkTo(hidden, "비밀 노트"),
                   QJsonObject{{"insert", "\n"}}, linkTo(open, "공개 노트"), QJsonObject{{"insert", "\n"}},
                   linkTo("", "제목뿐"), QJsonObject{{"insert", "\n"}}},
        false);

    NotePreviewDialog* preview = openPreview(mine);
    ASSERT_FALSE(preview->errorText().has_value());
    // Kept to prove that the refused link leaves the document as it was.
    const QString shown = preview->controller()->document().toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("시작\n")));

    tapLinkAt(preview, 3);
    NoteAccessAlert* alert = nullptr;
    // The note is looked up in the backend first, so the alert appears some time after the tap.
    ASSERT_TRUE(waitUntil([&] { return (alert = preview->findChild<NoteAccessAlert*>()) != nullptr; }));
    EXPECT_EQ(alert->text(), QStringLiteral("비밀 노트는 작성자의 private 노트입니다."));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("노트에 접근할 수 없습니다"));
    EXPECT_FALSE(preview->isClosed());
    EXPECT_EQ(preview->controller()->document().toPlainText(), shown);
    // Dismissed so that the alert doesn't stand over the preview during the next taps.
    alert->findChild<QPushButton*>(QStringLiteral("alertOk"))->click();

    // A link that holds only a title says so and reads nothing.
    tapLinkAt(preview, 7);
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(preview) != nullptr; }));
    EXPECT_EQ(SnackBar::current(preview)->text(), QStringLiteral("참조된 노트를 찾을 수 없습니다: 제목뿐"));

    // A readable note replaces the preview, which closes (and may be gone by the time it is checked).
    const QPointer<NotePreviewDialog> replaced(preview);
    NotePreviewDialog* next = nullptr;
    // Connected before the tap, or the signal could pass unheard and the wait below would time
    // out.
    QObject::connect(preview, &NotePreviewDialog::replacedBy, [&](NotePreviewDialog* d) { next = d; });
    tapLinkAt(preview, 5);
    ASSERT_TRUE(waitUntil([&] { return next != nullptr; }));
    EXPECT_EQ(next->reference().id, open);
    // The like added with the shared note, so the reference for the new preview was filled from
    // the backend and not from the link, which holds just an id and a title.
    EXPECT_EQ(next->reference().likesCount, 1);
    ASSERT_TRUE(waitUntil([&] { return !next->isLoading(); }));
    EXPECT_EQ(next->controller()->document().toPlainText(), QStringLiteral("everyone\n"));
    EXPECT_TRUE(!replaced || replaced->isClosed());
    EXPECT_FALSE(next->isClosed());
    next->close();
}

TEST_F(NoteViewersTest, ThePreviewShowsTheAuthorAndAnUnreadableNotesError) {
    const QString mine = addNote(ann, QStringLiteral("내 노트"), text(QStringLiteral("본문")), false);
    NotePreviewDialog* preview = openPreview(mine);
    // The author's name is a separate result that may arrive after the note itself, so the end of
    // loading is not enough to wait for.
    ASSERT_TRUE(waitUntil([&] { return preview->findChild<QLabel*>("authorName")->text() == "ann"; }));
    EXPECT_EQ(preview->findChild<QLabel*>("authorLine")->text(), QStringLiteral(" · 0 likes"));
    preview->close();

    // No note was stored under this id, so loading ends with an error.
    NotePreviewDialog* missing = openPreview(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    ASSERT_TRUE(missing->errorText().has_value());
    // Checks just the beginning, since the rest is the backend's own message.
    EXPECT_TRUE(missing->errorText()->startsWith(QStringLiteral("Error loading note: ")));
    missing->close();
}

TEST_F(NoteViewersTest, PreviewLinksOpenOnlyThroughTheLauncher) {
    QList<QUrl> opened;
    // Replaces the real opening of addresses with a record of them. Returning true reports the
    // address as opened.
    UrlLauncherService::setOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // The text is "web file": positions 0 to 2 are the web link, 3 is the space and 4 to 7 are the
    // file link. The clicks at 1 and 6 therefore land inside one link each.
    const QJsonArray content{
        QJsonObject{{"insert", "web"}, {"attributes", QJsonObject{{"link", "https://a.example/x"}}}},
        QJsonObject{{"insert", " "}},
        QJsonObject{{"insert", "file"}, {"attributes", QJsonObject{{"link", "file:///etc/passwd"}}}},
        QJsonObject{{"insert", "\n"}}};
    NotePreviewDialog* preview = openPreview(addNote(ann, QStringLiteral("링크"), content, false));
    norv::richtext::RichTextEditor* editor = preview->editor();
    QWidget* area = editor->textArea();
    // A scroll area takes mouse events on its viewport, so the character's centre is mapped from
    // the text area's coordinates to the viewport's first.
    const auto click = [&](qsizetype position) {
        QWidget* viewport = qobject_cast<QAbstractScrollArea*>(area)->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          viewport->mapFrom(area, editor->characterRect(position).center()));
    };
    ASSERT_TRUE(waitUntil([&] { return area->isVisible(); }));
    click(1);
    click(6);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Both clicks were sent before the wait, and the list must hold the web address alone: the
    // file link is not passed on to the opener.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://a.example/x"))});
    // The opener refers to the local list, so it must be taken out before the test returns.
    UrlLauncherService::setOpener({});
    preview->close();
}

TEST_F(NoteViewersTest, TheContentDialogShowsTheStoredNoteWithItsFooterOrTheExtractionError) {
    // In place before the first dialog is made, so the line printed at the start of loading is
    // caught.
    norv::test::ConsoleCapture console;
    // "할 일" and its line break fill positions 0 to 3, which puts the rule at 4 and the PDF link at
    // 5. The checked state sits on the line break, as attributes of a whole line do in this
    // format.
    const QJsonArray content{QJsonObject{{"insert", "할 일"}},
                             QJsonObject{{"insert", "\n"}, {"attributes", QJsonObject{{"list", "checked"}}}},
                             QJsonObject{{"insert", QJsonObject{{"hr", true}}}},
                             QJsonObject{{"insert", QJsonObject{{"pdfLink", "보고서.pdf"}}}},
                             QJsonObject{{"insert", "\n"}}};
    const QString id = addNote(ann, QStringLiteral("공간 노트"), content, true);
    NoteContentDialog dialog("note_" + id + "_1712345678901", QStringLiteral("공간 노트.note"),
                             makeSpaceNotesAccess(), &window);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isLoading(); }));
    ASSERT_FALSE(dialog.errorText().has_value()) << dialog.errorText()->toStdString();
    // A count of one also shows that the note was loaded once and not again when the dialog was
    // shown.
    EXPECT_EQ(console.count("📝 노트 내용 로드 시작: " + id), 1);
    EXPECT_EQ(console.count(QStringLiteral("✅ 노트 내용 로드 완료: 공간 노트")), 1);
    EXPECT_EQ(dialog.findChild<QLabel*>("noteVisibility")->text(), QStringLiteral("공개"));
    // The row stores UTC and the footer shows local time, so the expected text is converted the
    // same way and the test holds in any time zone.
    EXPECT_EQ(dialog.findChild<QLabel*>("noteCreated")->text(),
              QDateTime::fromString("2026-03-04T05:06:07Z", Qt::ISODate)
                  .toLocalTime()
                  .toString("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(dialog.findChild<QLabel*>("noteLikesHeart"), nullptr) << "no heart without likes";
    // The rule of the note is drawn, and the ticked line greyed and struck through.
    ASSERT_NE(dialog.editor(), nullptr);
    // Embed widgets are made after the content is set, so the editor may have none yet when
    // loading ends.
    ASSERT_TRUE(waitUntil([&] { return dialog.editor()->embedWidgetAt(4) != nullptr; }));
    EXPECT_EQ(dialog.editor()->embedWidgetAt(4)->objectName(), QStringLiteral("readOnlyRule"));
    EXPECT_EQ(dialog.editor()->embedWidgetAt(5)->objectName(), QStringLiteral("pdfLinkChip"));
    const norv::richtext::TextStyle ticked = NoteContentDialog::checkedStyle("list", "checked");
    EXPECT_EQ(ticked.strikeOut, true);
    // An unchecked item gets an empty style, which leaves its text as the editor draws it by
    // default.
    EXPECT_TRUE(NoteContentDialog::checkedStyle("list", "unchecked").isEmpty());

    // The upper-case id no longer fits the pattern, so this dialog fails at the extraction
    // although the note exists.
    const QString wrong = "note_" + id.toUpper() + "_1";
    NoteContentDialog failed(wrong, QStringLiteral("x.note"), makeSpaceNotesAccess(), &window);
    // This dialog is never shown, yet its loading has to end: it must not depend on show().
    ASSERT_TRUE(waitUntil([&] { return !failed.isLoading(); }));
    EXPECT_EQ(failed.errorText(), "파일 ID에서 노트 ID를 추출할 수 없습니다: " + wrong);
    EXPECT_EQ(failed.findChild<QLabel*>("noteError")->text(), *failed.errorText());
    // Without a note there is no visibility, date or like count to show, so the footer is not
    // built at all.
    EXPECT_EQ(failed.findChild<QWidget*>("noteFooter"), nullptr);
    // Covers both dialogs, so the first one printed no error and the second exactly one.
    EXPECT_EQ(console.count(QStringLiteral("❌ 노트 로드 오류: ")), 1);
}

TEST_F(NoteViewersTest, TheReferencePanelsCardsShowTheNotesAndOpenTheirPreview) {
    const QString id =
        addNote(ann, QStringLiteral("참조 노트"), text(QStringLiteral("첫 줄\n\n둘째 줄")), false, true);
    // The stored note has a like while this reference says 0. The card below must show "0",
    // because it is built from the reference and not from the backend.
    NoteReference used{id,
                       QStringLiteral("참조 노트"),
                       text(QStringLiteral("첫 줄\n\n둘째 줄")),
                       ann,
                       QDateTime::fromString("2026-03-04T05:06:07Z", Qt::ISODate),
                       0};
    // The same note with another creator, so the two rows differ just in the author that has to be
    // looked up.
    NoteReference other = used;
    other.creatorId = bob;
    // Counts the calls of the close callback, which must come from the button and not from opening
    // a card.
    int closes = 0;
    NoteReferencesPanel panel(
        {used, other}, [&] { ++closes; }, makeSpaceNotesAccess(), &window);
    panel.show();
    EXPECT_EQ(panel.width(), 300);
    EXPECT_EQ(panel.title(), QStringLiteral("참조된 노트"));
    NoteReferenceModel* model = panel.model();
    ASSERT_EQ(model->rowCount(), 2);
    // The content "첫 줄\n\n둘째 줄\n" is shortened to the single line "첫 줄 둘째 줄", and the date is the
    // local day.
    EXPECT_EQ(
        NoteReferencesPanel::_buildNoteCard(used),
        (NoteCard{"참조 노트", "0", "첫 줄 둘째 줄", used.createdAt.toLocalTime().toString("yyyy-MM-dd")}));
    // The names are looked up after the panel is made, so both rows must reach the shown state
    // before they are read.
    ASSERT_TRUE(waitUntil([&] {
        return model->index(0).data(NoteReferenceModel::AuthorStateRole).toInt() ==
                   NoteReferenceModel::AuthorShown &&
               model->index(1).data(NoteReferenceModel::AuthorStateRole).toInt() ==
                   NoteReferenceModel::AuthorShown;
    }));
    EXPECT_EQ(model->index(0).data(NoteReferenceModel::AuthorNameRole).toString(), QStringLiteral("ann"));
    EXPECT_EQ(model->index(1).data(NoteReferenceModel::AuthorNameRole).toString(), QStringLiteral("bob"));

    // Sends the list's signal directly, so the test doesn't depend on where the card is drawn.
    Q_EMIT panel.list()->clicked(model->index(0));
    NotePreviewDialog* preview = nullptr;
    // The preview is looked for under the window, not under the panel, so it has to be opened over
    // the panel's parent.
    ASSERT_TRUE(waitUntil([&] { return (preview = window.findChild<NotePreviewDialog*>()) != nullptr; }));
    EXPECT_EQ(preview->reference().id, id);
    preview->close();
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace app::test
