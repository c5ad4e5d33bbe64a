/*
 * Checks how buildNoteGraph turns notes, canvases, PDFs and relations into a graph, by flattening
 * its vertices and edges into lines of text and comparing them with expected lists. The helpers
 * give their items fixed UTC times, so the expected lines can hold literal dates. One set of items
 * runs through several filters, and a second test looks at the two colour maps the graph carries
 * beside its data. Whole lists are compared, so the order of vertices and edges is part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimeZone>
#include <optional>

#include "app/common/utils/tag_utils.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/views/graph/note_graph_data.h"

namespace app::test {
namespace {

// The text becomes one insert operation closed by a newline. The 33 seconds do not reach the
// expected lines, which show 14:05.
NoteModel graphNote(const QString& id, const QString& title, const QString& text) {
    NoteModel note;
    note.id = id;
    note.title = title;
    note.content = QJsonArray{QJsonObject{{"insert", text + "\n"}}};
    note.createdAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 33), QTimeZone::utc());
    return note;
}

CanvasModel graphCanvas(const QString& id, const QString& title) {
    CanvasModel canvas;
    canvas.id = id;
    canvas.title = title;
    canvas.createdAt = QDateTime(QDate(2025, 4, 2), QTime(9, 0), QTimeZone::utc());
    return canvas;
}

NoteRelationModel graphRelation(const QString& source, const QString& target) {
    NoteRelationModel result;
    result.source = source;
    result.target = target;
    result.creator = "u1";
    return result;
}

// "tag title" per vertex, "src>dst:name" per edge.
QStringList vertexLines(const NoteGraph& graph) {
    QStringList lines;
    for (const auto& vertex : graph.data.vertices()) {
        // For n1 this gives "note Plan n1 2025-03-01 14:05 [#work]": the vertex id is the title,
        // and the item's own id sits under "tag".
        lines << vertex.data.value("type").toString() + " " + vertex.id + " " +
                     vertex.data.value("tag").toString() + " " + vertex.data.value("createdAt").toString() +
                     " [" + vertex.tags.join(",") + "]";
    }
    return lines;
}

QStringList edgeLines(const NoteGraph& graph) {
    QStringList lines;
    const auto& vertices = graph.data.vertices();
    for (const auto& edge : graph.data.edges()) {
        // An edge holds positions in the vertex list, not ids, so it can be read only against the
        // vertices of the same graph.
        lines << vertices[edge.source].id + ">" + vertices[edge.target].id + ":" + edge.name;
    }
    return lines;
}

TEST(NoteGraphDataTest, BuildsVerticesAndEdgesUnderEachFilter) {
    // n1 and n3 share the title "Plan", and only n1 gets a vertex. n1 repeats #work yet lists it
    // once. n4 mentions Diary in its text, which alone makes no edge.
    const QList<NoteModel> notes = {
        graphNote("n1", "Plan", "weekly #work and #work again"),
        graphNote("n2", "Diary", "a quiet day #life"),
        graphNote("n3", "Plan", "second plan #work"),
        graphNote("n4", "Ideas", "nothing tagged, mentions Diary"),
    };
    const QList<CanvasModel> canvases = {graphCanvas("c1", "Sketch"), graphCanvas("c2", "Board")};
    // The first id is a number, and the relation from n4 to the text "7" must still find it. The
    // second has no created_at and shows "Unknown".
    const QList<QJsonObject> pdfs = {
        QJsonObject{{"id", 7}, {"file_name", "paper.pdf"}, {"created_at", "2025-05-06T07:08:09"}},
        QJsonObject{{"id", "p2"}, {"file_name", "scan.pdf"}}};
    // The doubled n1 to n2 pair yields a single edge. The relations to "gone" and from "x" to "y"
    // yield none, because no item has those ids.
    const QList<NoteRelationModel> relations = {graphRelation("n1", "n2"),   graphRelation("n1", "n2"),
                                                graphRelation("n2", "c1"),   graphRelation("n4", "7"),
                                                graphRelation("n1", "gone"), graphRelation("x", "y")};
    struct Case {
        const char* name;
        NoteGraphFilters filters;
        QStringList vertices;
        QStringList edges;
    };
    // An edge needs both ends visible: the search drops n1, so Plan>Diary goes with it. Search
    // ignores case, as "DIARY" finds n2 by title and n4 by content. Selecting a tag also removes
    // the canvases and PDFs, whose tag lists are empty.
    const Case cases[] = {
        {"everything",
         {},
         {"note Plan n1 2025-03-01 14:05 [#work]", "note Diary n2 2025-03-01 14:05 [#life]",
          "note Ideas n4 2025-03-01 14:05 []", "canvas Sketch c1 2025-04-02 09:00 []",
          "canvas Board c2 2025-04-02 09:00 []", "pdf paper.pdf 7 2025-05-06 07:08 []",
          "pdf scan.pdf p2 Unknown []", "tag #work #work Tag group [#work]",
          "tag #life #life Tag group [#life]"},
         {"#work>Plan:tag_to_note", "#life>Diary:tag_to_note", "Plan>Diary:note_to_note",
          "Diary>Sketch:note_to_canvas", "Ideas>paper.pdf:note_to_pdf"}},
        {"tag selected",
         {"", QString("#work")},
         {"note Plan n1 2025-03-01 14:05 [#work]", "tag #work #work Tag group [#work]"},
         {"#work>Plan:tag_to_note"}},
        {"search in content and titles",
         {"DIARY", std::nullopt},
         {"note Diary n2 2025-03-01 14:05 [#life]", "note Ideas n4 2025-03-01 14:05 []",
          "tag #life #life Tag group [#life]"},
         {"#life>Diary:tag_to_note"}},
        {"canvases hidden",
         {"", std::nullopt, true, false, true},
         {"note Plan n1 2025-03-01 14:05 [#work]", "note Diary n2 2025-03-01 14:05 [#life]",
          "note Ideas n4 2025-03-01 14:05 []", "pdf paper.pdf 7 2025-05-06 07:08 []",
          "pdf scan.pdf p2 Unknown []", "tag #work #work Tag group [#work]",
          "tag #life #life Tag group [#life]"},
         {"#work>Plan:tag_to_note", "#life>Diary:tag_to_note", "Plan>Diary:note_to_note",
          "Ideas>paper.pdf:note_to_pdf"}},
        {"notes hidden",
         {"a", std::nullopt, false, true, true},
         {"canvas Board c2 2025-04-02 09:00 []", "pdf paper.pdf 7 2025-05-06 07:08 []",
          "pdf scan.pdf p2 Unknown []"},
         {}},
    };
    for (const Case& c : cases) {
        const NoteGraph graph = buildNoteGraph(notes, canvases, pdfs, relations, c.filters);
        EXPECT_EQ(vertexLines(graph), c.vertices) << c.name;
        EXPECT_EQ(edgeLines(graph), c.edges) << c.name;
    }
}

TEST(NoteGraphDataTest, ColoursTagsFromTheVisibleOnesOrAll) {
    const QList<NoteModel> notes = {graphNote("n1", "A", "#one #two"), graphNote("n2", "B", "#three")};
    const NoteGraph all = buildNoteGraph(notes, {}, {}, {}, {});
    EXPECT_EQ(all.allTagColors.keys(), QStringList({"#one", "#three", "#two"}));
    EXPECT_EQ(all.vertexTagColors.size(), 3);
    EXPECT_EQ(all.allTagColors.value("#two"), QColor::fromRgba(colorForTag("#two")));

    const NoteGraph selected = buildNoteGraph(notes, {}, {}, {}, {"", QString("#two")});
    // Only note A carries #two. Its other tag #one keeps a colour here, while #three goes with
    // note B; vertexTagColors narrows further, to the selected tag.
    EXPECT_EQ(selected.allTagColors.keys(), QStringList({"#one", "#two"}));
    EXPECT_EQ(selected.vertexTagColors.keys(), QStringList({"#two"}));

    // A selected tag that no note carries: nothing is visible, so vertices take all colours.
    const NoteGraph none = buildNoteGraph(notes, {}, {}, {}, {"", QString("#absent")});
    EXPECT_TRUE(none.data.vertices().empty());
    EXPECT_TRUE(none.vertexTagColors.isEmpty());
}

}  // namespace
}  // namespace app::test
