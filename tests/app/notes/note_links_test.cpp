// Links in the note editor: addresses, the "@" picker and what it inserts and records, link views and
// their taps, the web-link dialog, and the graph's related notes.
#include "app/features/notes/views/note_screen/editor/note_links.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

#include "app/common/services/url_launcher_service.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/item_search_dropdown.h"
#include "app/features/notes/views/note_screen/editor/link_embed_builders.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/menus/link_dialogs.h"
#include "app/features/notes/views/note_screen/note_graph_pane.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "platform/channels/messenger.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/editor_settings.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/system/app_lifecycle.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

// A document is a list of such operations and its text ends with a line break, so the content
// lists in these tests close with a text operation that has one.
QJsonObject linkTextOp(const QString& insert) {
    return QJsonObject{{"insert", insert}};
}
// An embed is an object whose one key is the type and whose value is the payload as a string. A
// note link made by writeLinkPayload holds an id and a title, while a PDF link holds just the file
// name. In document positions an embed counts as one character.
QJsonObject linkEmbedOp(const char* type, const QString& payload) {
    return QJsonObject{{"insert", QJsonObject{{QString::fromLatin1(type), payload}}}};
}

// A note or canvas with just an id and a title.
template <typename Item>
Item linkItem(const QString& id, const QString& title) {
    Item item;
    item.id = id;
    item.title = title;
    return item;
}
const auto linkNote = linkItem<NoteModel>;
const auto linkCanvas = linkItem<CanvasModel>;

// Records what would have been handed to the system, and restores the real opener afterwards.
struct OpenedLinks {
    // The opener captures `this` and is one setting for the whole program. Two of these objects
    // must therefore not live at the same time, since the destructor of either would remove the
    // opener that the other relies on.
    OpenedLinks() {
        UrlLauncherService::setOpener([this](const QUrl& url) {
            // The encoded form keeps a blank as %20, as the expected values spell it. The default
            // form of toString() would turn it back into a blank.
            opened.append(url.toString(QUrl::FullyEncoded));
            return true;
        });
    }
    ~OpenedLinks() { UrlLauncherService::setOpener({}); }
    QStringList opened;
};

