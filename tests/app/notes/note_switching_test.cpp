#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/services/inserted_images.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/storage_transport.h"
#include "platform/state/state.h"
#include "tests/app/notes/note_save_test_fixture.h"
#include "tests/support/held_pool.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Stores through another storage transport; while held, every upload waits until it is let go.
class HeldUploads : public norv::backend::StorageTransport {
public:
    explicit HeldUploads(std::shared_ptr<norv::backend::StorageTransport> inner) : inner_(std::move(inner)) {}

    void hold() {
        gate_ = std::make_shared<QPromise<void>>();
        gate_->start();
    }
    void letGo() {
        if (gate_) gate_->finish();
    }
    int waiting() const { return waiting_; }

    QCoro::Task<QJsonObject> upload(QString bucket, QString path, QByteArray bytes,
                                    norv::backend::UploadHeaders headers) override {
        ++waiting_;
        if (gate_) {
            QFuture<void> held = gate_->future();
            co_await held;
        }
        --waiting_;
        co_return co_await inner_->upload(bucket, path, bytes, headers);
    }
    QCoro::Task<QByteArray> download(QString bucket, QString path) override {
        return inner_->download(bucket, path);
    }
    QCoro::Task<QJsonArray> list(QString bucket, QString prefix,
                                 norv::backend::SearchOptions options) override {
        return inner_->list(bucket, prefix, options);
    }
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths) override {
        return inner_->remove(bucket, paths);
    }
    QString publicUrl(const QString& bucket, const QString& path) override {
        return inner_->publicUrl(bucket, path);
    }

private:
    std::shared_ptr<norv::backend::StorageTransport> inner_;
    std::shared_ptr<QPromise<void>> gate_;
    int waiting_ = 0;
};

class NoteSwitchingTest : public NoteSaveFixture {
protected:
    // Puts uploads behind a gate: the client is built anew over the same tables and accounts, and the
    // repository the note screen reads is made again over it.
    std::shared_ptr<HeldUploads> gateUploads() {
        const auto kept = std::make_shared<norv::backend::BackendClient>(backend());
        auto uploads = std::make_shared<HeldUploads>(kept->storage().transport());
        norv::backend::BackendClient::initialize(norv::backend::BackendServices{
            kept->transport(), std::shared_ptr<norv::backend::AuthClient>(kept, &kept->auth()), uploads,
            nullptr});
        norv::container().invalidate(noteRepository);
        return uploads;
    }

