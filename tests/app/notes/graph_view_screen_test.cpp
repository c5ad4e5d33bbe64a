/*
 * Builds a graph screen from two stored notes, one canvas and one PDF, then checks which vertices
 * it draws, how filters narrow them and when the hover panel comes and goes. The notes and their
 * relation go into the repository first, because the screen is handed the lists while its edges
 * appear only some time after it is shown. Taps and hovers are made by emitting the graph view's
 * signals, with vertices looked up by their visible label. What the screen asks to open ends up in
 * a list of strings that the tests compare.
 */
#include "app/features/notes/views/graph/graph_view_screen.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTimeZone>
#include <QToolButton>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/views/tag_toggle_button.h"
#include "platform/graph/graph_view.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

class GraphViewScreenTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        repo = norv::container().read(noteRepository);
        // Tags are given only inside the text: "#work" in both notes, "#life" in Diary alone. The
        // vertex counts in the tests rest on this: 2 notes + 1 canvas + 1 PDF + 2 tags = 6.
        notes = {storedNote("Weekly plan", "plan #work"), storedNote("Diary", "day #life #work")};
        NoteRelationModel relation;
        relation.source = *notes[0].id;
        relation.target = *notes[1].id;
        relation.creator = ann;
        wait(repo->createNoteRelation(relation));
        CanvasModel canvas;
        canvas.id = "c1";
        canvas.title = "Sketch";
        canvases = {canvas};
        pdfs = {QJsonObject{{"id", "p1"}, {"file_name", "scan.pdf"}}};
    }

    NoteModel storedNote(const QString& title, const QString& text) {
        NoteModel note;
        note.title = title;
        note.content = QJsonArray{QJsonObject{{"insert", text + "\n"}}};
        note.creator = ann;
        // A fixed UTC time, because the hover test expects exactly "2025-03-01 14:05".
        note.createdAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5), QTimeZone::utc());
        // The id comes from the insert, so the model handed to the screen matches its stored row.
        // A failed insert leaves an empty id, not a missing one, so dereferencing it in SetUp
        // stays valid.
        note.id = wait(repo->insertNote(note)).value_or(QString());
        return note;
    }

    std::unique_ptr<GraphViewScreen> makeScreen() {
        auto screen = std::make_unique<GraphViewScreen>(
            notes, canvases, pdfs, [this](QString id, QString type) -> QCoro::Task<void> {
                // Recorded as type and id, for example "pdf:p1", in the order of the taps.
                taps.append(type + ":" + id);
                co_return;
            });
        screen->resize(1000, 700);
        screen->show();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(norv::test::waitUntil([&] { return !screen->noteGraph().data.edges().empty(); }));
        return screen;
    }

    int vertexOf(const GraphViewScreen& screen, const QString& id) {
        return screen.noteGraph().data.indexOf(id);
    }

    QString ann;
    std::shared_ptr<NoteRepository> repo;
    QList<NoteModel> notes;
    QList<CanvasModel> canvases;
    QList<QJsonObject> pdfs;
    QStringList taps;
};

TEST_F(GraphViewScreenTest, DrawsRelationsAndTagsAndOpensTappedItems) {
    auto screen = makeScreen();
    const auto& graph = screen->noteGraph().data;
    EXPECT_EQ(graph.vertexCount(), 6);  // two notes, a canvas, a PDF, two tags
    EXPECT_EQ(screen->graphView()->graph().vertexCount(), 6);
    EXPECT_GE(graph.indexOf("#work"), 0);
    EXPECT_TRUE(screen->tagButton()->isVisibleTo(screen.get()));

    emit screen->graphView()->vertexTapped(vertexOf(*screen, "Weekly plan"));
    emit screen->graphView()->vertexTapped(vertexOf(*screen, "scan.pdf"));
    EXPECT_EQ(taps, QStringList({"note:" + *notes[0].id, "pdf:p1"}));

    // A tag vertex selects its tag, and tapping it again clears it; the tag button does the same.
    emit screen->graphView()->vertexTapped(vertexOf(*screen, "#life"));
    EXPECT_EQ(screen->filters().selectedTag, QString("#life"));
    // "#work" is in Diary too, but while "#life" is selected only that tag's own vertex stays.
    EXPECT_EQ(screen->noteGraph().data.vertexCount(), 2);  // Diary and #life
    emit screen->graphView()->vertexTapped(vertexOf(*screen, "#life"));
    EXPECT_EQ(screen->filters().selectedTag, std::nullopt);
    // Still the note and the PDF: tapping a tag filters and never reaches the open callback.
    EXPECT_EQ(taps.size(), 2);
}

TEST_F(GraphViewScreenTest, FiltersKeepTheirCountsAndResetKeepsTheTag) {
    auto screen = makeScreen();
    screen->filterButton()->click();
    EXPECT_TRUE(screen->filtersPanel()->isVisible());
    screen->searchField()->setText("diary");
    // The search ignores case, and a matching note keeps its tags: 1 note + 2 tags = 3.
    EXPECT_EQ(screen->noteGraph().data.vertexCount(), 3);  // Diary, #life, #work
    screen->kindSwitch(1)->setChecked(false);
    screen->setSelectedTag(QString("#work"));
    // The counts cover everything there is, despite the search text, the switched-off kind and the
    // selected tag set above: two notes, and one each of the other kinds.
    for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(screen->kindCount(kind)->text(), kind == 0 ? "2" : "1");

    screen->resetButton()->click();
    EXPECT_EQ(screen->searchField()->text(), "");
    EXPECT_EQ(screen->filters().query, "");
    EXPECT_TRUE(screen->kindSwitch(1)->isChecked());
    EXPECT_EQ(screen->filters().selectedTag, QString("#work"));
    // Reset left the tag selected, so it has to be cleared separately before all 6 vertices
    // return.
    screen->setSelectedTag(std::nullopt);
    EXPECT_EQ(screen->noteGraph().data.vertexCount(), 6);
}

TEST_F(GraphViewScreenTest, ShowsTheHoverPanelAfterTheDelay) {
    auto screen = makeScreen();
    struct Case {
        QString vertex;
        QString title;
        QString date;
    };
    // Only the note has a creation time. The PDF object has none and reads "Unknown", and a tag
    // shows a fixed text in place of a date.
    const Case cases[] = {{"Weekly plan", "Weekly plan (NOTE)", "생성날짜: 2025-03-01 14:05"},
                          {"scan.pdf", "scan.pdf (PDF)", "생성날짜: Unknown"},
                          {"#work", "#work (TAG)", "생성날짜: Tag group"}};
    for (const Case& c : cases) {
        emit screen->graphView()->hoverChanged(vertexOf(*screen, c.vertex), -1);
        // Nothing may show at once; the panel is due only after its delay.
        EXPECT_FALSE(screen->hoverPanel()->isVisible() && screen->hoverTitle()->text() == c.title);
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return screen->hoverPanel()->isVisible() && screen->hoverTitle()->text() == c.title; }));
        EXPECT_EQ(screen->hoverDate()->text(), c.date);
        emit screen->graphView()->hoverChanged(-1, -1);
        // Leaving the vertex does not hide the panel immediately either. Waiting for it to go lets
        // the next case start from a hidden panel.
        EXPECT_TRUE(screen->hoverPanel()->isVisible());
        ASSERT_TRUE(norv::test::waitUntil([&] { return !screen->hoverPanel()->isVisible(); }));
    }
}

}  // namespace
}  // namespace app::test