TEST(NoteLinkAddresses, NormalizeUrlKeepsItsRules) {
    const struct {
        const char* text;
        std::optional<QString> expected;
    } cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"example.com", QStringLiteral("https://example.com")},
        {"  example.com/docs?q=1  ", QStringLiteral("https://example.com/docs?q=1")},
        {"https://example.com/a b", QStringLiteral("https://example.com/a%20b")},
        {"http://Example.COM/x", QStringLiteral("http://example.com/x")},
        {"mailto:ann@example.com", QStringLiteral("mailto:ann@example.com")},
        // a host name before a port reads as a scheme: no prefix
        {"localhost:8080", QStringLiteral("localhost:8080")},
        {"192.168.0.1:8080/x", QStringLiteral("https://192.168.0.1:8080/x")},
        {"javascript:alert(1)", QStringLiteral("javascript:alert(1)")},
        {"http://exa mple.com", std::nullopt},
        {"https://[::1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeUrl(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(NoteLinkAddresses, OnlyWebAndMailLinksAreOpened) {
    const struct {
        std::optional<QString> link;
        QStringList opened;
    } cases[] = {
        {QStringLiteral("example.com"), {QStringLiteral("https://example.com")}},
        {QStringLiteral("https://example.com/a b"), {QStringLiteral("https://example.com/a%20b")}},
        {QStringLiteral("mailto:ann@example.com"), {QStringLiteral("mailto:ann@example.com")}},
        {QStringLiteral("mailto:"), {}},
        {QStringLiteral("javascript:alert(1)"), {}},
        {QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("ftp://example.com/f"), {}},
        {QStringLiteral("localhost:8080"), {}},
        {QStringLiteral("http://exa mple.com"), {}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        // Each case has its own recorder, so its list starts empty and the opener is removed again
        // before the next one is set.
        OpenedLinks links;
        // The link is normalised before its scheme is looked at, which is why "example.com" opens
        // as https and "localhost:8080", read as scheme "localhost", does not. A mail link needs
        // an address after the colon. A null string and no link at all both open nothing.
        NoteScreenState::launchLink(c.link);
        EXPECT_EQ(links.opened, c.opened) << c.link.value_or(QStringLiteral("(none)")).toStdString();
    }

    // The editor's hooks: a link run opens at once, through the same gate; other runs keep the editor's
    // own handling, and no menu of link actions is offered.
    OpenedLinks links;
    // The builder returns something to call for a link run with an address. For an empty address
    // or another attribute it returns an empty function, so the result has to be tested before it
    // is called.
    const auto tap = NoteScreenState::linkRecognizerBuilder(
        QStringLiteral("link"), QStringLiteral("example.org"), QStringLiteral("x"));
    ASSERT_TRUE(tap);
    tap();
    EXPECT_EQ(links.opened, QStringList{QStringLiteral("https://example.org")});
    EXPECT_FALSE(
        NoteScreenState::linkRecognizerBuilder(QStringLiteral("link"), QString(), QStringLiteral("x")));
    EXPECT_FALSE(NoteScreenState::linkRecognizerBuilder(QStringLiteral("bold"), true, QStringLiteral("x")));
    EXPECT_EQ(NoteScreenState::linkActionPicker(QStringLiteral("https://example.org")),
              rt::LinkMenuAction::Launch);
    rt::EditorSettings settings;
    NoteScreenState::installLinkHandlers(settings);
    ASSERT_TRUE(settings.launchUrl);
    settings.launchUrl(QStringLiteral("javascript:alert(1)"));
    // The single entry is the one from tap() above, so the javascript address handed to launchUrl
    // added none.
    EXPECT_EQ(links.opened.size(), 1);
}

TEST(NoteLinkAddresses, UuidsAreFiveGroupsOfHexDigits) {
    // Letter case does not matter, but the whole string has to match: a last group one digit short
    // fails, and so does a blank at the end. Text from elsewhere therefore has to be trimmed
    // before it is tested. "canvas-3" is the kind of id for which createNoteRelation stores
    // nothing, as a later test shows.
    EXPECT_TRUE(isValidUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_TRUE(isValidUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_FALSE(isValidUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950")));
    EXPECT_FALSE(isValidUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e ")));
    EXPECT_FALSE(isValidUuid(QStringLiteral("canvas-3")));
}

TEST(NoteLinkResolution, LinkViewsShowCurrentTitlesOrWhatTheyCanFind) {
    const QString a = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000001");
    const QString b = QStringLiteral("aaaaaaaa-0000-0000-0000-000000000002");
    // Note b is missing here and present in `accessible`, so the cases that expect b pass only if
    // the search goes on to the second list.
    const QList<NoteModel> own{linkNote(a, QStringLiteral("Alpha renamed"))};
    const QList<NoteModel> accessible{linkNote(a, QStringLiteral("Alpha renamed")),
                                      linkNote(b, QStringLiteral("Shared beta notes"))};
    const struct {
        const char* what;
        QJsonValue payload;
        ResolvedLink expected;
    } notes[] = {
        {"json: current title by id",
         note_content::writeLinkPayload(a, QStringLiteral("Alpha")),
         {a, QStringLiteral("Alpha renamed")}},
        {"json without title",
         QStringLiteral("{\"id\":\"%1\"}").arg(a),
         {a, QStringLiteral("Alpha renamed")}},
        {"json of another user's shared note",
         note_content::writeLinkPayload(b, QStringLiteral("Beta")),
         {b, QStringLiteral("Shared beta notes")}},
        {"json of a deleted note",
         note_content::writeLinkPayload(QStringLiteral("aaaaaaaa-0000-0000-0000-000000000003"),
                                        QStringLiteral("Gamma")),
         {QStringLiteral("aaaaaaaa-0000-0000-0000-000000000003"), QStringLiteral("Note Not Found")}},
        {"legacy, equal title",
         QStringLiteral("Shared beta notes"),
         {b, QStringLiteral("Shared beta notes")}},
        {"legacy, contained in a title", QStringLiteral("beta"), {b, QStringLiteral("Shared beta notes")}},
        {"legacy, containing a title",
         QStringLiteral("see Alpha renamed here"),
         {a, QStringLiteral("Alpha renamed")}},
        {"legacy without a match",
         QStringLiteral("nothing like it"),
         {QString(), QStringLiteral("nothing like it")}},
        {"json that is no object", QStringLiteral("42"), {QString(), QStringLiteral("42")}},
    };
    // A payload that is a JSON object is looked up by its id, and the stored title wins over the
    // one in the payload. If the id is unknown it is kept, with a fixed text as title. Any other
    // payload, even valid JSON such as 42, is taken as a title: an equal one matches, and so does
    // one that contains the payload or is contained in it. Without a match the id stays empty and
    // the payload itself is shown.
    for (const auto& c : notes) EXPECT_EQ(resolveNoteLink(c.payload, own, accessible), c.expected) << c.what;

    // The two lists have no canvas in common, so each result tells which list it came from.
    // Canvases differ from notes when the id is unknown: the title stored in the payload is shown,
    // and the fixed text comes only if there is none.
    const QList<CanvasModel> ownCanvases{linkCanvas(a, QStringLiteral("Board"))};
    const QList<CanvasModel> sharedCanvases{linkCanvas(b, QStringLiteral("Team sketch"))};
    const struct {
        const char* what;
        QJsonValue payload;
        ResolvedLink expected;
    } canvases[] = {
        {"own by id", note_content::writeLinkPayload(a, QStringLiteral("Old")), {a, QStringLiteral("Board")}},
        {"accessible by id",
         note_content::writeLinkPayload(b, QStringLiteral("Old")),
         {b, QStringLiteral("Team sketch")}},
        {"deleted: the stored title",
         note_content::writeLinkPayload(QStringLiteral("gone"), QStringLiteral("Old")),
         {QStringLiteral("gone"), QStringLiteral("Old")}},
        {"deleted without title",
         QStringLiteral("{\"id\":\"gone\"}"),
         {QStringLiteral("gone"), QStringLiteral("Canvas Not Found")}},
        {"legacy in own, then accessible", QStringLiteral("sketch"), {b, QStringLiteral("Team sketch")}},
        {"legacy without a match", QStringLiteral("nothing"), {QString(), QStringLiteral("nothing")}},
    };
    for (const auto& c : canvases)
        EXPECT_EQ(resolveCanvasLink(c.payload, ownCanvases, sharedCanvases), c.expected) << c.what;
}

TEST(ItemSearchDropdownView, FiltersByNameIgnoringCaseInBuildOrder) {
    const QList<NoteModel> notes{linkNote(QStringLiteral("n1"), QStringLiteral("Meeting")),
                                 linkNote(QStringLiteral("n2"), QStringLiteral("pdf reading list"))};
    const QList<CanvasModel> canvases{linkCanvas(QStringLiteral("c1"), QStringLiteral("Board"))};
    const QList<QVariantMap> pdfs{{{"id", "p1"}, {"file_name", "Report.PDF"}},
                                  {{"id", "p2"}, {"file_name", "scan.pdf"}}};
    QList<SearchableItem> chosen;
    ItemSearchDropdown view(notes, canvases, pdfs, [&](const SearchableItem& item) { chosen.append(item); });
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto names = [&] {
        QStringList out;
        for (const SearchableItem& item : view.filteredItems()) out.append(item.name);
        return out;
    };
    // Notes come first, then canvases, then PDFs, each in the order given. Filtering must keep
    // this order, and the empty query must bring the whole list back.
    const QStringList all{"Meeting", "pdf reading list", "Board", "Report.PDF", "scan.pdf"};
    EXPECT_EQ(names(), all);
    EXPECT_EQ(view.allItems()[2], (SearchableItem{"c1", "Board", "canvas"}));
    EXPECT_NE(view.focusWidget(), view.searchField());
    EXPECT_EQ(view.searchField()->placeholderText(), QStringLiteral("노트, 캔버스, PDF 검색..."));

    const struct {
        const char* query;
        QStringList shown;
    } cases[] = {
        {"PDF", {"pdf reading list", "Report.PDF", "scan.pdf"}},
        {"pdf", {"pdf reading list", "Report.PDF", "scan.pdf"}},
        {"bo", {"Board"}},
        {"zzz", {}},
        {"", all},
    };
    for (const auto& c : cases) {
        // Setting the text runs the filter at once, so names and rows can be compared without
        // waiting.
        view.searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(names(), c.shown) << c.query;
        EXPECT_EQ(view.list()->count(), c.shown.size()) << c.query;
    }

    view.searchField()->setText(QStringLiteral("scan"));
    QListWidget* list = view.list();
    // The rows are painted by the list and are no widgets of their own, so the click goes to the
    // viewport at the centre of the row. "scan.pdf" is row 0 of the filtered list but entry 4 of
    // all items. Taking the row number as an index into all items would choose "Meeting".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0], (SearchableItem{"p2", "scan.pdf", "pdf"}));
}

class NoteLinksTest : public NoteScreenFixture {
protected:
    void TearDown() override {
        // Both hold a NoteScreenState, so they go before the fixture takes down what those states
        // work with.
        screen.reset();
        state.reset();
        NoteScreenFixture::TearDown();
    }

    // The screen with the first added note open, its document replaced by `content` with the caret at
    // `caret`; messages are recorded instead of shown.
    NoteScreen& openScreen(const QJsonArray& content, qsizetype caret) {
        screen = std::make_unique<NoteScreen>();
        screen->resize(1200, 800);
        screen->show();
        NoteScreenState& s = screen->state();
        s.setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
        // Notes and PDFs both have to arrive, so a test must store at least one of each before it
        // calls openScreen(). That is why tests that use no PDF still add one. The list of
        // accessible notes is awaited too, because link titles are resolved from it.
        EXPECT_TRUE(waitUntil([&] {
            return !s.notes.isEmpty() && s.allAccessibleNotes.size() >= s.notes.size() &&
                   !s.pdfDocuments.isEmpty();
        }));
        // Selecting the note brings its stored content into the editor. setContent() has to follow
        // that, or the test's document would be replaced.
        wait(s.selectNote(0));
        setContent(content, caret);
        return *screen;
    }

    void setContent(const QJsonArray& content, qsizetype caret) {
        // The controller may be read-only after a note has opened, and typing needs it editable.
        controller()->setReadOnly(false);
        controller()->setDocument(rt::Document::fromJson(content), rt::TextSelection::collapsed(caret));
    }

    rt::RichTextController* controller() const { return screen->state().controller(); }
    rt::RichTextEditor* editor() const { return screen->editorFrame()->editor(); }
    void type(const QString& text) {
        // The keys are meant for the text area, and a dialog closed just before may have had the
        // focus.
        editor()->textArea()->setFocus();
        norv::test::typeText(editor()->textArea(), text);
    }
    // The picker on screen (one that has closed may linger until it is deleted).
    ItemPickerDialog* picker() const {
        for (ItemPickerDialog* found : screen->findChildren<ItemPickerDialog*>())
            if (found->isVisible()) return found;
        return nullptr;
    }
    void closePicker() {
        if (ItemPickerDialog* open = picker()) open->reject();
        // Waits until the dialog object is deleted and not just hidden, so that the next step
        // cannot find the old one. Without an open picker this ends at once, so it can also follow
        // a case in which none opened.
        ASSERT_TRUE(waitUntil([&] { return screen->findChild<ItemPickerDialog*>() == nullptr; }));
    }
    // Finds the row by its exact name, so the name must occur once in the list. A failed ASSERT in
    // here ends only this helper, so the calling test goes on to its own checks.
    void choose(const QString& name) {
        ItemPickerDialog* open = picker();
        ASSERT_NE(open, nullptr);
        QListWidget* list = open->dropdown()->list();
        const QList<QListWidgetItem*> rows = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << name.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
        ASSERT_TRUE(waitUntil([&] { return screen->findChild<ItemPickerDialog*>() == nullptr; }));
    }
    int relationCount(const QString& source, const QString& target) {
        int count = 0;
        // The request may return other relations of the note as well, so both ends are compared.
        // Rows stored twice count twice, which the test for choosing the same note again needs.
        for (const NoteRelationModel& r : wait(repo()->getRelationsNote(source, me())))
            count += r.source == source && r.target == target ? 1 : 0;
        return count;
    }

    // The lifecycle goes last: the states observe it until they are gone.
    norv::Messenger messenger;
    // It is given the messenger's address, so the messenger has to be declared above it: members
    // are built in this order and destroyed in reverse.
    norv::AppLifecycle lifecycle{&messenger};
    QList<QPair<QString, bool>> messages;
    std::unique_ptr<NoteScreen> screen;
    // For tests that call the state's methods without a window. openScreen() leaves this null and
    // uses the state inside the screen.
    std::unique_ptr<NoteScreenState> state;
};

TEST_F(NoteLinksTest, TypingAtOpensThePickerOnlyBeforeALineEnd) {
    addNote(QStringLiteral("open"));
    addPdf(QStringLiteral("report.pdf"));
    openScreen({linkTextOp("x\n")}, 0);
    NoteScreenState& s = screen->state();
    // What counts is the character right after the typed "@". With "ab" and the caret at 2 the
    // text becomes "ab@" and a line break follows, so the picker opens. With the caret at 1 it
    // becomes "a@b", and the "b" keeps the picker closed.
    const struct {
        const char* what;
        QString text;
        qsizetype caret;
        bool opens;
    } cases[] = {
        {"at the end of the last line", "ab\n", 2, true},
        {"at the end of a line before another", "ab\ncd\n", 2, true},
        {"in an empty note", "\n", 0, true},
        {"between two letters", "ab\n", 1, false},
        {"before a blank", "a b\n", 1, false},
        {"before an embed", "", 0, false},
    };
    for (const auto& c : cases) {
        // An empty text stands for the embed case, which a plain string cannot express.
        const QJsonArray content =
            c.text.isEmpty()
                ? QJsonArray{linkEmbedOp(note_content::kPdfLink, QStringLiteral("x.pdf")), linkTextOp("\n")}
                : QJsonArray{linkTextOp(c.text)};
        setContent(content, c.caret);
        type(QStringLiteral("@"));
        // Pending events run first, so that a picker opened a moment late would still be noticed
        // in the cases that expect none.
        ASSERT_TRUE(flushEvents());
        EXPECT_EQ(s.showItemDropdown, c.opens) << c.what;
        EXPECT_EQ(picker() != nullptr, c.opens) << c.what;
        // The "@" is in the text once whether or not the picker opens, as typing it is not held
        // back.
        EXPECT_EQ(controller()->document().toPlainText().count(u'@'), 1) << c.what;
        closePicker();
    }

    // The flag outlives a caret move, and the next text change without "@" before the caret clears it.
    setContent({linkTextOp("ab\n")}, 2);
    type(QStringLiteral("@"));
    ASSERT_NE(picker(), nullptr);
    closePicker();
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("ab@\n"));
    // Moving the caret changes no text, so the flag stays set. Inserting "z" then gives "azb@",
    // where the character before the caret is no "@", and that clears it.
    controller()->updateSelection(rt::TextSelection::collapsed(1));
    EXPECT_TRUE(s.showItemDropdown);
    controller()->replaceText(1, 0, QStringLiteral("z"));
    EXPECT_FALSE(s.showItemDropdown);
}

TEST_F(NoteLinksTest, EditsReachTheLiveMirrorOnceTypingPauses) {
    const QString open = addNote(QStringLiteral("open"));
    addPdf(QStringLiteral("report.pdf"));
    openScreen({linkTextOp("ab\n")}, 2);
    norv::FakeClock clock;
    // The fake clock is put in place once the screen is open. From here on the typing pause passes
    // only through advance(), which makes the exact limit testable.
    const norv::ScopedClock useClock(clock);
    const auto mirrored = [&] { return norv::container().read(noteLiveContentProvider(open)); };
    type(QStringLiteral("cd"));
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_NE(mirrored(), controller()->document().toJson());
    // This letter starts the pause anew. After the next 299 ms, 499 ms have gone by since "cd" but
    // only 299 since "e", so nothing may be mirrored yet. A pause counted from "cd" would have
    // ended at 300 ms. One more millisecond completes it.
    type(QStringLiteral("e"));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_NE(mirrored(), controller()->document().toJson());
    clock.advance(std::chrono::milliseconds(1));
    // Built away from the window, the operation list arrives a moment later.
    EXPECT_TRUE(waitUntil([&] { return mirrored() == QJsonArray{linkTextOp("abcde\n")}; }));
}

TEST_F(NoteLinksTest, ChoosingAnItemLinksItAndRecordsTheRelation) {
    const QString open = addNote(QStringLiteral("open"));
    const QString target = addNote(QStringLiteral("target note"));
    const QString canvas = addCanvas(QStringLiteral("sketch"));
    const QString pdf = addPdf(QStringLiteral("Report.PDF"));
    openScreen({linkTextOp("ab\n")}, 2);
    NoteScreenState& s = screen->state();
    // openScreen() waits for notes and PDFs but not for canvases, and the list checked below has
    // to contain the sketch.
    ASSERT_TRUE(waitUntil([&] { return s.canvases.size() == 1; }));

    type(QStringLiteral("@"));
    ASSERT_NE(picker(), nullptr);
    QStringList listed;
    for (const SearchableItem& item : picker()->dropdown()->allItems()) listed.append(item.name);
    // The open note is never offered.
    EXPECT_EQ(listed, (QStringList{"target note", "sketch", "Report.PDF"}));
    choose(QStringLiteral("target note"));
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<ItemPickerDialog*>() == nullptr; }));

    const rt::Document& document = controller()->document();
    // The typed "@" at position 2 has given way to the embed, and a blank follows it. Two letters,
    // the embed and the blank put the caret at 4, right before the line break, so typing can go on
    // behind the link.
    EXPECT_EQ(document.toPlainText(), QStringLiteral("ab") + rt::kEmbedChar + QStringLiteral(" \n"));
    const QJsonArray expected{
        linkTextOp("ab"),
        linkEmbedOp(note_content::kNoteLink,
                    note_content::writeLinkPayload(target, QStringLiteral("target note"))),
        linkTextOp(" \n")};
    EXPECT_EQ(document.toJson(), expected);
    EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(4));
    // The document changes first and the relation is stored by a request of its own, so the row
    // has to be awaited.
    EXPECT_TRUE(waitUntil([&] { return relationCount(open, target) == 1; }));

    // The same note again: a second row.
    type(QStringLiteral("@"));
    choose(QStringLiteral("target note"));
    EXPECT_TRUE(waitUntil([&] { return relationCount(open, target) == 2; }));

    // From the slash command: nothing before the offset gives way.
    setContent({linkTextOp("cd\n")}, 2);
    s.showItemSelectionDropdown(2, true);
    choose(QStringLiteral("sketch"));
    // The picker being gone does not mean that the link is in the text. Length 5 does: "cd", the
    // embed, the blank and the line break.
    ASSERT_TRUE(waitUntil([&] { return controller()->document().length() == 5; }));
    EXPECT_EQ(controller()->document().toJson(),
              (QJsonArray{linkTextOp("cd"),
                          linkEmbedOp(note_content::kCanvasLink,
                                      note_content::writeLinkPayload(canvas, QStringLiteral("sketch"))),
                          linkTextOp(" \n")}));
    // Canvases share the relation rows of notes, with the canvas id as the target.
    EXPECT_TRUE(waitUntil([&] { return relationCount(open, canvas) == 1; }));

    // A PDF stores its file name; closing the picker without a choice keeps the "@".
    setContent({linkTextOp("\n")}, 0);
    type(QStringLiteral("@"));
    choose(QStringLiteral("Report.PDF"));
    // Embed, blank and line break make 3, so the "@" is gone again.
    ASSERT_TRUE(waitUntil([&] { return controller()->document().length() == 3; }));
    EXPECT_EQ(
        controller()->document().toJson(),
        (QJsonArray{linkEmbedOp(note_content::kPdfLink, QStringLiteral("Report.PDF")), linkTextOp(" \n")}));
    EXPECT_TRUE(waitUntil([&] { return relationCount(open, pdf) == 1; }));
    setContent({linkTextOp("\n")}, 0);
    type(QStringLiteral("@"));
    closePicker();
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("@\n"));
}

