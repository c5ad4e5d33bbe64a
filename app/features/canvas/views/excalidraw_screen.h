#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/views/excalidraw_page_keeper.h"

class QLabel;

namespace app {

class ExcalidrawScreenState;
class ExcalidrawLoadingWidget;

// Editor of one canvas: a title bar over the bundled drawing page. Every new version of the drawing is
// handed to `onCanvasUpdated`; the screen itself never writes to the backend.
class ExcalidrawScreen : public QWidget {
    Q_OBJECT

public:
    // A `keptPage` (see ExcalidrawPageKeeper) becomes the screen's page and gets the drawing as soon as
    // its editor has started.
    ExcalidrawScreen(CanvasModel canvas, std::function<void(CanvasModel)> onCanvasUpdated,
                     QWidget* parent = nullptr, KeptExcalidrawPage keptPage = {});
    ~ExcalidrawScreen() override;

    // The size of the page of a screen of `screenSize`.
    static QSize pageSizeIn(QSize screenSize);

    // Pulls the current scene from the page and reports it; false when nothing could be reported.
    QCoro::Task<bool> saveCurrentDiagram();
    // Stops the page's activity, clears its cache and storage and detaches it. Never throws.
    QCoro::Task<void> fullCleanup();

    // The owner hands in a changed record: a new id, title, folder or shared flag replaces the shown
    // record; a change of content alone does not (the page stays as it is).
    void setCanvas(CanvasModel canvas);
    const CanvasModel& canvas() const;

    // Asks the user for a folder for files the page saves; an empty text when none was chosen. The
    // system's folder chooser unless replaced.
    void setFolderPicker(std::function<QCoro::Task<QString>()> picker);

    ExcalidrawScreenState* state() const { return state_.get(); }
    QLabel* titleLabel() const { return title_; }
    // The white layer with the loading indicator, shown until the drawing is loaded.
    QWidget* loadingOverlay() const { return overlay_; }
    ExcalidrawLoadingWidget* loadingWidget() const { return loading_; }
    // The message banner; hidden while there is no message.
    QLabel* messageBanner() const { return banner_; }

private:
    void rebuild();
    void placeLayers();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<ExcalidrawScreenState> state_;
    QLabel* title_;
    QWidget* body_;
    QWidget* overlay_;
    ExcalidrawLoadingWidget* loading_;
    QLabel* banner_;
};

}  // namespace app