    // An own note reading `title`, then a picture inserted on this machine (not uploaded yet).
    QString addPicturedNote(const QString& title) {
        const QString picture = dir.filePath(title + QStringLiteral(".png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(picture, "PNG"));
        rememberInsertedImage(picture);
        NoteModel note;
        note.title = title;
        note.content = QJsonArray{QJsonObject{{"insert", title + "\n"}},
                                  QJsonObject{{"insert", QJsonObject{{"image", picture}}}},
                                  QJsonObject{{"insert", "\n"}}};
        note.creator = me();
        note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return wait(repo()->insertNote(note)).value();
    }
};

// Each way of leaving the open note stores its edits before the next thing shows: the sidebar and a PDF
// wait for the save, a link starts the light save with what the editor held.
TEST_F(NoteSwitchingTest, EverySwitchStoresTheOpenNoteFirst) {
    struct Case {
        const char* name;
        std::function<void(NoteSwitchingTest&, NoteScreenState&)> leave;
        qint64 openAfter;
        bool pdfShown;
    };
    const QList<Case> cases{
        {"another note from the sidebar", [](auto&, NoteScreenState& s) { wait(s.selectNote(1)); }, 1, false},
        {"a link to another note", [](auto&, NoteScreenState& s) { wait(s.navigateToNote(*s.notes[1].id)); },
         1, false},
        {"a PDF", [](auto&, NoteScreenState& s) { wait(s.navigateToPdf(s.pdfDocuments[0])); }, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString plan = addNote(QStringLiteral("Plan"));
        const QString next =
            addNote(QStringLiteral("Next"), std::nullopt, false, QStringLiteral("Next body"));
        addPdf(QStringLiteral("paper.pdf"));
        NoteScreenState& s = startWith(0);
        EXPECT_FALSE(editor().readOnly());
        editor().replaceText(4, 0, QStringLiteral(" edited"));
        c.leave(*this, s);
        // The light save runs beside the switch (its cleaning on a worker thread): the edits arrive in a
        // moment.
        EXPECT_TRUE(waitUntil([&] { return storedText(plan) == QStringLiteral("Plan edited\n"); }));
        EXPECT_TRUE(waitUntil([&] { return s.notes[0].title == QStringLiteral("Plan edited"); }));
        EXPECT_EQ(s.selectedNoteIndex, c.openAfter);
        EXPECT_EQ(s.showPdfViewer, c.pdfShown);
        if (c.openAfter == 1) {
            EXPECT_EQ(shown(), QStringLiteral("Next body\n"));
            EXPECT_EQ(storedText(next), QStringLiteral("Next body\n"));
        }
        state.reset();
        for (const NoteModel& note : wait(repo()->fetchMyNotes(ann))) wait(repo()->deleteNote(*note.id, ann));
    }
}

// A note that cannot be stored stays open where the switch waits for the save; the user has been told.
TEST_F(NoteSwitchingTest, ANoteThatCouldNotBeSavedStaysOpen) {
    addNote(QStringLiteral("Plan"));
    addNote(QStringLiteral("Next"));
    addPdf(QStringLiteral("paper.pdf"));
    NoteScreenState& s = startWith(0);
    const norv::richtext::RichTextController* open = &editor();
    editor().replaceText(4, 0, QStringLiteral(" edited"));
    refuseNoteUpdates(true);
    EXPECT_THROW(wait(s.selectNote(1)), NoteSaveError);
    wait(s.navigateToPdf(s.pdfDocuments[0]));
    EXPECT_EQ(s.selectedNoteIndex, 0);
    EXPECT_FALSE(s.showPdfViewer);
    EXPECT_EQ(&editor(), open);
    EXPECT_EQ(shown(), QStringLiteral("Plan edited\n"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("노트 저장 중 오류가 발생했습니다: ")));
}

// The read-only rule differs between the two ways of opening a note; both show a fork's content.
TEST_F(NoteSwitchingTest, OpeningByPositionOrByIdAppliesItsOwnReadOnlyRule) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addNote(QStringLiteral("Bob's"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString mine = addNote(QStringLiteral("Mine"));
    const QString sharedMine = addNote(QStringLiteral("Shared mine"), std::nullopt, true);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    wait(s.navigateToNote(bobs));
    ASSERT_EQ(s.notes.size(), 3);
    EXPECT_TRUE(editor().readOnly());
    const QJsonArray forkContent{QJsonObject{{"insert", QStringLiteral("Bob's, proposed\n")}}};
    s.noteForkStates.update(bobs, true, forkContent);
    s.noteForkStates.update(sharedMine, true,
                            QJsonArray{QJsonObject{{"insert", QStringLiteral("mine, proposed\n")}}});

    struct Case {
        const char* name;
        QString id;
        bool byId;
        bool readOnly;
        QString text;
    };
    const QList<Case> cases{
        {"a private note from the sidebar", mine, false, false, "Mine\n"},
        {"a shared note of my own in fork mode from the sidebar", sharedMine, false, false,
         "mine, proposed\n"},
        {"someone else's forked note from the sidebar", bobs, false, true, "Bob's, proposed\n"},
        {"someone else's forked note by a link", bobs, true, false, "Bob's, proposed\n"},
        {"a shared note of my own in fork mode by a link", sharedMine, true, false, "mine, proposed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byId)
            wait(s.navigateToNote(c.id));
        else
            wait(s.selectNote(s.noteIndexOf(c.id)));
        EXPECT_EQ(s.notes[s.selectedNoteIndex].id, c.id);
        EXPECT_EQ(editor().readOnly(), c.readOnly);
        EXPECT_EQ(shown(), c.text);
    }
    // A link publishes what the editor shows for the note.
    EXPECT_EQ(norv::container().read(noteLiveContentProvider(sharedMine)), editor().document().toJson());
}

// A link's note is read on a worker, as a note chosen in the sidebar is: meanwhile the note left stays named
// open with its editor, and the note opens with what it holds when the read comes back.
TEST_F(NoteSwitchingTest, ANoteALinkOpensIsReadAsideAndOpensWithWhatItHoldsThen) {
    signIn(QStringLiteral("bob@example.com"));
    const QString bobs = addNote(QStringLiteral("Bob's"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString mine = addNote(QStringLiteral("Mine"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    // Brings Bob's note into the list.
    wait(s.navigateToNote(bobs));
    const QJsonArray changed{QJsonObject{{"insert", QStringLiteral("Bob's, changed\n")}}};
    struct Case {
        const char* name;
        std::optional<QJsonArray> meanwhile;
        QString text;
    };
    const QList<Case> cases{
        {"the note as it was read", std::nullopt, "Bob's\n"},
        {"the note changed while it was read", changed, "Bob's, changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wait(s.selectNote(s.noteIndexOf(mine)));
        const norv::richtext::RichTextController* left = &editor();
        norv::test::HeldPool pool;
        QCoro::Task<void> linking = s.navigateToNote(bobs);
        QCoreApplication::processEvents();
        EXPECT_EQ(s.openNoteId(), mine);
        EXPECT_EQ(&editor(), left);
        if (c.meanwhile) s.notes[s.noteIndexOf(bobs)].content = *c.meanwhile;
        pool.release();
        wait(std::move(linking));
        EXPECT_EQ(s.openNoteId(), bobs);
        EXPECT_EQ(shown(), c.text);
        EXPECT_EQ(s.lastSavedContent, s.notes[s.noteIndexOf(bobs)].content.toJsonText());
        EXPECT_EQ(norv::container().read(noteLiveContentProvider(bobs)), editor().document().toJson());
    }
}

// A link tapped in fork mode ends fork mode, and the fork keeps the text typed in it.
TEST_F(NoteSwitchingTest, ALinkTappedInForkModeKeepsTheForksText) {
    const QString mine = addNote(QStringLiteral("Mine"));
    const QString shared = addNote(QStringLiteral("Shared"), std::nullopt, true);
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    s.noteForkStates.update(shared, true, QJsonArray{QJsonObject{{"insert", QStringLiteral("Shared\n")}}});
    wait(s.navigateToNote(shared));
    ASSERT_FALSE(editor().readOnly());
    editor().replaceText(6, 0, QStringLiteral(", proposed"));
    wait(s.handleNoteLinkTap(mine));
    EXPECT_EQ(s.notes[s.selectedNoteIndex].id, mine);
    ASSERT_TRUE(waitUntil([&] {
        const NoteForkState fork = s.noteForkStates.stateOf(shared);
        return fork.tempContent &&
               *fork.tempContent == QJsonArray{QJsonObject{{"insert", QStringLiteral("Shared, proposed\n")}}};
    }));
    EXPECT_FALSE(s.noteForkStates.stateOf(shared).forked);
    // The shared note's row is the merge base and stays as it was.
    EXPECT_EQ(storedText(shared), QStringLiteral("Shared\n"));
}

// A link opening a note whose pictures are still being uploaded: whatever saves meanwhile (another link,
// the sidebar, the timed copy, closing the window) stores the editor's document only into the note it was
// read from, and the note the link opens keeps its own content.
TEST_F(NoteSwitchingTest, SavesWhileALinkedNoteOpensStoreOnlyTheNoteTheEditorHolds) {
    // The notes of a case: the one left (open, edited), the one the link opens, and a third.
    struct Ids {
        QString left;
        QString linked;
        QString third;
    };
    struct Case {
        const char* name;
        // Started while the linked note waits for its upload; what it starts is awaited afterwards.
        std::function<std::optional<QCoro::Task<void>>(NoteScreenState&, const Ids&)> meanwhile;
        QString Ids::*opens;
    };
    const QList<Case> cases{
        {"another link", [](NoteScreenState& s, const Ids& ids) { return s.navigateToNote(ids.third); },
         &Ids::third},
        {"another note from the sidebar",
         [](NoteScreenState& s, const Ids& ids) { return s.selectNote(s.noteIndexOf(ids.third)); },
         &Ids::third},
        {"the note left, chosen again from the sidebar",
         [](NoteScreenState& s, const Ids& ids) { return s.selectNote(s.noteIndexOf(ids.left)); },
         &Ids::left},
        {"the timed copy of the edits",
         [](NoteScreenState& s, const Ids&) -> std::optional<QCoro::Task<void>> {
             // Typing in the note left started the timer, which fires now and writes the edits down.
             EXPECT_TRUE(waitUntil([&] {
                 for (const NoteModel& note : s.notes)
                     if (copyOf(*note.id).value_or(QString()).contains(QStringLiteral("Plan edited")))
                         return true;
                 return false;
             }));
             return std::nullopt;
         },
         &Ids::linked},
        {"closing the window", [](NoteScreenState& s, const Ids&) { return s.saveBeforeClosing(); },
         &Ids::linked},
    };
    const std::shared_ptr<HeldUploads> uploads = gateUploads();
    const auto contentOf = [](const QString& id) {
        return QString::fromUtf8(QJsonDocument(storedNote(id).value(QStringLiteral("content")).toArray())
                                     .toJson(QJsonDocument::Compact));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ids ids{addNote(QStringLiteral("Plan")), addPicturedNote(QStringLiteral("Pictured")),
                      addNote(QStringLiteral("Third"))};
        const QString linkedStored = contentOf(ids.linked);
        NoteScreenState& s = startWith(0);
        ASSERT_EQ(s.openNoteId(), ids.left);
        editor().replaceText(4, 0, QStringLiteral(" edited"));
        // Rows are held too, so what the light save stores lands only after the rest has run.
        std::unique_ptr<WorkerGate> rows = holdWorker();
        uploads->hold();
        QCoro::Task<void> linking = s.navigateToNote(ids.linked);
        ASSERT_TRUE(waitUntil([&] { return uploads->waiting() == 1; }));
        std::optional<QCoro::Task<void>> saving = c.meanwhile(s, ids);
        rows->release();
        uploads->letGo();
        wait(linking);
        if (saving) wait(*saving);
        EXPECT_TRUE(waitUntil([&] { return storedText(ids.left) == QStringLiteral("Plan edited\n"); }));
        // Every save has run its course; the linked and the third note were never written.
        EXPECT_TRUE(waitUntil([&] { return !s.isSaving; }));
        EXPECT_EQ(contentOf(ids.linked), linkedStored);
        EXPECT_EQ(storedText(ids.third), QStringLiteral("Third\n"));
        EXPECT_EQ(storedText(ids.left), QStringLiteral("Plan edited\n"));
        // No copy of another note holds the edits.
        for (const QString& other : {ids.linked, ids.third})
            EXPECT_FALSE(copyOf(other).value_or(QString()).contains(QStringLiteral("edited")));
        // The note named open is the one in the editor, and that editor publishes its changes.
        EXPECT_EQ(s.openNoteId(), ids.*c.opens);
        const qint64 open = s.noteIndexOf(ids.*c.opens);
        EXPECT_TRUE(shown().startsWith(open == s.noteIndexOf(ids.left) ? QStringLiteral("Plan edited\n")
                                                                       : s.notes[open].title + "\n"));
        editor().replaceText(0, 0, QStringLiteral("!"));
        EXPECT_TRUE(s.tempSavePending());
        state.reset();
        for (const NoteModel& note : wait(repo()->fetchMyNotes(ann))) wait(repo()->deleteNote(*note.id, ann));
    }
}

// Keys typed into the note left while a link's note is read are stored with the note left, after what the
// light save at the tap stores.
TEST_F(NoteSwitchingTest, KeysTypedWhileALinksNoteIsReadAreStoredWithTheNoteLeft) {
    const QString plan = addNote(QStringLiteral("Plan"));
    const QString next = addNote(QStringLiteral("Next"), std::nullopt, false, QStringLiteral("Next body"));
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" edited"));
    norv::test::HeldPool pool;
    QCoro::Task<void> linking = s.navigateToNote(next);
    QCoreApplication::processEvents();
    ASSERT_EQ(s.openNoteId(), plan);
    editor().replaceText(11, 0, QStringLiteral(" more"));
    pool.release();
    wait(std::move(linking));
    EXPECT_EQ(s.openNoteId(), next);
    EXPECT_EQ(shown(), QStringLiteral("Next body\n"));
    EXPECT_TRUE(waitUntil([&] { return storedText(plan) == QStringLiteral("Plan edited more\n"); }));
    EXPECT_TRUE(
        waitUntil([&] { return s.notes[s.noteIndexOf(plan)].title == QStringLiteral("Plan edited more"); }));
    EXPECT_EQ(storedText(next), QStringLiteral("Next body\n"));
}

// A note linking to itself: the tap keeps the editor as it is while the light save of what was typed is
// still being written, and no later save stores an older text over it.
TEST_F(NoteSwitchingTest, ALinkToTheOpenNoteKeepsItsEditorWhileItsSaveIsWritten) {
    const QString plan = addNote(QStringLiteral("Plan"));
    NoteScreenState& s = startWith(0);
    editor().replaceText(4, 0, QStringLiteral(" edited"));
    const norv::richtext::RichTextController* before = &editor();
    {
        // The rows are held: the light save's write is still under way while the tap is answered.
        const std::unique_ptr<WorkerGate> rows = holdWorker();
        QCoro::Task<void> linking = s.handleNoteLinkTap(plan);
        EXPECT_TRUE(waitUntil([&] { return linking.isReady(); }));
        EXPECT_EQ(s.openNoteId(), plan);
        EXPECT_EQ(&editor(), before);
        EXPECT_EQ(shown(), QStringLiteral("Plan edited\n"));
    }
    wait(s.saveNote());
    EXPECT_TRUE(waitUntil([&] { return storedText(plan) == QStringLiteral("Plan edited\n"); }));
    EXPECT_EQ(shown(), QStringLiteral("Plan edited\n"));
    // The editor still publishes its changes.
    editor().replaceText(0, 0, QStringLiteral("!"));
    EXPECT_TRUE(s.tempSavePending());
}

// A PDF, a canvas or the graph chosen while a link's note is still being read (its picture uploads) is what
// stays on screen: the link's note is not named open behind it.
TEST_F(NoteSwitchingTest, AChoiceMadeWhileALinksNoteIsReadWins) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(NoteScreen&)> choose;
        bool pdf;
        qint64 canvas;
        bool graph;
    };
    const QList<Case> cases{
        {"a PDF", [](NoteScreen& v) { return v.state().navigateToPdf(v.state().pdfDocuments[0]); }, true, -1,
         false},
        {"the graph", [](NoteScreen& v) { return v.toggleGraphView(); }, false, -1, true},
        {"a canvas", [](NoteScreen& v) { return v.state().selectCanvas(0); }, false, 0, false},
    };
    const std::shared_ptr<HeldUploads> uploads = gateUploads();
    const QString plan = addNote(QStringLiteral("Plan"));
    addPdf(QStringLiteral("paper.pdf"));
    addCanvas(QStringLiteral("board"));
    std::unique_ptr<NoteScreen> screen = loadedScreen();
    ASSERT_FALSE(HasFailure());
    NoteScreenState& s = screen->state();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not in the list yet: its picture is uploaded as the link opens it.
        const QString pictured = addPicturedNote(QStringLiteral("Pictured %1").arg(++n));
        wait(s.selectNote(s.noteIndexOf(plan)));
        ASSERT_EQ(s.openNoteId(), plan);
        uploads->hold();
        QCoro::Task<void> linking = s.navigateToNote(pictured);
        ASSERT_TRUE(waitUntil([&] { return uploads->waiting() == 1; }));
        wait(c.choose(*screen));
        uploads->letGo();
        wait(std::move(linking));
        EXPECT_EQ(s.selectedNoteIndex, -1);
        EXPECT_EQ(s.showPdfViewer, c.pdf);
        EXPECT_EQ(s.selectedCanvasIndex, c.canvas);
        EXPECT_EQ(s.showGraphView, c.graph);
    }
    screen.reset();
}

}  // namespace
}  // namespace app::test