TEST_F(NoteLinksTest, TappingLinkViewsOpensTheirTargets) {
    const QString home = addNote(QStringLiteral("home"));
    const QString target = addNote(QStringLiteral("target"));
    const QString pdf = addPdf(QStringLiteral("Report.PDF"));
    // Well formed as an id, but no stored note has it, so it acts like the link to a note deleted
    // later.
    const QString deleted = QStringLiteral("aaaaaaaa-0000-0000-0000-00000000dead");
    openScreen({linkTextOp("\n")}, 0);
    NoteScreenState& s = screen->state();
    // note link, legacy link without match, link to a deleted note, PDF link in other case; a blank each.
    setContent(
        {linkEmbedOp(note_content::kNoteLink, note_content::writeLinkPayload(target, QStringLiteral("old"))),
         linkTextOp(" "), linkEmbedOp(note_content::kNoteLink, QStringLiteral("no such title")),
         linkTextOp(" "),
         linkEmbedOp(note_content::kNoteLink, note_content::writeLinkPayload(deleted, QStringLiteral("x"))),
         linkTextOp(" "), linkEmbedOp(note_content::kPdfLink, QStringLiteral("report.pdf")), linkTextOp(" "),
         linkEmbedOp(note_content::kHorizontalRule, QString()), linkTextOp("\n")},
        0);
    // Each embed and each blank takes one position, so the four links are at 0, 2, 4 and 6 and the
    // rule at 8. The cast gives null while a widget is missing or of another kind, so view() can
    // be polled before the views are built.
    const auto view = [&](qsizetype position) {
        return qobject_cast<LinkEmbedView*>(editor()->embedWidgetAt(position));
    };
    ASSERT_TRUE(
        waitUntil([&] { return view(0) && view(0)->isVisible() && view(6) && view(6)->isVisible(); }));
    // The payload says "old"; the view shows the title the note has now.
    EXPECT_EQ(view(0)->text(), QStringLiteral("target"));
    EXPECT_EQ(view(2)->text(), QStringLiteral("no such title"));
    EXPECT_EQ(view(4)->text(), QStringLiteral("Note Not Found"));
    EXPECT_EQ(view(6)->text(), QStringLiteral("report.pdf"));
    EXPECT_EQ(view(0)->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_NE(editor()->embedWidgetAt(8), nullptr);
    EXPECT_EQ(editor()->embedWidgetAt(8)->sizeHint().height(), 25);

    const auto tap = [&](qsizetype position) { QTest::mouseClick(view(position), Qt::LeftButton); };
    tap(2);  // a legacy link that matches nothing does nothing
    tap(4);
    ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages.last(), qMakePair(QStringLiteral("Referenced note not found"), true));
    // One message after two taps shows that the link without a match at position 2 reported
    // nothing.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(s.notes[s.selectedNoteIndex].id, home);

    // The link says "report.pdf" and the stored file is "Report.PDF", so the file is found
    // regardless of case.
    tap(6);
    ASSERT_TRUE(waitUntil([&] { return s.showPdfViewer; }));
    EXPECT_EQ(s.selectedPdfId, pdf);

    // The PDF viewer has taken the place of the editor, so the first note is opened again before
    // its document is replaced. Its index is looked up because nothing here fixes the order of the
    // notes.
    wait(s.selectNote(s.noteIndexOf(home)));
    setContent(
        {linkEmbedOp(note_content::kNoteLink, note_content::writeLinkPayload(target, QStringLiteral("old"))),
         linkTextOp("\n")},
        0);
    ASSERT_TRUE(waitUntil([&] { return view(0) && view(0)->isVisible(); }));
    tap(0);
    // The index can be -1 while nothing is selected, so it is tested before it is used. The
    // selected note alone is not enough: its text may reach the editor later, so the wait covers
    // both.
    ASSERT_TRUE(waitUntil([&] {
        return s.selectedNoteIndex >= 0 && s.notes[s.selectedNoteIndex].id == target &&
               controller()->document().toPlainText() == QStringLiteral("target\n");
    }));
}

