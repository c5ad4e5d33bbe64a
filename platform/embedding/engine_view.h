#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

namespace norv {

class BinaryMessenger;
class PluginRegistry;
class EngineView;

// The application library's entry point: it runs inside the engine view and installs its root view there.
using AppEntry = std::function<void(EngineView& engine)>;

// The widget in which the application library runs: the host places it in its main window, registers
// its plug-ins on registry(), and the application reaches them through messenger(). The entry runs on
// the first turn of the event loop after construction, so every plug-in registered right after
// construction is in place before the application sends its first message.
class EngineView : public QWidget {
    Q_OBJECT

public:
    EngineView(AppEntry entry, QStringList arguments, QWidget* parent = nullptr);
    ~EngineView() override;

    PluginRegistry& registry();
    BinaryMessenger& messenger();

    // Program arguments handed to the application (the program name excluded).
    const QStringList& arguments() const { return arguments_; }

    // Replaces the view the application shows; the engine view takes ownership.
    void setRootView(QWidget* root);
    QWidget* rootView() const { return root_; }

    bool started() const { return started_; }

signals:
    void rootViewChanged(QWidget* root);

private:
    QStringList arguments_;
    std::unique_ptr<PluginRegistry> registry_;
    QWidget* root_ = nullptr;
    bool started_ = false;
};

}  // namespace norv
