/*
 * Declares a widget that keeps its own copies of the items and shows them through a filterable
 * graph. The item lists are fixed at construction, while the relations and filters change later,
 * and each such change produces a new NoteGraph. The getters hand out child widgets that stay
 * owned by the screen.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "app/features/notes/views/graph/note_graph_data.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QStackedWidget;
class QToolButton;

namespace norv::graph {
class GraphLayout;
class GraphView;
}  // namespace norv::graph

namespace app {

class TagToggleButton;

// The force-directed graph of the user's notes, tags, canvases and PDFs, with filters, a tag selection,
// hover details and taps that open the item. Watches the signed-in user's note relations.
class GraphViewScreen : public QWidget {
    Q_OBJECT

public:
    using NodeTap = std::function<QCoro::Task<void>(QString id, QString type)>;

    // The lists are taken by value and moved in, so later changes to the caller's lists do not
    // reach the graph. `onNodeTap` gets an item's own id and its type, "note", "canvas" or "pdf";
    // tag vertices are handled inside and never reach it.
    GraphViewScreen(QList<NoteModel> notes, QList<CanvasModel> canvases, QList<QJsonObject> pdfRows,
                    NodeTap onNodeTap, QWidget* parent = nullptr);
    ~GraphViewScreen() override;

    const NoteGraphFilters& filters() const { return filters_; }
    // Empty clears the selection. Redraws at once, even when the tag is unchanged.
    void setSelectedTag(std::optional<QString> tag);
    // What the graph shows now.
    const NoteGraph& noteGraph() const { return graph_; }

    norv::graph::GraphView* graphView() const { return graphView_; }
    QToolButton* filterButton() const { return filterButton_; }
    QFrame* filtersPanel() const { return panel_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* resetButton() const { return reset_; }
    // `kind` is 0 for notes, 1 for canvases and 2 for PDFs; it is not range checked, and the same
    // holds for kindCount().
    QCheckBox* kindSwitch(int kind) const { return switches_[kind]; }
    QLabel* kindCount(int kind) const { return counts_[kind]; }
    TagToggleButton* tagButton() const { return tagButton_; }
    QFrame* hoverPanel() const { return hoverPanel_; }
    QLabel* hoverTitle() const { return hoverTitle_; }
    QLabel* hoverDate() const { return hoverDate_; }
    QLabel* statusLabel() const { return status_; }

    // How long the pointer rests before the hover panel shows, and lingers after it leaves.
    static constexpr int kHoverDelayMs = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBar(QWidget* root);
    void buildPanel(QWidget* body);
    // Safe to call repeatedly with the same value; showing again restarts the slide from the right
    // edge.
    void setPanelShown(bool shown);
    void redraw();
    void onVertexTapped(int vertex);
    void onHoverChanged(int vertex);
    void showHoverPanel();
    void placeOverlays();

    QList<NoteModel> notes_;
    QList<CanvasModel> canvases_;
    QList<QJsonObject> pdfRows_;
    // Stays empty until the watched relations first arrive, and for good when nobody is signed in.
    QList<NoteRelationModel> relations_;
    NodeTap onNodeTap_;
    NoteGraphFilters filters_;
    // The graph the view currently displays; vertex indexes from its signals refer to this object.
    NoteGraph graph_;
    // True from the start of the slide, not from its end.
    bool panelShown_ = false;
    std::shared_ptr<norv::graph::GraphLayout> layout_;

    QStackedWidget* stack_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* body_ = nullptr;
    norv::graph::GraphView* graphView_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QFrame* panel_ = nullptr;
    QPropertyAnimation* slide_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* reset_ = nullptr;
    QCheckBox* switches_[3] = {};
    QLabel* counts_[3] = {};
    TagToggleButton* tagButton_ = nullptr;
    QFrame* hoverPanel_ = nullptr;
    QLabel* hoverIcon_ = nullptr;
    QLabel* hoverTitle_ = nullptr;
    QLabel* hoverDate_ = nullptr;
    QTimer hoverShow_;
    QTimer hoverHide_;
    // Vertex index that showHoverPanel() will describe when the show timer fires. It is not reset
    // on leaving, so it means something only while that timer runs.
    int pendingHover_ = -1;
};

}  // namespace app
