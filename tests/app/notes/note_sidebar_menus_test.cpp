/*
 * Drives the note sidebar's context menus and dialogs through simulated clicks and typing, and
 * checks the result in three places: the widgets, the screen state and the stored rows. A fixture
 * puts its own embedded backend behind a transport that can refuse requests, and tests add their
 * rows before calling open(), which builds the state, the actions and the menus and loads the
 * lists. List positions matter throughout: rows get rising creation times, so the order of adding
 * is the index a menu is opened with. Deletion tests also follow the images a note embeds, down to
 * the storage bucket and the console lines. A separate parameterized fixture runs the image
 * address and image deletion functions over both the embedded and the hosted backend.
 */
#include "app/features/notes/views/note_screen/menus/note_sidebar_menus.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/common/backend_time.h"
#include "app/common/theme.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_menu.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "app/features/notes/views/note_screen/sidebar_item_actions.h"
#include "platform/backend/storage_bucket_api.h"
#include "tests/app/notes/sidebar_dialog_driving.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/typing.h"

namespace app::test {
namespace {

using MenuMessage = std::pair<QString, bool>;
using norv::backend::Operation;

// Looked up through the client instance on each call, not kept, so it belongs to whichever backend
// a fixture initialized last.
norv::backend::StorageBucketApi imageBucket() {
    return norv::backend::BackendClient::instance().storage().from(QString::fromLatin1(kNoteImagesBucket));
}

// Needs a signed-in user: the current user is dereferenced without a check.
QString signedInId() {
    return norv::backend::BackendClient::instance()
        .auth()
        .currentUser()
        ->value(QStringLiteral("id"))
        .toString();
}

// The object name of an image the signed-in user stores as `name`: under their id.
QString ownName(const QString& name) {
    return signedInId() + QLatin1Char('/') + name;
}

// Stores an image under `name` in the signed-in user's folder and gives its public address.
QString uploadImage(const QString& name) {
    // The upload is waited for, so the object exists before its address is handed to a test.
    wait(imageBucket().upload(ownName(name), QByteArrayLiteral("image bytes")));
    return imageBucket().getPublicUrl(ownName(name));
}

// The names of the signed-in user's stored images.
QStringList storedImages() {
    QStringList names;
    // Listing the user's folder gives bare file names without the id in front, so tests compare
    // with "1700000000003.png" and not with ownName().
    for (const norv::backend::FileObject& object : wait(imageBucket().list(signedInId())))
        names.append(object.name);
    return names;
}

// Builds one image insert of a note's content. The source is a JSON value rather than a string so
// that a test can also pass something that is no address, such as the number 42.
QJsonObject imageOperation(const QJsonValue& source) {
    return QJsonObject{{"insert", QJsonObject{{"image", source}}}};
}

// The menus over a stand-in for the note screen, with the screen state over the embedded backend. Ann is
// signed in, Bob is a second account. Requests can be refused per table and kind.
class NoteSidebarMenusTest : public AppFixture {
protected:
    // The order matters: the base fixture prepares the folder and the sessions used here, the
    // refusing transport must be in place before the client is initialized, and the users and the
    // repository come after that, so they work on this backend.
    void SetUp() override {
        AppFixture::SetUp();
        // The fixture's own backend goes first, and this one opens a folder of its own, so the two never
        // share a database file.
        awaitBackendWorkers();
        norv::backend::BackendServices services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("menus-backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        // Wraps only the table requests; storage requests go straight through. Refusal is aimed at
        // deletes from the start but stays off until a test sets `refuse`.
        tables = std::make_shared<RefusingTransport>(services.tables, QString(), Operation::Delete);
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        repo = std::make_shared<NoteRepository>(backend());
        // The menu geometry cases are worked out from this 800 by 600 size.
        window.resize(800, 600);
        window.show();
        // clickWindow() needs the native window handle, and a window that is not yet exposed may
        // not take mouse events.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Takes things down in reverse order of open(): the menus were built on the actions and the
    // state, and the actions on the state. In a test that never called open() the pointers are
    // null and the deletes do nothing.
    void TearDown() override {
        delete menus;
        delete actions;
        state.reset();
        AppFixture::TearDown();
    }

    // The screen as it opens once the rows are in place.
    void open() {
        state = std::make_unique<NoteScreenState>();
        // Records what the screen would tell the user, in order. Tests use an empty list as proof
        // that nothing was said.
        state->setMessageSink([this](const QString& text, bool error) { messages.append({text, error}); });
        actions = new SidebarItemActions(*state, &window);
        menus = new NoteSidebarMenus(*state, *actions, &window);
        // The state may load on its own; its loads run in steps, each a change: wait for a round without one.
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(state.get(), &NoteScreenState::changed, [&changes] { ++changes; });
        // The count is reset before each round, so a load that starts another one forces a further
        // round. The loop ends after the first round in which nothing changed.
        do {
            changes = 0;
            settleBackend();
        } while (changes > 0);
        // The connected lambda refers to the local counter, so it must be cut off before open()
        // returns; a later change would otherwise write to a variable that is gone.
        QObject::disconnect(counting);
        // Read explicitly and put into the state, so the lists match the stored rows whatever the
        // state loaded by itself. Tests can then use the index of a row in the order it was added.
        const QList<NoteModel> notes = wait(repo->fetchMyNotes(ann));
        const QList<FolderModel> folders = wait(repo->fetchMyFolders(ann));
        state->update(NoteScreenState::Notes | NoteScreenState::Folders, [&] {
            state->notes = notes;
            state->folders = folders;
        });
    }

    // Adds a note by Ann unless told otherwise and gives its id. Without content the note gets a
    // single insert holding the title and a line break. Notes meant to be in the state's list must
    // be added before open().
    QString addNote(const QString& title, std::optional<QString> folder = std::nullopt,
                    QJsonArray content = {}, const QString& creator = {}) {
        NoteModel note;
        note.title = title;
        note.content = content.isEmpty() ? QJsonArray{QJsonObject{{"insert", title + "\n"}}} : content;
        note.creator = creator.isEmpty() ? ann : creator;
        note.folder = std::move(folder);
        // Each row is one minute later than the one before, which gives the lists a definite
        // order. The counter is shared with addFolder(): after two folders, the first note gets
        // 09:02.
        note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return *wait(repo->insertNote(note));
    }

    // Gives the new folder's id, which can serve as the parent of a later folder, so a parent has
    // to be added before its sub-folder.
    QString addFolder(const QString& name, std::optional<QString> parent = std::nullopt) {
        FolderModel folder;
        folder.name = name;
        folder.creator = ann;
        folder.parent = std::move(parent);
        folder.createdAt = QDateTime(QDate(2026, 1, 1), QTime(8, 0).addSecs(60 * counter++));
        return *wait(repo->insertFolder(folder));
    }

    // Reads the stored row past the screen state, so a test can tell a change that was only shown
    // from one that was written. Gives nothing when no row has the id, which is how deletions are
    // checked.
    static std::optional<QJsonObject> row(const QString& table, const QString& id) {
        const QJsonArray rows =
            wait(backend().from(table).select().eq(QStringLiteral("id"), id).execute()).toArray();
        if (rows.isEmpty()) return std::nullopt;
        return rows.first().toObject();
    }

    // Content of a note with pictures: a title line, one image insert per source in the given
    // order, and a closing line break. Three sources give five operations.
    static QJsonArray withImages(const QStringList& sources) {
        QJsonArray content{QJsonObject{{"insert", QStringLiteral("Pictures\n")}}};
        for (const QString& source : sources) content.append(imageOperation(source));
        content.append(QJsonObject{{"insert", QStringLiteral("\n")}});
        return content;
    }

    // The ids in list order, so one comparison covers which notes are left and where they stand. A
    // note without an id shows up as an empty string.
    QStringList noteIds() const {
        QStringList ids;
        for (const NoteModel& note : state->notes) ids.append(note.id.value_or(QString()));
        return ids;
    }

    template <typename Piece>
    Piece* shown() const {
        return shownIn<Piece>(window);
    }
    // Counts visible menus only, because a closed menu can remain a child of the window until its
    // deferred deletion runs.
    int shownMenus() const {
        int count = 0;
        for (OverlayMenu* menu : window.findChildren<OverlayMenu*>()) count += menu->isVisible() ? 1 : 0;
        return count;
    }

    // A press and release at `position` of the window, delivered to whatever lies there.
    void clickWindow(QPoint position, Qt::MouseButton button = Qt::LeftButton) {
        // Sent to the native window, so Qt picks the receiver by position. A click sent to a
        // widget directly would bypass an overlay lying on top of it.
        QTest::mouseClick(window.windowHandle(), button, {}, position);
    }

    // Opens the menu of note `index` (or folder `index`) and chooses `entry`; gives the dialog it opened.
    DarkDialog* choose(bool folder, qint64 index, const QString& entry) {
        // The index counts in the state's current lists, so after a deletion or a creation it has
        // to be worked out anew.
        if (folder)
            menus->showFolderContextMenu(index, QPoint(100, 100));
        else
            menus->showContextMenu(index, QPoint(100, 100));
        return chooseShownEntry(window, entry);
    }

    // Labels come in the order of the child buttons, and tests compare that order too, so Cancel
    // has to come before the confirming button.
    static QStringList buttonLabels(DarkDialog* dialog) {
        QStringList labels;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) labels.append(button->text());
        return labels;
    }

    // Presses `label` and waits until the press has run its course (the dialog closed or the button is
    // pressable again).
    void press(DarkDialog* dialog, const QString& label) {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(pressDialogButton(dialog, label));
        settleBackend();
    }

    QWidget window;
    // The same object the client sends its table requests through, kept so that a test can change
    // what is refused while the screen is running.
    std::shared_ptr<RefusingTransport> tables;
    std::shared_ptr<NoteRepository> repo;
    std::unique_ptr<NoteScreenState> state;
    // Both pointers turn null by themselves if the object is destroyed elsewhere, so the deletes
    // in TearDown() cannot hit an object that is already gone.
    QPointer<SidebarItemActions> actions;
    QPointer<NoteSidebarMenus> menus;
    // Text and error flag of each message, oldest first.
    QList<MenuMessage> messages;
    QString ann, bob;
    // Number of rows added so far, notes and folders together; it sets their creation times.
    int counter = 0;
};

// --- Stored images of notes ---

// Over the embedded backend and over the http transport against the fake hosted project.
class NoteImagesTest : public AppFixture, public ::testing::WithParamInterface<BackendKind> {
protected:
    void SetUp() override {
        // Set before the base SetUp() runs, so that the backend is made for the kind under test.
        backendKind = GetParam();
        AppFixture::SetUp();
        addUser(kEmail, QStringLiteral("ann"));
    }
};

TEST_P(NoteImagesTest, OnlyAddressesOfTheBackendsStorageCountAsStoredImages) {
    const QString stored = imageBucket().getPublicUrl(QStringLiteral("1700000000000.png"));
    const QString host = QUrl(stored).host();
    const QJsonArray operations{
        QJsonObject{{QStringLiteral("insert"), QStringLiteral("Title\n")}},
        imageOperation(stored),
        imageOperation(QStringLiteral("/home/ann/picture.png")),
        imageOperation(QStringLiteral("https://elsewhere.example/note-images/1.png")),
        // A foreign address that only mentions the backend's host.
        imageOperation(QStringLiteral("https://elsewhere.example/?") + host +
                       QStringLiteral("/note-images/2.png")),
        imageOperation(42),
        imageOperation(stored),  // repeats are kept
        QJsonObject{{QStringLiteral("insert"), QJsonObject{{QStringLiteral("noteLink"), stored}}}},
    };
    // Two of the eight operations count. The number 42 is no address, and the note link holds the
    // very same stored address but is not an image.
    EXPECT_EQ(extractSupabaseImageUrls(operations, backend().storage()), QStringList({stored, stored}));
    EXPECT_TRUE(isSupabaseUrl(stored, backend().storage()));
    // Naming the backend's host is not enough when the scheme is ftp.
    EXPECT_FALSE(isSupabaseUrl(QStringLiteral("ftp://") + host + QStringLiteral("/note-images/1.png"),
                               backend().storage()));
}

TEST_P(NoteImagesTest, DeletingAnImageRemovesItsObjectAndReportsEveryOtherOutcomeAsFalse) {
    const QString kept = uploadImage(QStringLiteral("1700000000001.png"));
    const QString removed = uploadImage(QStringLiteral("1700000000002.png"));
    // Asking for the address of a one-letter name and cutting the letter off gives the bucket's
    // prefix for either backend. Cutting once more drops the slash, so the last two cases cover an
    // address that ends at the bucket and one with an empty file name.
    const QString base = imageBucket().getPublicUrl(QStringLiteral("x")).chopped(1);  // ".../note-images/"
    struct Case {
        QString url;
        bool result;
        QString line;
    };
    // The cases run in order on the same storage: the second repeats the address of the first and
    // fails only because the first has already removed the object.
    const QList<Case> cases{
        {removed, true, QStringLiteral("Image deleted from Supabase: ") + ownName("1700000000002.png")},
        // Gone already: the storage removes nothing.
        {removed, false, QStringLiteral("Error deleting image from Supabase: ")},
        {QStringLiteral("https://elsewhere.example/note-images/1700000000001.png"), false,
         QStringLiteral("Not a Supabase URL: https://elsewhere.example/note-images/1700000000001.png")},
        {base.chopped(1), false, QStringLiteral("Cannot extract filename from URL: ") + base.chopped(1)},
        {base, false, QStringLiteral("Cannot extract filename from URL: ") + base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // A fresh capture for each case, so the count covers the lines of that one call.
        norv::test::ConsoleCapture console;
        EXPECT_EQ(wait(deleteImageFromSupabase(c.url, backend().storage(), signedInId())), c.result);
        EXPECT_EQ(console.count(c.line), 1) << console.lines().join(QLatin1Char('\n')).toStdString();
    }
    // The foreign address in the cases ends in the name of the kept image. Had the deletion gone
    // by file name alone, this image would be gone.
    EXPECT_EQ(storedImages(), QStringList{QUrl(kept).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Transports, NoteImagesTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

// --- Menus ---

TEST_F(NoteSidebarMenusTest, MenusOpenBesideTheirAnchorWithinTheRoomOfTheWindow) {
    addNote(QStringLiteral("A"));
    addFolder(QStringLiteral("F"));
    open();
    struct Case {
        bool folder;
        QPoint anchor;
        QPoint topLeft;
        int width;
        std::optional<int> height;  // none: as tall as the entries need
    };
    const QList<Case> cases{
        {false, {100, 100}, {180, 120}, 150, {}}, {true, {100, 100}, {160, 130}, 150, {}},
        {false, {700, 100}, {780, 120}, 90, {}},  // 800 - 700 - 10
        {true, {100, 560}, {160, 590}, 150, 40},  // 600 - 560
        {true, {795, 100}, {855, 130}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folder << " " << c.anchor.x() << "," << c.anchor.y());
        if (c.folder)
            menus->showFolderContextMenu(0, c.anchor);
        else
            menus->showContextMenu(0, c.anchor);
        // The menu squeezed to width 0 must still be found as shown, so the check holds for every
        // case.
        OverlayMenu* menu = shown<OverlayMenu>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->mapTo(&window, QPoint(0, 0)), c.topLeft);
        EXPECT_EQ(menu->width(), c.width);
        EXPECT_EQ(menu->height(), c.height.value_or(menu->sizeHint().height()));
        // The layer behind the menu covers the whole window, which is what lets it catch presses
        // anywhere outside the panel.
        EXPECT_EQ(menus->contextMenuEntry()->geometry(), window.rect());
        QStringList entries;
        for (QPushButton* entry : menu->findChildren<QPushButton*>()) entries.append(entry->text());
        // Only folders can be renamed from here; the menu of a note offers nothing but deletion.
        EXPECT_EQ(entries, c.folder ? QStringList({QStringLiteral("이름 바꾸기"), QStringLiteral("삭제하기")})
                                    : QStringList{QStringLiteral("삭제하기")});
        EXPECT_TRUE(
            menu->entry(QStringLiteral("삭제하기"))->styleSheet().contains(theme::css(theme::color::red)));
        if (c.folder) {
            EXPECT_TRUE(menu->entry(QStringLiteral("이름 바꾸기"))
                            ->styleSheet()
                            .contains(theme::css(theme::color::white)));
        }
        menus->removeOverlay();
        EXPECT_EQ(shownMenus(), 0);
    }
}

TEST_F(NoteSidebarMenusTest, OpeningAMenuClosesTheOneOpenBefore) {
    addNote(QStringLiteral("A"));
    addFolder(QStringLiteral("F"));
    open();
    menus->showContextMenu(0, QPoint(100, 100));
    // Watches the first layer without keeping it alive, so its destruction can be seen below.
    QPointer<OverlayLayer> first = menus->contextMenuEntry();
    menus->showFolderContextMenu(0, QPoint(200, 200));
    EXPECT_EQ(shownMenus(), 1);
    // The first menu stops being visible at once, but its objects may go later, so their end is
    // waited for before the children are counted.
    ASSERT_TRUE(waitUntil([&] { return !first; }));
    EXPECT_EQ(window.findChildren<OverlayMenu*>().size(), 1);
    // The rename entry exists only in a folder's menu, which proves that the second menu is the
    // one left open.
    EXPECT_NE(shown<OverlayMenu>()->entry(QStringLiteral("이름 바꾸기")), nullptr);
}

TEST_F(NoteSidebarMenusTest, APressOutsideTheMenuClosesItAndReachesNothingUnderIt) {
    addNote(QStringLiteral("A"));
    open();
    auto* under = new QPushButton(QStringLiteral("under"), &window);
    // Covers x 10 to 109 and y 10 to 39, so the presses at (20, 20) below land on it unless an
    // overlay takes them.
    under->setGeometry(10, 10, 100, 30);
    under->show();
    int pressed = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++pressed; });
    // Either mouse button has to close the menu. A push button emits clicked for the left one
    // only, so it is the left round that shows the press did not get through.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        menus->showContextMenu(0, QPoint(300, 300));
        OverlayMenu* menu = shown<OverlayMenu>();
        ASSERT_NE(menu, nullptr);
        // A press inside the panel, beside its entries, is no press outside.
        clickWindow(menu->mapTo(&window, QPoint(menu->width() / 2, 1)), button);
        EXPECT_EQ(shown<OverlayMenu>(), menu);
        clickWindow(QPoint(20, 20), button);
        EXPECT_EQ(shownMenus(), 0);
        EXPECT_EQ(menus->contextMenuEntry(), nullptr);
    }
    EXPECT_EQ(pressed, 0);
    clickWindow(QPoint(20, 20));
    EXPECT_EQ(pressed, 1);  // with the menu gone, the window answers again
}

TEST_F(NoteSidebarMenusTest, ChoosingAnEntryOpensItsDialogAndClosesTheMenu_APressOutsideClosesTheDialog) {
    const QString id = addNote(QStringLiteral("Diary"));
    open();
    DarkDialog* dialog = choose(false, 0, QStringLiteral("삭제하기"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(shownMenus(), 0);
    EXPECT_EQ(dialog->title(), QStringLiteral("노트 삭제"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("정말로 \"Diary\" 노트를 삭제하시겠습니까?"));
    EXPECT_EQ(buttonLabels(dialog), QStringList({QStringLiteral("취소"), QStringLiteral("삭제")}));
    EXPECT_EQ(dialog->palette().color(QPalette::Window), theme::color::darkDialog);
    // Inside the dialog nothing closes it; outside it does.
    clickWindow(dialog->mapTo(&window, QPoint(5, 5)));
    EXPECT_TRUE(dialog->isVisible());
    // The window's corner lies outside the dialog, so this press goes to the layer around it.
    clickWindow(QPoint(5, 5));
    EXPECT_EQ(shown<DarkDialog>(), nullptr);

    dialog = choose(false, 0, QStringLiteral("삭제하기"));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->button(QStringLiteral("취소")), Qt::LeftButton);
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    // Lets any request still under way finish first; without this a deletion started by mistake
    // could arrive after the checks and go unnoticed.
    settleBackend();
    EXPECT_TRUE(row(QStringLiteral("notes"), id).has_value());
    EXPECT_EQ(noteIds(), QStringList{id});
}

// --- Creating ---

TEST_F(NoteSidebarMenusTest, ANewNoteTakesTheNextFreeTitleAtTheTopLevel) {
    const QString undefined = addNote(QStringLiteral("Undefined"));
    const QString folder = addFolder(QStringLiteral("F"));
    addNote(QStringLiteral("Undefined 2"), folder);  // another level: no clash
    open();
    // Everything that could cover the main area is switched on, so the checks after the loop can
    // show that creating a note switches it all off.
    state->update(NoteScreenState::MainArea | NoteScreenState::Selection, [&] {
        state->showGraphView = true;
        state->showPdfViewer = true;
        state->selectedPdfId = QStringLiteral("pdf-1");
        state->selectedCanvasIndex = 0;
    });
    struct Made {
        QString title;
        QString content;
    };
    // The title is its own insert, followed by a line break that carries the header attribute,
    // since a line's format sits on its line break. The second case depends on the first:
    // "Undefined 1" is taken by then, while the "Undefined 2" in the folder does not count.
    const QList<Made> expected{
        {QStringLiteral("Undefined 1"),
         R"([{"insert":"Undefined 1"},{"attributes":{"header":1},"insert":"\n"}])"},
        {QStringLiteral("Undefined 2"),
         R"([{"insert":"Undefined 2"},{"attributes":{"header":1},"insert":"\n"}])"},
    };
    for (const Made& made : expected) {
        SCOPED_TRACE(made.title.toStdString());
        messages.clear();
        const qsizetype before = state->notes.size();
        wait(actions->createNote());
        EXPECT_TRUE(messages.isEmpty());
        ASSERT_EQ(state->notes.size(), before + 1);
        // A new note is expected at the end of the list.
        const NoteModel note = state->notes.last();
        ASSERT_TRUE(note.id.has_value());
        EXPECT_NE(*note.id, undefined);
        EXPECT_EQ(note.title, made.title);
        const std::optional<QJsonObject> stored = row(QStringLiteral("notes"), *note.id);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->value("title").toString(), made.title);
        // The heading holds the same title, so the note's saves keep it.
        EXPECT_EQ(QJsonDocument(stored->value("content").toArray()).toJson(QJsonDocument::Compact),
                  made.content.toUtf8());
        EXPECT_EQ(stored->value("creator_id").toString(), ann);
        EXPECT_TRUE(stored->value("folder_id").isNull());
        // The fallback is true on purpose: a missing or non-boolean value then fails the check
        // instead of passing for false.
        EXPECT_FALSE(stored->value("is_shared").toBool(true));
        EXPECT_FALSE(stored->value("can_fork").toBool(true));
    }
    EXPECT_FALSE(state->showGraphView);
    EXPECT_FALSE(state->showPdfViewer);
    EXPECT_FALSE(state->selectedPdfId.has_value());
    EXPECT_EQ(state->selectedCanvasIndex, -1);
    // The delete confirmation names the note by the title it took.
    DarkDialog* dialog = choose(false, state->notes.size() - 2, QStringLiteral("삭제하기"));
    // The list holds two notes from the start and two new ones, so index 4 - 2 = 2 is the first of
    // the new ones.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
              QStringLiteral("정말로 \"Undefined 1\" 노트를 삭제하시겠습니까?"));
}

TEST_F(NoteSidebarMenusTest, CreateFolderMakesWhatTheFieldHeld) {
    const QString parent = addFolder(QStringLiteral("Parent"));
    open();
    struct Case {
        QStringList typing;  // typed in turn; "\b" clears the field
        std::optional<QString> parentId;
        QString name;
    };
    // An untouched field and a field emptied after typing are different cases: the first gives the
    // default name, the second an empty one. Spaces around a name are kept as typed.
    const QList<Case> cases{
        {{}, std::nullopt, QStringLiteral("New Folder")},
        {{QStringLiteral("Work"), QStringLiteral("\b")}, std::nullopt, QString()},
        {{QStringLiteral(" Projects ")}, std::nullopt, QStringLiteral(" Projects ")},
        {{QStringLiteral("Sub")}, parent, QStringLiteral("Sub")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const qsizetype before = state->folders.size();
        if (c.parentId)
            menus->showCreateFolderDialog(*c.parentId);
        else
            menus->showCreateFolderDialog();
        DarkDialog* dialog = shown<DarkDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title(), QStringLiteral("Create New Folder"));
        EXPECT_EQ(buttonLabels(dialog), QStringList({QStringLiteral("취소"), QStringLiteral("생성")}));
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(field->placeholderText(), QStringLiteral("폴더 이름을 입력하세요"));
        // The field has the focus from the start, so the user can type without clicking it.
        EXPECT_EQ(dialog->focusWidget(), field);
        for (const QString& text : c.typing) {
            if (text == QStringLiteral("\b"))
                field->clear();
            else
                norv::test::typeText(field, text);
        }
        QTest::mouseClick(dialog->button(QStringLiteral("생성")), Qt::LeftButton);
        EXPECT_EQ(shown<DarkDialog>(), nullptr);  // closed before the row is written
        // The row is written after the dialog has closed, so the new folder appears in the list
        // only some time later.
        ASSERT_TRUE(waitUntil([&] { return state->folders.size() == before + 1; }));
        const FolderModel made = state->folders.last();
        EXPECT_EQ(made.name, c.name);
        EXPECT_EQ(made.parent, c.parentId);
        const std::optional<QJsonObject> stored = row(QStringLiteral("folders"), made.id.value_or(QString()));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->value("folder_name").toString(), c.name);
        EXPECT_EQ(stored->value("creator_id").toString(), ann);
        // A JSON null reads as an empty string here, so a top-level folder matches the fallback
        // for a case without a parent.
        EXPECT_EQ(stored->value("parent_id").toString(), c.parentId.value_or(QString()));
    }
}

// --- Renaming ---

TEST_F(NoteSidebarMenusTest, RenamingAFolderKeepsItsCreationTimeAndSoItsPlace) {
    const QString first = addFolder(QStringLiteral("First"));
    const QString second = addFolder(QStringLiteral("Second"));
    // Taken before the rename, to show later that the update left the creation time alone.
    const QString createdAt = row(QStringLiteral("folders"), first)->value("created_at").toString();
    open();
    DarkDialog* dialog = choose(true, 0, QStringLiteral("이름 바꾸기"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Rename Folder"));
    EXPECT_EQ(buttonLabels(dialog), QStringList({QStringLiteral("취소"), QStringLiteral("저장")}));
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("First"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("이름을 입력하세요"));
    EXPECT_EQ(dialog->focusWidget(), field);

    // A refused update leaves the dialog open and says nothing.
    field->clear();
    norv::test::typeText(field, QStringLiteral("Zeta"));
    // The transport is set up to refuse deletes, so it has to be pointed at updates for a rename
    // to fail.
    tables->operation = Operation::Update;
    tables->refuse = true;
    press(dialog, QStringLiteral("저장"));
    EXPECT_EQ(shown<DarkDialog>(), dialog);
    EXPECT_EQ(row(QStringLiteral("folders"), first)->value("folder_name").toString(),
              QStringLiteral("First"));
    EXPECT_TRUE(messages.isEmpty());

    tables->refuse = false;
    // Pressed again in the same dialog without typing anew: the name entered before the refusal
    // must still be there.
    press(dialog, QStringLiteral("저장"));
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    const QJsonObject stored = *row(QStringLiteral("folders"), first);
    EXPECT_EQ(stored.value("folder_name").toString(), QStringLiteral("Zeta"));
    EXPECT_EQ(stored.value("created_at").toString(), createdAt);
    EXPECT_EQ(stored.value("creator_id").toString(), ann);
    QStringList order;
    for (const FolderModel& folder : wait(repo->fetchMyFolders(ann))) order.append(*folder.id);
    // "Zeta" sorts after "Second", so an order by name would swap the two. Only an order that
    // ignores the new name keeps the renamed folder first.
    EXPECT_EQ(order, QStringList({first, second}));
}

// --- Deleting notes ---

struct NoteDeletion {
    const char* name;
    qint64 deleted;
    qint64 selectedAfter;  // -1, or the index the open note (index 1) has afterwards
};

// GoogleTest finds this by the argument's type and prints the case by its name in place of its raw
// bytes.
void PrintTo(const NoteDeletion& c, std::ostream* out) {
    *out << c.name;
}

class NoteDeletionTest : public NoteSidebarMenusTest, public ::testing::WithParamInterface<NoteDeletion> {};

TEST_P(NoteDeletionTest, DeletingANoteKeepsTheOpenNoteSelected) {
    // The elements of a braced list are evaluated from left to right, so the notes are created in
    // this order and an index here is also the index in the state.
    const QStringList ids{addNote(QStringLiteral("Zero")), addNote(QStringLiteral("One")),
                          addNote(QStringLiteral("Two"))};
    open();
    state->update(NoteScreenState::Selection, [&] { state->selectedNoteIndex = 1; });
    DarkDialog* dialog = choose(false, GetParam().deleted, QStringLiteral("삭제하기"));
    ASSERT_NE(dialog, nullptr);
    press(dialog, QStringLiteral("삭제"));
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    EXPECT_EQ(menus->contextMenuEntry(), nullptr);
    QStringList left = ids;
    // The expected list is the old one without the deleted place, so a change in the order of the
    // rest would fail as well.
    left.removeAt(GetParam().deleted);
    EXPECT_EQ(noteIds(), left);
    EXPECT_FALSE(row(QStringLiteral("notes"), ids[GetParam().deleted]).has_value());
    EXPECT_EQ(state->selectedNoteIndex, GetParam().selectedAfter);
    if (GetParam().selectedAfter >= 0) {
        // An index alone could point at the wrong note. When note 0 is deleted, the open note
        // moves from index 1 to 0 and must still be the one with the second id.
        EXPECT_EQ(state->notes[state->selectedNoteIndex].id, ids[1]);
    }
    EXPECT_TRUE(messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Positions, NoteDeletionTest,
                         ::testing::Values(NoteDeletion{"ANoteAboveMovesTheOpenNoteUp", 0, 0},
                                           NoteDeletion{"TheOpenNoteLeavesNoneSelected", 1, -1},
                                           NoteDeletion{"ANoteBelowKeepsTheOpenNoteInPlace", 2, 1}),
                         norv::test::CaseName());

TEST_F(NoteSidebarMenusTest, DeletingANoteRemovesItsStoredImagesAfterTheRow_ARefusedDeletionChangesNothing) {
    const QString first = uploadImage(QStringLiteral("1700000000001.png"));
    const QString second = uploadImage(QStringLiteral("1700000000002.jpg"));
    // No note here refers to this image, so it has to outlive the deletion.
    uploadImage(QStringLiteral("1700000000003.png"));  // another note's
    const QString id = addNote(QStringLiteral("Pictures"), std::nullopt,
                               withImages({first, QStringLiteral("/tmp/local.png"), second}));
    open();
    DarkDialog* dialog = choose(false, 0, QStringLiteral("삭제하기"));
    ASSERT_NE(dialog, nullptr);

    // Deletes are what the transport refuses by default, so the switch alone is enough.
    tables->refuse = true;
    press(dialog, QStringLiteral("삭제"));
    EXPECT_EQ(shown<DarkDialog>(), dialog);
    EXPECT_EQ(noteIds(), QStringList{id});
    EXPECT_TRUE(row(QStringLiteral("notes"), id).has_value());
    // All the images are still there, because they are removed only once the row is gone. The
    // other order would leave a note whose pictures no longer exist.
    EXPECT_EQ(storedImages().size(), 3);
    EXPECT_TRUE(messages.isEmpty());

    tables->refuse = false;
    // Started after the refused attempt, so it holds only the lines of the one that succeeds.
    norv::test::ConsoleCapture console;
    press(dialog, QStringLiteral("삭제"));
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    EXPECT_TRUE(state->notes.isEmpty());
    EXPECT_FALSE(row(QStringLiteral("notes"), id).has_value());
    EXPECT_EQ(storedImages(), QStringList{QStringLiteral("1700000000003.png")});
    // One line for each stored image, in the order of the note's content. The local path is no
    // address of the storage, so no line mentions it.
    EXPECT_EQ(console.startingWith(QStringLiteral("Image deleted from Supabase: ")),
              QStringList({QStringLiteral("Image deleted from Supabase: ") + ownName("1700000000001.png"),
                           QStringLiteral("Image deleted from Supabase: ") + ownName("1700000000002.jpg")}));
}

// --- Deleting folders ---

// Notes: top, in F (with an image), in G, in F, top, in F's sub-folder.
class FolderDeletionTest : public NoteSidebarMenusTest {
protected:
    void SetUp() override {
        NoteSidebarMenusTest::SetUp();
        // A fatal failure in the base SetUp() returns only from that function; without this check
        // the rest would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // The image has to be stored first, since a note below embeds its address, just as the
        // folders have to exist before notes and sub-folders can name them.
        image = uploadImage(QStringLiteral("1700000000010.png"));
        folder = addFolder(QStringLiteral("F"));
        other = addFolder(QStringLiteral("G"));
        sub = addFolder(QStringLiteral("S"), folder);
        // Evaluated from left to right, so ids[i] is the note at index i of the state when the
        // test starts.
        ids = QStringList{
            addNote(QStringLiteral("n0")),        addNote(QStringLiteral("n1"), folder, withImages({image})),
            addNote(QStringLiteral("n2"), other), addNote(QStringLiteral("n3"), folder),
            addNote(QStringLiteral("n4")),        addNote(QStringLiteral("n5"), sub)};
        // Comes last, because the lists are read here and rows added later would be missing from
        // them.
        open();
    }

    DarkDialog* confirmDialog() {
        // The index is looked up by id, so the helper does not depend on where the folder stands
        // among the three.
        DarkDialog* dialog = choose(true, state->folderIndexOf(folder), QStringLiteral("삭제하기"));
        // Assertions that end the function need a void return type, so a missing dialog is handed
        // back as null and the caller asserts on it.
        if (!dialog) return nullptr;
        EXPECT_EQ(dialog->title(), QStringLiteral("폴더 삭제"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                  QStringLiteral("정말로 \"F\" 폴더를 삭제하시겠습니까?"));
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogNote"))->text(),
                  QStringLiteral("‼️ 폴더 안의 모든 노트도 함께 삭제됩니다."));
        EXPECT_EQ(buttonLabels(dialog), QStringList({QStringLiteral("취소"), QStringLiteral("삭제")}));
        return dialog;
    }

    QString image, folder, other, sub;
    QStringList ids;
};

// Index of the open note among the six before the deletion and its index afterwards, or -1 when no
// note is left open.
struct FolderDeletion {
    const char* name;
    qint64 selected;
    qint64 selectedAfter;
};

void PrintTo(const FolderDeletion& c, std::ostream* out) {
    *out << c.name;
}

class FolderDeletionSelectionTest : public FolderDeletionTest,
                                    public ::testing::WithParamInterface<FolderDeletion> {};

TEST_P(FolderDeletionSelectionTest, DeletesTheFoldersOwnNotesWithTheirImagesThenTheFolder) {
    const FolderDeletion c = GetParam();
    state->update(NoteScreenState::Selection, [&] { state->selectedNoteIndex = c.selected; });
    DarkDialog* dialog = confirmDialog();
    ASSERT_NE(dialog, nullptr);
    norv::test::ConsoleCapture console;
    press(dialog, QStringLiteral("삭제"));
    EXPECT_EQ(shown<DarkDialog>(), nullptr);
    EXPECT_EQ(menus->contextMenuEntry(), nullptr);
    // Only n1 and n3 lie directly in the folder. n5 is in its sub-folder and stays.
    EXPECT_EQ(noteIds(), QStringList({ids[0], ids[2], ids[4], ids[5]}));
    EXPECT_EQ(state->selectedNoteIndex, c.selectedAfter);
    if (c.selectedAfter >= 0) {
        // With n4 open, two notes ahead of it go, so its index falls from 4 to 2 and must still
        // lead to the same note.
        EXPECT_EQ(state->notes[c.selectedAfter].id, ids[c.selected]);
    }
    EXPECT_EQ(state->folderIndexOf(folder), -1);
    EXPECT_EQ(state->folders.size(), 2);
    for (int i : {1, 3}) EXPECT_FALSE(row(QStringLiteral("notes"), ids[i]).has_value()) << i;
    for (int i : {0, 2, 4, 5}) EXPECT_TRUE(row(QStringLiteral("notes"), ids[i]).has_value()) << i;
    EXPECT_FALSE(row(QStringLiteral("folders"), folder).has_value());
    // The sub-folder and its note stay, still naming the deleted folder.
    EXPECT_EQ(row(QStringLiteral("folders"), sub)->value("parent_id").toString(), folder);
    // The only image stored in this fixture belongs to n1, so deleting the folder has to leave the
    // bucket empty.
    EXPECT_TRUE(storedImages().isEmpty());
    EXPECT_EQ(console.count(QStringLiteral("Image deleted from Supabase: ") + ownName("1700000000010.png")),
              1);
    EXPECT_TRUE(messages.isEmpty());
}

// The open note outside the folder keeps its selection at its new place; one inside leaves none.
INSTANTIATE_TEST_SUITE_P(OpenNote, FolderDeletionSelectionTest,
                         ::testing::Values(FolderDeletion{"AfterTheFolderMovesUp", 4, 2},
                                           FolderDeletion{"InTheFolderLeavesNoneSelected", 3, -1},
                                           FolderDeletion{"BeforeTheFolderStaysInPlace", 0, 0}),
                         norv::test::CaseName());

TEST_F(FolderDeletionTest, AFailedDeletionKeepsTheListsAndSaysSo) {
    state->update(NoteScreenState::Selection, [&] { state->selectedNoteIndex = 4; });
    const QStringList before = noteIds();
    DarkDialog* dialog = confirmDialog();
    ASSERT_NE(dialog, nullptr);
    // Refusing the folders table alone lets the deletion of the notes through and makes the last
    // step, the folder's own row, fail.
    tables->table = QStringLiteral("folders");
    tables->refuse = true;
    norv::test::ConsoleCapture console;
    press(dialog, QStringLiteral("삭제"));
    EXPECT_EQ(shown<DarkDialog>(), dialog);
    EXPECT_EQ(console.startingWith(QStringLiteral("Error deleting folder and its notes: ")),
              QStringList{QStringLiteral("Error deleting folder and its notes: request refused")});
    EXPECT_EQ(messages, (QList<MenuMessage>{{QStringLiteral("폴더 삭제 중 오류가 발생했습니다"), true}}));
    // The lists change only after the folder's row is gone. When that fails the state still shows
    // all six notes, though the rows of n1 and n3 no longer exist, and the selected index 4 keeps
    // its meaning.
    EXPECT_EQ(noteIds(), before);
    EXPECT_EQ(state->selectedNoteIndex, 4);
    EXPECT_NE(state->folderIndexOf(folder), -1);
    // What was deleted before the failure stays deleted.
    EXPECT_FALSE(row(QStringLiteral("notes"), ids[1]).has_value());
    EXPECT_FALSE(row(QStringLiteral("notes"), ids[3]).has_value());
    EXPECT_TRUE(row(QStringLiteral("folders"), folder).has_value());
}

}  // namespace
}  // namespace app::test
