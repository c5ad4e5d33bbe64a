#pragma once

#include <QAbstractNativeEventFilter>
#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <functional>

#include "platform/embedding/engine_view.h"

namespace norv::host {

// The program's one window. Its content is the engine view in which the application library runs.
class MainWindow : public QMainWindow, private QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Installs the engine view (which starts the application) and registers the plug-ins, keeping the
    // window's size and place as they were before the view was installed.
    void awake(AppEntry entry, QStringList arguments);

    EngineView* engineView() const { return engine_; }

    // Awaited before the window closes (also when the program quits): the close waits for it once, then
    // goes on whatever its outcome.
    void setBeforeClose(std::function<QCoro::Task<void>()> beforeClose) {
        beforeClose_ = std::move(beforeClose);
    }

    // Whether another X client destroyed the window's native window (Qt goes on taking it for shown).
    bool nativeWindowLost() const { return nativeWindowLost_; }
    // Makes a new native window in place of one another X client destroyed, and shows it where the old one
    // was; false when there was none to replace.
    bool restoreLostNativeWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    QCoro::Task<void> closeAfterBeforeClose();

    EngineView* engine_ = nullptr;
    std::function<QCoro::Task<void>()> beforeClose_;
    bool closing_ = false;
    bool readyToClose_ = false;
    bool nativeWindowLost_ = false;
};

}  // namespace norv::host