TEST_F(NoteLinksTest, CanvasAndPdfTapsFindTheirTargetsOrSaySo) {
    addNote(QStringLiteral("home"));
    const QString first = addCanvas(QStringLiteral("First board"));
    const QString second = addCanvas(QStringLiteral("Second board"));
    addPdf(QStringLiteral("Report.PDF"));
    state = std::make_unique<NoteScreenState>(&lifecycle);
    state->setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
    // A tap may look in the user's own canvases and in the accessible ones, so both lists have to
    // be complete. Otherwise a canvas that exists could be reported as not found.
    ASSERT_TRUE(waitUntil([&] {
        return state->canvases.size() == 2 && state->allAccessibleCanvases.size() == 2 &&
               state->pdfDocuments.size() == 1;
    }));
    const auto indexOf = [&](const QString& id) {
        for (qsizetype i = 0; i < state->canvases.size(); ++i)
            if (state->canvases[i].id == id) return i;
        // The -1 is written as qsizetype because both returns of the lambda must have the same
        // type.
        return qsizetype(-1);
    };
    wait(state->handleCanvasLinkTap(first));
    EXPECT_EQ(state->selectedCanvasIndex, indexOf(first));
    // Cleared so that the next check cannot pass on the selection left by the first tap.
    state->selectedCanvasIndex = -1;
    // The argument is no id here, so it is tried as a title, and the letter case does not matter.
    wait(state->handleCanvasLinkTap(QStringLiteral("second BOARD")));
    EXPECT_EQ(state->selectedCanvasIndex, indexOf(second));
    EXPECT_TRUE(messages.isEmpty());
    wait(state->handleCanvasLinkTap(QStringLiteral("no board")));
    // value() gives an empty pair when the message is missing, so the check fails with a readable
    // result instead of reading past the end of the list.
    EXPECT_EQ(messages.value(0), qMakePair(QStringLiteral("Referenced canvas not found"), true));
    wait(state->handlePdfLinkTap(QStringLiteral("missing.pdf")));
    EXPECT_EQ(messages.value(1), qMakePair(QStringLiteral("Referenced PDF not found"), true));
}

