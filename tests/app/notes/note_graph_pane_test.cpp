/*
 * Builds the related-note list, the pane that shows it and the full note screen over the fixture's
 * stored rows, and checks what each makes of them. The pane is handed the request made by
 * getRelatedNotes, so its page follows that request from loading to error, empty or graph. Rows
 * and relations belong to whoever is signed in when they are written, so the order of signIn,
 * addNote and relate calls decides what a test means. The last test goes through the whole screen
 * instead, where a node tap has to change the shared NoteScreenState.
 */
#include "app/features/notes/views/note_screen/note_graph_pane.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/views/graph/graph_view_screen.h"
#include "app/features/notes/views/note_screen/note_screen.h"
#include "platform/graph/graph_view.h"
#include "tests/app/notes/note_screen_fixture.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

class NoteGraphPaneTest : public NoteScreenFixture {
protected:
    // The widgets go before the fixture takes down its own parts. Leaving them to the member
    // destructors would be too late, as those run after TearDown has returned.
    void TearDown() override {
        pane.reset();
        screen.reset();
        NoteScreenFixture::TearDown();
    }

    // The relation is stored with the current user as its creator, so sign in first as the user it
    // should belong to.
    void relate(const QString& source, const QString& target) {
        NoteRelationModel relation;
        relation.source = source;
        relation.target = target;
        relation.creator = me();
        wait(repo()->createNoteRelation(relation));
    }

    static QStringList titles(const QList<NoteModel>& notes) {
        QStringList result;
        for (const NoteModel& note : notes) result.append(note.title);
        return result;
    }

    NoteGraphPane& showPane() {
        // With no open note and two empty lists, the page depends on the notes request alone. A
        // second call makes a new request and deletes the earlier pane, so references from earlier
        // calls dangle. The tap callback ends at once, because no test taps a node in this pane.
        pane = std::make_unique<NoteGraphPane>(getRelatedNotes(repo(), me(), std::nullopt),
                                               QList<CanvasModel>(), QList<QJsonObject>(),
                                               [](QString, QString) -> QCoro::Task<void> { co_return; });
        pane->resize(800, 600);
        pane->show();
        return *pane;
    }

    std::unique_ptr<NoteGraphPane> pane;
    std::unique_ptr<NoteScreen> screen;
};

// Two of bob's four notes reach ann's list. "bob unlinked" is shared but has no relation, and "bob
// private" has a relation but is not shared. Bob's notes are stored first and still come after
// ann's, so the list does not follow the order of creation.
TEST_F(NoteGraphPaneTest, RelatedNotesAreOwnNotesThenLinkedSharedOnesThenTheOpenNote) {
    signIn(QStringLiteral("bob@example.com"));
    const QString linkedIn = addNote(QStringLiteral("bob linked in"), std::nullopt, true);
    const QString linkedOut = addNote(QStringLiteral("bob linked out"), std::nullopt, true);
    addNote(QStringLiteral("bob unlinked"), std::nullopt, true);
    const QString privateNote = addNote(QStringLiteral("bob private"));
    signIn(QStringLiteral("ann@example.com"));
    const QString first = addNote(QStringLiteral("ann first"));
    const QString second = addNote(QStringLiteral("ann second"));
    relate(first, linkedOut);
    relate(linkedIn, second);
    // Both ends are ann's own notes, which are listed anyway, so this relation must not bring
    // either of them in twice.
    relate(first, second);
    relate(second, privateNote);  // not accessible to ann: drops out

    QList<NoteModel> related = wait(getRelatedNotes(repo(), me(), std::nullopt));
    EXPECT_EQ(titles(related), (QStringList{"ann first", "ann second", "bob linked in", "bob linked out"}));

    // The open note joins at the end when the list lacks it, and only then.
    NoteModel open;
    open.id = QStringLiteral("22222222-2222-2222-2222-222222222222");
    open.title = QStringLiteral("open elsewhere");
    related = wait(getRelatedNotes(repo(), me(), open));
    EXPECT_EQ(related.size(), 5);
    EXPECT_EQ(related.last().title, QStringLiteral("open elsewhere"));
    related = wait(getRelatedNotes(repo(), me(), wait(repo()->getNote(first))));
    EXPECT_EQ(related.size(), 4);
}

