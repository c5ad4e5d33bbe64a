#pragma once

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "platform/graph/graph_data.h"

namespace app {

// What the graph view shows of the items it was handed.
struct NoteGraphFilters {
    QString query;
    // A normalised tag.
    std::optional<QString> selectedTag;
    bool showNotes = true;
    bool showCanvases = true;
    bool showPdfs = true;
};

// The graph of notes, tags, canvases and PDFs. Vertices are named by title (file name for PDFs), so items
// of equal title share one vertex; each vertex's data carries "id", "tag" (the item's own id), "type",
// "title", "createdAt" and, for notes with tags and for tags, "tags".
struct NoteGraph {
    norv::graph::GraphData data;
    // Every tag of the drawn notes, for the tag button.
    QMap<QString, QColor> allTagColors;
    // The tags the vertices are coloured by: the visible ones, or all when none is visible.
    QHash<QString, QColor> vertexTagColors;
};

NoteGraph buildNoteGraph(const QList<NoteModel>& notes, const QList<CanvasModel>& canvases,
                         const QList<QJsonObject>& pdfRows, const QList<NoteRelationModel>& relations,
                         const NoteGraphFilters& filters);

}  // namespace app