TEST_F(NoteLinksTest, RelationsNeedUuidsAndTitlesAreFoundIgnoringCase) {
    const QString home = addNote(QStringLiteral("Home"));
    state = std::make_unique<NoteScreenState>(&lifecycle);
    ASSERT_TRUE(waitUntil([&] { return state->notes.size() == 1; }));
    {
        // The capture lasts for this block only. The skipped relation leaves a console line, and
        // the request after the block shows that no row was stored.
        norv::test::ConsoleCapture console;
        wait(state->createNoteRelation(home, QStringLiteral("canvas-3")));
        EXPECT_TRUE(console.lines().contains(QStringLiteral("Skipping relation creation for non-UUID IDs: ") +
                                             home + QStringLiteral(" -> canvas-3")));
    }
    EXPECT_TRUE(wait(repo()->getRelationsNote(home, me())).isEmpty());

    EXPECT_EQ(wait(state->findNoteByTitle(QStringLiteral("hOME"))).value_or(NoteModel()).id, home);
    // The whole title has to be equal apart from case. Resolving a legacy link is looser and
    // accepts a part of a title, so the two searches are not interchangeable.
    EXPECT_FALSE(wait(state->findNoteByTitle(QStringLiteral("Hom"))).has_value());
}

TEST_F(NoteLinksTest, TheWebLinkDialogInsertsANormalisedLink) {
    addNote(QStringLiteral("open"));
    addPdf(QStringLiteral("report.pdf"));
    openScreen({linkTextOp("ab\n")}, 2);
    NoteScreenState& s = screen->state();
    const struct {
        const char* what;
        QString url;
        QString text;
        QString inserted;  // none: refused
        QString link;
    } cases[] = {
        {"no scheme, no text: the host is shown", "example.com/docs", "", "example.com",
         "https://example.com/docs"},
        {"a text of its own", " https://example.org ", " 예제 ", "예제", "https://example.org"},
        {"host and port: no prefix, no host to show", "localhost:8080", "", "localhost:8080",
         "localhost:8080"},
        {"unusable", "http://exa mple.com", "", "", ""},
    };
    for (const auto& c : cases) {
        setContent({linkTextOp("ab\n")}, 2);
        // The wait further down ends at the first message, so one left from the previous case
        // would end it too early.
        messages.clear();
        s.showInsertLinkDialog(2);
        InsertLinkDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<InsertLinkDialog*>()) != nullptr; }));
        EXPECT_EQ(dialog->title(), QStringLiteral("링크 삽입"));
        EXPECT_EQ(dialog->focusWidget(), dialog->urlField());
        EXPECT_EQ(dialog->textField()->placeholderText(), QStringLiteral("링크 텍스트를 입력하세요"));
        // A blank address is no answer.
        dialog->urlField()->setText(QStringLiteral("   "));
        // This press must neither close the dialog nor send a message. The check of the first
        // message below would notice one.
        dialog->button(QStringLiteral("삽입"))->click();
        ASSERT_TRUE(flushEvents());
        EXPECT_TRUE(dialog->isVisible());
        dialog->urlField()->setText(c.url);
        dialog->textField()->setText(c.text);
        dialog->button(QStringLiteral("삽입"))->click();
        ASSERT_TRUE(waitUntil([&] { return !messages.isEmpty(); })) << c.what;
        if (c.inserted.isEmpty()) {
            EXPECT_EQ(messages.first(), qMakePair(QStringLiteral("유효한 URL을 입력하세요."), true))
                << c.what;
            EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("ab\n")) << c.what;
        } else {
            EXPECT_EQ(messages.first(), qMakePair(QStringLiteral("링크가 삽입되었습니다."), false)) << c.what;
            EXPECT_EQ(controller()->document().toJson(),
                      (QJsonArray{
                          linkTextOp("ab"),
                          QJsonObject{{"insert", c.inserted}, {"attributes", QJsonObject{{"link", c.link}}}},
                          linkTextOp("\n")}))
                << c.what;
            // The caret ends up right behind the inserted text: "example.com" has 11 characters,
            // so it moves from 2 to 13.
            EXPECT_EQ(controller()->selection(), rt::TextSelection::collapsed(2 + c.inserted.size()))
                << c.what;
        }
        // The next case looks for a dialog by type, so the old one has to be deleted by then.
        ASSERT_TRUE(waitUntil([&] { return screen->findChild<InsertLinkDialog*>() == nullptr; }));
    }

    // "취소" inserts nothing, and a press outside does not close the dialog.
    setContent({linkTextOp("ab\n")}, 2);
    s.showInsertLinkDialog(2);
    InsertLinkDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = screen->findChild<InsertLinkDialog*>()) != nullptr; }));
    // A point near the corner of the layer, away from the dialog itself.
    QTest::mouseClick(dialog->layer(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(dialog->isVisible());
    dialog->button(QStringLiteral("취소"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<InsertLinkDialog*>() == nullptr; }));
    EXPECT_EQ(controller()->document().toPlainText(), QStringLiteral("ab\n"));
}