TEST_F(NoteGraphPaneTest, ShowsLoadingErrorEmptyOrTheGraph) {
    // Loading while the requests wait.
    {
        // The gate holds the requests back while this block runs, so the loading page cannot be
        // gone before it is checked. Waiting for another page has to come after the block, once
        // the gate is destroyed.
        const std::unique_ptr<WorkerGate> gate = holdWorker();
        NoteGraphPane& loading = showPane();
        EXPECT_EQ(loading.page(), NoteGraphPane::Page::Loading);
        EXPECT_TRUE(loading.findChild<QWidget*>(QStringLiteral("graphLoading"))->isVisible());
    }
    ASSERT_TRUE(waitUntil([&] { return pane->page() != NoteGraphPane::Page::Loading; }));

    // Empty: no notes to show.
    EXPECT_EQ(pane->page(), NoteGraphPane::Page::Empty);
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("graphEmptyTitle"))->text(),
              QStringLiteral("노트 관계를 시각화할 데이터가 없습니다."));
    EXPECT_EQ(pane->findChild<QLabel*>(QStringLiteral("graphEmptyHint"))->text(),
              QStringLiteral("새로운 노트를 작성하거나 노트 간 관계를 만들어보세요."));
    EXPECT_TRUE(pane->findChild<QLabel*>(QStringLiteral("graphEmptyTitle"))->isVisible());

    // A failed relation request fails the whole list.
    addNote(QStringLiteral("note"));
    // Only the relations table refuses. The note just added can still be read, and the pane must
    // show the error all the same instead of a graph without its relations.
    tables->table = QStringLiteral("note_relations");
    tables->refuse = true;
    showPane();
    ASSERT_TRUE(waitUntil([&] { return pane->page() != NoteGraphPane::Page::Loading; }));
    EXPECT_EQ(pane->page(), NoteGraphPane::Page::Error);
    EXPECT_TRUE(pane->errorLabel()->isVisible());
    EXPECT_TRUE(
        pane->errorLabel()->text().startsWith(QStringLiteral("데이터를 불러오는 중 오류가 발생했습니다:\n")));
    EXPECT_TRUE(pane->errorLabel()->text().contains(QStringLiteral("table unreachable")));
    EXPECT_EQ(pane->graph(), nullptr);

    // With notes: the graph over them.
    tables->refuse = false;
    showPane();
    ASSERT_TRUE(waitUntil([&] { return pane->page() != NoteGraphPane::Page::Loading; }));
    EXPECT_EQ(pane->page(), NoteGraphPane::Page::Graph);
    ASSERT_NE(pane->graph(), nullptr);
    EXPECT_TRUE(pane->graph()->isVisible());
}

TEST_F(NoteGraphPaneTest, NodeTapsOpenNotesCanvasesAndPdfsButNotTags) {
    // The "#idea" in the content gives the graph its tag vertex, which tap("tag") needs below.
    addNote(QStringLiteral("tagged"), std::nullopt, false, QStringLiteral("about #idea"));
    addCanvas(QStringLiteral("sketch"));
    addPdf(QStringLiteral("paper.pdf"));
    screen = std::make_unique<NoteScreen>();
    screen->resize(1200, 800);
    screen->show();
    NoteScreenState& s = screen->state();
    ASSERT_TRUE(waitUntil(
        [&] { return s.pdfDocuments.size() == 1 && s.canvases.size() == 1 && s.notes.size() == 1; }));

    // Click only while the graph is off, as the row is a switch. The conditions test each pointer
    // before following it, and the last one waits for vertices, without which tap() would find
    // nothing.
    const auto showGraph = [&] {
        QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("graphViewRow")), Qt::LeftButton);
        return waitUntil([&] {
            return s.showGraphView && screen->graphPane() && screen->graphPane()->graph() &&
                   !screen->graphPane()->graph()->noteGraph().data.vertices().empty();
        });
    };
    const auto tap = [&](const QString& type) {
        GraphViewScreen* graph = screen->graphPane()->graph();
        const auto& vertices = graph->noteGraph().data.vertices();
        for (int i = 0; i < int(vertices.size()); ++i) {
            if (vertices[i].data.value(QStringLiteral("type")).toString() != type) continue;
            // The signal carries the vertex index, so no node positions are needed. The loop ends
            // right after it, since the slots may change the graph that `vertices` refers to.
            Q_EMIT graph->graphView()->vertexTapped(i);
            return true;
        }
        return false;
    };

    ASSERT_TRUE(showGraph());
    // A tag only filters the graph: nothing opens and the graph stays.
    ASSERT_TRUE(tap(QStringLiteral("tag")));
    ASSERT_TRUE(flushEvents());
    EXPECT_TRUE(s.showGraphView);
    EXPECT_EQ(s.selectedNoteIndex, -1);
    EXPECT_EQ(s.selectedCanvasIndex, -1);
    // A second tap lifts its filter again, so the canvas and the PDF show.
    ASSERT_TRUE(tap(QStringLiteral("tag")));
    ASSERT_TRUE(flushEvents());

    struct Case {
        const char* type;
        NoteMainPane pane;
    };
    // The note comes last, so that its selection is the one checked after the loop.
    for (const Case& c : {Case{"canvas", NoteMainPane::Canvas}, Case{"pdf", NoteMainPane::Pdf},
                          Case{"note", NoteMainPane::Editor}}) {
        SCOPED_TRACE(c.type);
        if (!s.showGraphView) {
            // Leave what is open first: the graph switch closes the note, and turns the graph on again.
            s.update(NoteScreenState::Selection | NoteScreenState::MainArea, [&] {
                s.selectedCanvasIndex = -1;
                s.showPdfViewer = false;
            });
            ASSERT_TRUE(showGraph());
        }
        ASSERT_TRUE(tap(QString::fromLatin1(c.type)));
        ASSERT_TRUE(waitUntil([&] { return !s.showGraphView; }));
        // A note shows once its content is ready for the editor, which it gets at the same time.
        EXPECT_TRUE(waitUntil([&] { return screen->shownPane() == c.pane; }));
    }
    EXPECT_EQ(s.selectedNoteIndex, 0);
}

}  // namespace
}  // namespace app::test
