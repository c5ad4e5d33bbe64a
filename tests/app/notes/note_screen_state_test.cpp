#include "app/features/notes/views/note_screen/note_screen_state.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "app/router.h"
#include "platform/channels/basic_message_channel.h"
#include "platform/channels/messenger.h"
#include "platform/richtext/controller.h"
#include "platform/system/app_lifecycle.h"
#include "platform/system/channel_names.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using Change = NoteScreenState::Change;

class NoteScreenStateTest : public NoteScreenFixture {
protected:
    void TearDown() override {
        state.reset();
        NoteScreenFixture::TearDown();
    }

    // Builds the state and records its notifications from the start; `hold` false when the test holds the
    // worker already.
    NoteScreenState& start(bool hold = true) {
        const std::unique_ptr<WorkerGate> gate = hold ? holdWorker() : nullptr;
        state = std::make_unique<NoteScreenState>(&lifecycle);
        record(*state);
        return *state;
    }

    QString openText() const { return state->controller()->document().toPlainText(); }

    norv::Messenger messenger;
    norv::AppLifecycle lifecycle{&messenger};
    std::unique_ptr<NoteScreenState> state;
};

TEST_F(NoteScreenStateTest, StartLoadsEveryListWithTheAccessibleOnesBesideTheChain) {
    signIn(QStringLiteral("bob@example.com"));
    addNote(QStringLiteral("bob shared"), std::nullopt, true);
    addNote(QStringLiteral("bob private"));
    addCanvas(QStringLiteral("bob board"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    const QString folder = addFolder(QStringLiteral("work"));
    addNote(QStringLiteral("first"));
    addNote(QStringLiteral("second"), folder);
    addCanvas(QStringLiteral("sketch"), folder);
    addPdf(QStringLiteral("paper.pdf"));

    norv::test::ConsoleCapture console;
    // While the worker is held nothing has loaded: no list, no note open.
    auto gate = holdWorker();
    NoteScreenState& s = start(false);
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(s.notes.isEmpty());
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_TRUE(changes.isEmpty());
    // What the other lists hold at the moment the notes arrive: the chain has not asked for them yet.
    qsizetype foldersWhenNotes = -1, canvasesWhenNotes = -1;
    QObject::connect(&s, &NoteScreenState::changed, [&](NoteScreenState::Changes what) {
        if (what.testFlag(Change::Notes) && foldersWhenNotes == -1) {
            foldersWhenNotes = s.folders.size();
            canvasesWhenNotes = s.canvases.size();
        }
    });
    gate->release();
    ASSERT_TRUE(waitLoaded());

    EXPECT_EQ(foldersWhenNotes, 0);
    EXPECT_EQ(canvasesWhenNotes, 0);
    // The chain loads one list after the other. The two accessible lists are read beside it and converted
    // on a pool thread, so they may land at any step of the chain, but both land.
    EXPECT_LT(firstOf(Change::Notes), firstOf(Change::Folders));
    EXPECT_LT(firstOf(Change::Folders), firstOf(Change::Canvases));
    EXPECT_LT(firstOf(Change::Canvases), firstOf(Change::Pdfs));
    EXPECT_EQ(count(Change::Accessible), 2);

    ASSERT_EQ(s.notes.size(), 2);
    EXPECT_EQ(s.notes[0].title, QStringLiteral("first"));
    EXPECT_EQ(s.folders.size(), 1);
    ASSERT_EQ(s.canvases.size(), 1);
    EXPECT_EQ(s.canvases[0].title, QStringLiteral("sketch"));
    ASSERT_EQ(s.pdfDocuments.size(), 1);
    EXPECT_EQ(s.pdfDocuments[0].value(QStringLiteral("file_name")).toString(), QStringLiteral("paper.pdf"));
    EXPECT_EQ(s.allAccessibleNotes.size(), 3);     // ann's two and bob's shared one
    EXPECT_EQ(s.allAccessibleCanvases.size(), 2);  // ann's and bob's shared one
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_TRUE(console.contains(QStringLiteral("캔버스 1개 로드 완료")));
    EXPECT_TRUE(console.contains(QStringLiteral("📄 Supabase PDF 문서 1개 로드 완료")));
}

// The lists hold each note's content as its compact text, and once: an own note of the accessible list
// holds the very text of the own list, also after the accessible list is read again on a write.
TEST_F(NoteScreenStateTest, ListsHoldEachNoteContentOnceAndCompact) {
    signIn(QStringLiteral("bob@example.com"));
    addNote(QStringLiteral("bob shared"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    addNote(QStringLiteral("first"), std::nullopt, false, QStringLiteral("첫 노트의 본문"));
    addNote(QStringLiteral("second"), std::nullopt, true, QStringLiteral("둘째 노트의 본문"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    ASSERT_EQ(s.notes.size(), 2);
    ASSERT_EQ(s.allAccessibleNotes.size(), 3);

    // Where each list's entry keeps its text, by note id.
    const auto heldTexts = [](const QList<NoteModel>& notes) {
        QHash<QString, const char*> texts;
        for (const NoteModel& note : notes) texts.insert(*note.id, note.content.held().constData());
        return texts;
    };
    for (const QList<NoteModel>* list : {&s.notes, &s.allAccessibleNotes})
        for (const NoteModel& note : *list) EXPECT_TRUE(note.content.isCompact()) << note.title.toStdString();
    EXPECT_EQ(s.notes[0].content.toArray(),
              (QJsonArray{QJsonObject{{"insert", QStringLiteral("첫 노트의 본문\n")}}}));
    const QHash<QString, const char*> own = heldTexts(s.notes);
    const QHash<QString, const char*> accessible = heldTexts(s.allAccessibleNotes);
    for (const NoteModel& note : s.notes)
        EXPECT_EQ(own[*note.id], accessible[*note.id]) << note.title.toStdString();
    // So are its id and title; and one creator's id is held once in a list.
    for (const NoteModel& note : s.notes) {
        const auto same = std::find_if(s.allAccessibleNotes.cbegin(), s.allAccessibleNotes.cend(),
                                       [&](const NoteModel& other) { return other.id == note.id; });
        ASSERT_NE(same, s.allAccessibleNotes.cend());
        EXPECT_EQ(same->id->constData(), note.id->constData());
        EXPECT_EQ(same->title.constData(), note.title.constData());
    }
    EXPECT_EQ(s.notes[0].creator, s.notes[1].creator);
    EXPECT_EQ(s.notes[0].creator.constData(), s.notes[1].creator.constData());

    // A write reads the accessible list again: the notes it did not change keep the texts held.
    addNote(QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return s.allAccessibleNotes.size() == 4; }));
    const QHash<QString, const char*> reread = heldTexts(s.allAccessibleNotes);
    for (auto held = accessible.cbegin(); held != accessible.cend(); ++held)
        EXPECT_EQ(reread[held.key()], held.value());
}

// The three full reads of the notes (the own, every accessible one, the keyword search's texts) go one at a
// time: each is asked for once the one before has landed in the state.
TEST_F(NoteScreenStateTest, TheFullNoteListsAreReadOneAfterAnother) {
    signIn(QStringLiteral("bob@example.com"));
    addNote(QStringLiteral("bob shared"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    addNote(QStringLiteral("first"));
    // The notices of these writes are out before the state listens for them.
    settleBackend();
    tables->requests.clear();
    // Reads of the notes table asked for when each list landed.
    int askedWhenOwn = -1, askedWhenAccessible = -1;
    NoteScreenState& s = start();
    QObject::connect(&s, &NoteScreenState::changed, [&](NoteScreenState::Changes what) {
        if (what.testFlag(Change::Notes) && askedWhenOwn == -1)
            askedWhenOwn = tables->requests.value(QStringLiteral("notes"));
        if (what.testFlag(Change::Accessible) && !s.allAccessibleNotes.isEmpty() && askedWhenAccessible == -1)
            askedWhenAccessible = tables->requests.value(QStringLiteral("notes"));
    });
    ASSERT_TRUE(waitLoaded());
    ASSERT_TRUE(norv::test::waitUntil([] { return repo()->searchTextsBytes() > 0; }));
    EXPECT_EQ(askedWhenOwn, 1);
    EXPECT_EQ(askedWhenAccessible, 2);
    EXPECT_EQ(tables->requests.value(QStringLiteral("notes")), 3);
    EXPECT_EQ(s.notes.size(), 1);
    EXPECT_EQ(s.allAccessibleNotes.size(), 2);
}

TEST_F(NoteScreenStateTest, OpeningReadsTheTextsOfTheKeywordSearchAhead) {
    signIn(QStringLiteral("ann@example.com"));
    addNote(QStringLiteral("first"));
    EXPECT_EQ(repo()->searchTextsBytes(), 0);
    start();
    // No search asked for them.
    EXPECT_TRUE(norv::test::waitUntil([] { return repo()->searchTextsBytes() > 0; }));
}

TEST_F(NoteScreenStateTest, AFailingNotesRequestEndsTheChainBeforeFoldersCanvasesAndPdfs) {
    addFolder(QStringLiteral("work"));
    addNote(QStringLiteral("first"));
    addCanvas(QStringLiteral("sketch"));
    addPdf(QStringLiteral("paper.pdf"));
    tables->table = QStringLiteral("notes");
    tables->refuse = true;

    NoteScreenState& s = start();
    // The accessible notes fail; the canvases still come beside the chain.
    ASSERT_TRUE(waitUntil([&] { return s.allAccessibleCanvases.size() == 1; }));
    settleBackend();
    EXPECT_TRUE(s.notes.isEmpty());
    EXPECT_TRUE(s.folders.isEmpty());
    EXPECT_TRUE(s.canvases.isEmpty());
    EXPECT_TRUE(s.pdfDocuments.isEmpty());
    EXPECT_EQ(count(Change::Notes) + count(Change::Folders) + count(Change::Canvases) + count(Change::Pdfs),
              0);
    EXPECT_TRUE(s.allAccessibleNotes.isEmpty());
    EXPECT_EQ(s.allAccessibleCanvases.size(), 1);

    // A later reload that succeeds fills the list.
    tables->refuse = false;
    wait(s.loadNotes());
    EXPECT_EQ(s.notes.size(), 1);
}

TEST_F(NoteScreenStateTest, CanvasAndPdfFailuresArePrintedAndHandledEachTheirWay) {
    addCanvas(QStringLiteral("sketch"));
    addPdf(QStringLiteral("paper.pdf"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    ASSERT_EQ(s.canvases.size(), 1);
    ASSERT_EQ(s.pdfDocuments.size(), 1);

    norv::test::ConsoleCapture console;
    tables->refuse = true;
    // A refused PDF read keeps the rows shown; the canvas repository answers a refused read with no
    // canvases, which the list then shows.
    tables->table = QStringLiteral("pdf_documents");
    wait(s.loadPdfDocuments());
    EXPECT_EQ(s.pdfDocuments.size(), 1);
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 문서 로드 오류: ")).size(), 1);
    tables->table = QStringLiteral("canvases");
    wait(s.loadCanvases());
    EXPECT_TRUE(s.canvases.isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("캔버스 0개 로드 완료")));
    tables->refuse = false;
    wait(s.loadCanvases());
    ASSERT_EQ(s.canvases.size(), 1);

    // With nobody signed in each load fails on its own terms.
    wait(auth().signOut());
    wait(s.loadCanvases());
    EXPECT_EQ(s.canvases.size(), 1);
    EXPECT_EQ(console.startingWith(QStringLiteral("캔버스 로드 오류: ")).size(), 1);
    wait(s.loadAllAccessibleNotes());
    EXPECT_TRUE(console.contains(QStringLiteral("Error loading all accessible notes: ")));
    wait(s.loadAllAccessibleCanvases());
    EXPECT_TRUE(s.allAccessibleCanvases.isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("Error loading all accessible canvases: ")));
    EXPECT_ANY_THROW(wait(s.loadNotes()));
}

// Reads of the list overlap and may land in any order: one made before a note was added that lands after
// one made since neither drops that note nor closes it with what was typed into it.
TEST_F(NoteScreenStateTest, AnOlderReadOfTheListLandingLastChangesNothing) {
    addNote(QStringLiteral("first"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    tables->holdNextRead(QStringLiteral("notes"));
    QCoro::Task<void> older = s.loadNotes();
    const QString added = addNote(QStringLiteral("added"));
    wait(s.loadNotes());
    ASSERT_EQ(s.notes.size(), 2);
    wait(s.selectNote(s.noteIndexOf(added)));
    const norv::richtext::RichTextController* editor = s.controller();
    s.controller()->replaceText(0, 0, QStringLiteral("typed "));

    tables->releaseHeld();
    wait(std::move(older));
    EXPECT_EQ(s.notes.size(), 2);
    ASSERT_NE(s.selectedNoteIndex, -1);
    EXPECT_EQ(s.notes[s.selectedNoteIndex].id, added);
    EXPECT_EQ(s.controller(), editor);
    EXPECT_EQ(openText(), QStringLiteral("typed added\n"));
}

// The open note is followed by its id across reloads, whatever another client changed meanwhile.
TEST_F(NoteScreenStateTest, AReloadKeepsTheOpenNoteByItsId) {
    const QString first = addNote(QStringLiteral("first"));
    addNote(QStringLiteral("second"));
    const QString third = addNote(QStringLiteral("third"), std::nullopt, false, QStringLiteral("third body"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    wait(s.selectNote(2));
    ASSERT_EQ(s.selectedNoteIndex, 2);
    EXPECT_EQ(openText(), QStringLiteral("third body\n"));
    const norv::richtext::RichTextController* before = s.controller();

    // A second client deletes a note before the open one.
    wait(repo()->deleteNote(first, ann));
    wait(s.loadNotes());
    ASSERT_EQ(s.notes.size(), 2);
    EXPECT_EQ(s.selectedNoteIndex, 1);
    EXPECT_EQ(s.notes[s.selectedNoteIndex].id, third);
    EXPECT_EQ(s.controller(), before);  // the editor stays as it was

    // The open note itself goes: closed, with a fresh empty editor.
    changes.clear();
    wait(repo()->deleteNote(third, ann));
    wait(s.loadNotes());
    EXPECT_EQ(s.notes.size(), 1);
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_NE(s.controller(), before);
    EXPECT_TRUE(s.controller()->document().isEmpty());
    // One notification for the list, the selection and the editor; the accessible list, read again after
    // the delete, tells of itself apart.
    QList<NoteScreenState::Changes> ofNotes;
    for (NoteScreenState::Changes what : std::as_const(changes))
        if (what.testFlag(Change::Notes)) ofNotes.append(what);
    ASSERT_EQ(ofNotes.size(), 1);
    EXPECT_EQ(ofNotes[0], Change::Notes | Change::Selection | Change::Editor);
}

// A note's content is read off the GUI thread: a long note chosen first and a short one chosen while it is
// read end with the short one open, whichever read finishes last.
TEST_F(NoteScreenStateTest, TheLatestOfTwoSelectionsOpens) {
    QString longText;
    for (int i = 0; i < 100000; ++i) longText += QStringLiteral("line %1\n").arg(i);
    addNote(QStringLiteral("long"), std::nullopt, false, longText);
    addNote(QStringLiteral("short"), std::nullopt, false, QStringLiteral("short body"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    const qint64 longAt = s.notes[0].title == QStringLiteral("long") ? 0 : 1;
    const qint64 shortAt = 1 - longAt;

    auto first = s.selectNote(longAt);
    wait(s.selectNote(shortAt));
    wait(std::move(first));
    EXPECT_EQ(s.selectedNoteIndex, shortAt);
    EXPECT_EQ(openText(), QStringLiteral("short body\n"));

    // Chosen alone, the long note opens whole.
    wait(s.selectNote(longAt));
    EXPECT_EQ(s.selectedNoteIndex, longAt);
    EXPECT_EQ(openText(), longText + QLatin1Char('\n'));
}

// A note's content is read on workers, beside the text the saves compare with: a content replaced while it
// is read (a reload landing) is the one that opens and counts as saved, and what is typed into it is saved.
TEST_F(NoteScreenStateTest, AContentReplacedWhileTheNoteIsReadIsTheOneThatOpens) {
    const QString id = addNote(QStringLiteral("first"), std::nullopt, false, QStringLiteral("stored body"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    auto opening = s.selectNote(0);
    const QJsonArray replaced{QJsonObject{{"insert", "replaced body\n"}}};
    s.notes[0].content = replaced;
    wait(std::move(opening));
    EXPECT_EQ(openText(), QStringLiteral("replaced body\n"));
    EXPECT_EQ(s.lastSavedContent, QString::fromUtf8(QJsonDocument(replaced).toJson(QJsonDocument::Compact)));

    s.controller()->replaceText(0, 0, QStringLiteral("typed "));
    wait(s.saveNote());
    const NoteModel stored = wait(repo()->getNote(id));
    EXPECT_EQ(norv::richtext::Document::fromJson(stored.content).toPlainText(),
              QStringLiteral("typed replaced body\n"));
    EXPECT_EQ(s.lastSavedContent, QString::fromUtf8(stored.content.toJsonText()));
}

TEST_F(NoteScreenStateTest, SwitchesSetTheirFields) {
    addNote(QStringLiteral("first"));
    addNote(QStringLiteral("second"), std::nullopt, true);
    addCanvas(QStringLiteral("sketch"));
    const QString pdf = addPdf(QStringLiteral("paper.pdf"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    const QVariantMap row = s.pdfDocuments[0];

    // A note: graph and PDF viewer off, no canvas, the PDF's id kept; the content in a read-only editor.
    s.update(Change::MainArea, [&] {
        s.showGraphView = true;
        s.showPdfViewer = true;
        s.selectedPdfId = pdf;
    });
    wait(s.selectNote(1));
    EXPECT_EQ(s.selectedNoteIndex, 1);
    EXPECT_FALSE(s.showGraphView);
    EXPECT_FALSE(s.showPdfViewer);
    EXPECT_EQ(s.selectedPdfId, pdf);
    EXPECT_EQ(openText(), QStringLiteral("second\n"));
    EXPECT_TRUE(s.controller()->readOnly());
    EXPECT_EQ(s.lastSavedContent,
              QString::fromUtf8(QJsonDocument(s.notes[1].content).toJson(QJsonDocument::Compact)));

    // A canvas: no note, graph and PDF viewer off.
    wait(s.selectCanvas(0));
    EXPECT_EQ(s.selectedCanvasIndex, 0);
    EXPECT_EQ(s.selectedNoteIndex, -1);

    // A PDF: no note, no canvas, the viewer on, with its console lines.
    norv::test::ConsoleCapture console;
    wait(s.navigateToPdf(row));
    EXPECT_EQ(s.selectedPdfId, pdf);
    EXPECT_TRUE(s.showPdfViewer);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    EXPECT_TRUE(
        console.contains(QStringLiteral("🔄 PDF 선택 시작: paper.pdf (ID: ") + pdf + QStringLiteral(")")));
    EXPECT_TRUE(console.contains(QStringLiteral("📋 새로운 상태: _selectedPdfId=") + pdf +
                                 QStringLiteral(", _showPdfViewer=true")));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ PDF 선택 완료: paper.pdf")));

    // A note by id: everything else cleared; the live content of the note is published.
    wait(s.navigateToNote(*s.notes[0].id));
    EXPECT_EQ(s.selectedNoteIndex, 0);
    EXPECT_FALSE(s.showPdfViewer);
    EXPECT_FALSE(s.selectedPdfId.has_value());
    EXPECT_EQ(openText(), QStringLiteral("first\n"));
    EXPECT_EQ(norv::container().read(noteLiveContentProvider(*s.notes[0].id)), s.notes[0].content);
}

TEST_F(NoteScreenStateTest, NavigatingToANoteOutsideTheOwnListAppendsItOrReportsItMissing) {
    signIn(QStringLiteral("bob@example.com"));
    const QString shared = addNote(QStringLiteral("bob shared"), std::nullopt, true);
    signIn(QStringLiteral("ann@example.com"));
    addNote(QStringLiteral("mine"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());

    wait(s.navigateToNote(shared));
    ASSERT_EQ(s.notes.size(), 2);
    EXPECT_EQ(s.selectedNoteIndex, 1);
    EXPECT_EQ(openText(), QStringLiteral("bob shared\n"));

    // A missing note keeps the open one, in a fresh editor that is safe to use.
    norv::test::ConsoleCapture console;
    const norv::richtext::RichTextController* before = s.controller();
    wait(s.navigateToNote(QStringLiteral("00000000-0000-0000-0000-000000000000")));
    EXPECT_TRUE(console.contains(QStringLiteral("Note not found: 00000000-0000-0000-0000-000000000000")));
    EXPECT_EQ(s.selectedNoteIndex, 1);
    EXPECT_NE(s.controller(), before);
    EXPECT_EQ(openText(), QStringLiteral("bob shared\n"));
}

TEST_F(NoteScreenStateTest, TheSaveHookLivesAsLongAsTheState) {
    addNote(QStringLiteral("first"));
    globalNoteSaveCallback = nullptr;
    NoteScreenState& s = start();
    ASSERT_TRUE(globalNoteSaveCallback);
    ASSERT_TRUE(waitLoaded());

    norv::test::ConsoleCapture console;
    // No note open: nothing to save.
    wait(globalNoteSaveCallback());
    EXPECT_FALSE(console.contains(QStringLiteral("Note saved via global callback")));
    wait(s.selectNote(0));
    wait(globalNoteSaveCallback());
    EXPECT_EQ(console.count(QStringLiteral("Note saved via global callback")), 1);

    // A slot refilled by another owner stays when this state goes; its own hook is emptied.
    const auto other = []() -> QCoro::Task<void> { co_return; };
    globalNoteSaveCallback = other;
    state.reset();
    EXPECT_TRUE(globalNoteSaveCallback);
    start();
    state.reset();
    EXPECT_FALSE(globalNoteSaveCallback);
}

TEST_F(NoteScreenStateTest, ALoadFinishingAfterTheStateWentChangesNothing) {
    addNote(QStringLiteral("first"));
    auto gate = holdWorker();
    start(false);
    QPointer<NoteScreenState> watched(state.get());
    state.reset();
    EXPECT_TRUE(watched.isNull());
    gate->release();
    settleBackend();
    EXPECT_TRUE(changes.isEmpty());
}

// Lifecycle events: with a note open the pause handlers save; after the state went, no observer remains.
TEST_F(NoteScreenStateTest, LifecycleEventsReachTheStateOnlyWhileItLives) {
    addNote(QStringLiteral("first"));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    wait(s.selectNote(0));
    norv::BasicMessageChannel host(QString::fromLatin1(norv::channel_names::kLifecycle), &messenger);
    const QStringList events{QStringLiteral("inactive"), QStringLiteral("paused"), QStringLiteral("hidden"),
                             QStringLiteral("resumed"), QStringLiteral("detached")};
    // Lists still converted on a pool thread land before the events are sent.
    settleBackend();
    changes.clear();
    for (const QString& event : events) {
        SCOPED_TRACE(event.toStdString());
        host.send(event);
        ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == norv::appLifecycleStateFromString(event); }));
        // The open note and the lists stay as they are.
        EXPECT_EQ(s.selectedNoteIndex, 0);
    }
    EXPECT_TRUE(changes.isEmpty());
    state.reset();
    host.send(QStringLiteral("inactive"));
    ASSERT_TRUE(waitUntil([&] { return lifecycle.state() == norv::AppLifecycleState::Inactive; }));
}

}  // namespace
}  // namespace app::test