TEST_F(NoteLinksTest, RelatedNotesTakeOneRelationRequestWhateverTheNumberOfNotes) {
    signIn(QStringLiteral("bob@example.com"));
    const QString shared = addNote(QStringLiteral("bob shared"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    for (const int count : {2, 12}) {
        // The loop tops up what is there: the first round brings ann to two notes, the second adds
        // ten more. Each new note gets a relation to the same shared note of bob's.
        while (wait(repo()->fetchMyNotes(me())).size() < count) {
            const QString id = addNote(QStringLiteral("ann %1").arg(counter));
            NoteRelationModel relation;
            relation.source = id;
            relation.target = shared;
            relation.creator = me();
            wait(repo()->createNoteRelation(relation));
        }
        // Storing the relations above used the same table, so the counters are cleared right
        // before the call that is measured.
        tables->requests.clear();
        const QList<NoteModel> related = wait(getRelatedNotes(repo(), me(), std::nullopt));
        // Ann's own notes and bob's shared one, which is listed once although every one of her
        // notes links to it. With 12 notes that makes 13.
        EXPECT_EQ(related.size(), count + 1) << count;
        EXPECT_EQ(related.last().title, QStringLiteral("bob shared")) << count;
        // One request for 2 notes and still one for 12. Asking for the relations of each note
        // separately would show up here as 2 and 12.
        EXPECT_EQ(tables->requests.value(QStringLiteral("note_relations")), 1) << count;
    }
}

}  // namespace
}  // namespace app::test
