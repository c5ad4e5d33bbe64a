#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/features/canvas/models/canvas_model.h"

namespace app {

class ExcalidrawScreenState;

// Editor of one canvas: a title bar over the bundled drawing page. Every new version of the drawing is
// handed to `onCanvasUpdated`; the screen itself never writes to the backend.
class ExcalidrawScreen : public QWidget {
    Q_OBJECT

public:
    ExcalidrawScreen(CanvasModel canvas, std::function<void(CanvasModel)> onCanvasUpdated,
                     QWidget* parent = nullptr);
    ~ExcalidrawScreen() override;

    // Pulls the current scene from the page and reports it; false when nothing could be reported.
    QCoro::Task<bool> saveCurrentDiagram();
    // Stops the page's activity, clears its cache and storage and detaches it. Never throws.
    QCoro::Task<void> fullCleanup();

    // The owner hands in a changed record: a new id, title, folder or shared flag replaces the shown
    // record; a change of content alone does not (the page stays as it is).
    void setCanvas(CanvasModel canvas);
    const CanvasModel& canvas() const;

    ExcalidrawScreenState* state() const { return state_.get(); }

private:
    std::unique_ptr<ExcalidrawScreenState> state_;
};

}  // namespace app
