/*
 * Builds the graph in one pass over the filtered items, then adds tag vertices, tag edges and
 * finally relation edges. That order matters, because edges name their ends by title and a
 * relation is drawn only when both of its items already have a vertex. Ids serve to match
 * relations to items; titles serve to connect vertices. The function keeps no state between calls.
 */
#include "app/features/notes/views/graph/note_graph_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <exception>

#include "app/common/backend_time.h"
#include "app/common/utils/tag_utils.h"

namespace app {

namespace {

// An empty query matches everything, so callers need no separate case for it.
bool containsQuery(const QString& text, const QString& query) {
    return query.isEmpty() || text.contains(query, Qt::CaseInsensitive);
}

QString minuteText(const QDateTime& time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("Unknown");
}

// A missing, non-string or empty date and one that fails to parse both end as "Unknown", the
// second through minuteText().
QString pdfCreatedAt(const QJsonObject& row) {
    const QString text = row.value("created_at").toString();
    return text.isEmpty() ? QStringLiteral("Unknown") : minuteText(parseBackendTime(text));
}

void addItemVertex(norv::graph::GraphData& graph, const QString& title, const QString& id,
                   const QString& type, const QString& createdAt, const QStringList& tags = {}) {
    // "id" holds the title, which is the vertex name, while "tag" holds the item's real id. Code
    // that opens an item or matches a relation has to read "tag".
    QVariantMap data{{"id", title}, {"tag", id}, {"type", type}, {"title", title}, {"createdAt", createdAt}};
    if (!tags.isEmpty()) data.insert("tags", tags);
    graph.addVertex({title, tags, data});
}

}  // namespace

NoteGraph buildNoteGraph(const QList<NoteModel>& notes, const QList<CanvasModel>& canvases,
                         const QList<QJsonObject>& pdfRows, const QList<NoteRelationModel>& relations,
                         const NoteGraphFilters& filters) {
    NoteGraph result;
    const QString& query = filters.query;
    const auto& selected = filters.selectedTag;
    QHash<QString, QColor> visibleColors;
    QStringList tagOrder;
    QList<std::pair<QString, QString>> tagEdges;
    QSet<QString> joined;

    if (filters.showNotes) {
        for (const NoteModel& note : notes) {
            const QStringList tags = extractTagsFromDelta(note.content);
            // The title is tried first, so the content is turned into JSON text only when there is
            // a query and the title does not match it.
            if (!query.isEmpty() && !containsQuery(note.title, query) &&
                !containsQuery(QString::fromUtf8(QJsonDocument(note.content).toJson(QJsonDocument::Compact)),
                               query)) {
                continue;
            }
            if (selected && !tags.contains(*selected)) continue;
            for (const QString& tag : tags) {
                const QColor color = QColor::fromRgba(colorForTag(tag));
                // Collected before the selection check on purpose of scope: for a note tagged a
                // and b with a selected, allTagColors gets both, while only a gets a vertex, an
                // edge and a visible colour.
                result.allTagColors.insert(tag, color);
                if (selected && tag != *selected) continue;
                visibleColors.insert(tag, color);
                if (!tagOrder.contains(tag)) tagOrder.append(tag);
                // Two notes of equal title, or a tag repeated within one note, would give the same
                // edge twice; the pair key keeps one.
                const QString pair = tag + "->" + note.title;
                if (joined.contains(pair)) continue;
                joined.insert(pair);
                tagEdges.append({tag, note.title});
            }
            const QStringList vertexTags = selected ? QStringList{*selected} : tags;
            addItemVertex(result.data, note.title, note.id.value_or(QString()), "note",
                          minuteText(note.createdAt), vertexTags);
        }
    }
    // Canvases and PDF rows carry no tags here, so any selected tag leaves them out entirely.
    if (filters.showCanvases && !selected) {
        for (const CanvasModel& canvas : canvases) {
            if (!containsQuery(canvas.title, query)) continue;
            addItemVertex(result.data, canvas.title, canvas.id.value_or(QString()), "canvas",
                          minuteText(canvas.createdAt));
        }
    }
    if (filters.showPdfs && !selected) {
        for (const QJsonObject& row : pdfRows) {
            const QString fileName = row.value("file_name").toString();
            if (!containsQuery(fileName, query)) continue;
            // Converted through QVariant so that a numeric id 12 and a text id "12" both give
            // "12"; the relation lookup below converts the same way.
            addItemVertex(result.data, fileName, row.value("id").toVariant().toString(), "pdf",
                          pdfCreatedAt(row));
        }
    }
    // tagOrder keeps the order of first appearance, which makes the vertex order follow the notes.
    for (const QString& tag : tagOrder) addItemVertex(result.data, tag, tag, "tag", "Tag group", {tag});
    for (const auto& [tag, title] : tagEdges) result.data.addEdge(tag, title, "tag_to_note");

    QSet<QString> present;
    // Ids of everything drawn, tag vertices included under their tag text.
    for (const auto& vertex : result.data.vertices()) present.insert(vertex.data.value("tag").toString());
    for (const NoteRelationModel& relation : relations) {
        try {
            if (!present.contains(relation.source) && !present.contains(relation.target)) continue;
            const NoteModel* source = nullptr;
            for (const NoteModel& note : notes) {
                if (note.id == relation.source) {
                    source = &note;
                    break;
                }
            }
            // The source has to be a note that is drawn; a relation starting from anything else is
            // skipped.
            if (!source || !present.contains(relation.source)) continue;
            std::optional<std::pair<QString, QString>> target;  // vertex id, edge name
            // The target is sought among notes, then canvases, then PDFs. An item that matches but
            // is filtered out leaves `target` empty, and the relation then gets no edge unless a
            // later list has a drawn item with that id.
            for (const NoteModel& note : notes) {
                if (note.id == relation.target) {
                    if (present.contains(relation.target)) target = {{note.title, "note_to_note"}};
                    break;
                }
            }
            if (!target) {
                for (const CanvasModel& canvas : canvases) {
                    if (canvas.id == relation.target) {
                        if (present.contains(relation.target)) target = {{canvas.title, "note_to_canvas"}};
                        break;
                    }
                }
            }
            if (!target) {
                for (const QJsonObject& row : pdfRows) {
                    if (row.value("id").toVariant().toString() == relation.target) {
                        if (present.contains(relation.target)) {
                            target = {{row.value("file_name").toString(), "note_to_pdf"}};
                        }
                        break;
                    }
                }
            }
            if (target) result.data.addEdge(source->title, target->first, target->second);
        } catch (const std::exception&) {
            // A relation that cannot be read is left out; the others still draw.
        }
    }
    result.vertexTagColors = visibleColors;
    if (visibleColors.isEmpty()) {
        for (auto it = result.allTagColors.cbegin(); it != result.allTagColors.cend(); ++it) {
            result.vertexTagColors.insert(it.key(), it.value());
        }
    }
    return result;
}

}  // namespace app
