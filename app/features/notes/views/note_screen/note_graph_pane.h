#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/views/graph/graph_view_screen.h"

class QLabel;
class QStackedWidget;

namespace app {

class NoteRepository;

// The notes the graph shows: the user's own notes, then the accessible notes that a relation of an own
// note names (in the accessible list's order), then `openNote` when it is in neither. Three requests
// however many notes there are; any failed request fails the whole list.
QCoro::Task<QList<NoteModel>> getRelatedNotes(std::shared_ptr<NoteRepository> repo, QString userId,
                                              std::optional<NoteModel> openNote);

// The main area's graph: a spinner while the related notes load, an error or an empty notice, or the
// note graph over them.
class NoteGraphPane : public QWidget {
    Q_OBJECT

public:
    enum class Page { Loading, Error, Empty, Graph };

    NoteGraphPane(QCoro::Task<QList<NoteModel>> related, QList<CanvasModel> canvases,
                  QList<QJsonObject> pdfRows, GraphViewScreen::NodeTap onNodeTap, QWidget* parent = nullptr);
    ~NoteGraphPane() override;

    Page page() const { return page_; }
    QLabel* errorLabel() const { return error_; }
    // The graph once it is shown, else null.
    GraphViewScreen* graph() const { return graph_; }

private:
    QCoro::Task<void> load(QCoro::Task<QList<NoteModel>> related);
    void showPage(Page page);

    QList<CanvasModel> canvases_;
    QList<QJsonObject> pdfRows_;
    GraphViewScreen::NodeTap onNodeTap_;
    Page page_ = Page::Loading;
    QStackedWidget* pages_ = nullptr;
    QLabel* error_ = nullptr;
    GraphViewScreen* graph_ = nullptr;
};

}  // namespace app
