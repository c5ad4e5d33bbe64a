#pragma once

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <functional>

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

    // Awaited before the window closes (also when the program quits): the close waits for it once, then
    // goes on whatever its outcome.
    void setBeforeClose(std::function<QCoro::Task<void>()> beforeClose) {
        beforeClose_ = std::move(beforeClose);
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<void> closeAfterBeforeClose();

    EngineView* engine_ = nullptr;
    std::function<QCoro::Task<void>()> beforeClose_;
    bool closing_ = false;
    bool readyToClose_ = false;
};

}  // namespace norv::host
