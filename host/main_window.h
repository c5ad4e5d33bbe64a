#pragma once

#include <QMainWindow>

#include "platform/embedding/engine_view.h"

namespace norv::host {

// The program's one window. Its content is the engine view in which the application library runs.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Installs the engine view (which starts the application) and registers the plug-ins, keeping the
    // window's size and place as they were before the view was installed.
    void awake(AppEntry entry, QStringList arguments);

    EngineView* engineView() const { return engine_; }

private:
    EngineView* engine_ = nullptr;
};

}  // namespace norv::host
