#pragma once

#include <QString>
#include <memory>
#include <vector>

class QWidget;

namespace norv {

class BinaryMessenger;

// What one plug-in gets at registration: the messenger for its channels, the widget the application is
// shown in (null in tests) and a place to keep its objects for as long as the registry lives.
class PluginRegistrar {
public:
    PluginRegistrar(QString name, BinaryMessenger* messenger, QWidget* view);
    // Releases the kept objects, the most recently added first.
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    const QString& name() const { return name_; }
    BinaryMessenger* messenger() const { return messenger_; }
    QWidget* view() const { return view_; }

    // Keeps `plugin` alive with the registry; returns it for convenience. A QObject passed here must have
    // no parent, or it would be deleted twice.
    template <typename T>
    T* addPlugin(std::unique_ptr<T> plugin) {
        T* raw = plugin.get();
        own(std::shared_ptr<T>(std::move(plugin)));
        return raw;
    }

    // Keeps any object alive with the registry.
    void own(std::shared_ptr<void> keeper);

private:
    QString name_;
    BinaryMessenger* messenger_;
    QWidget* view_;
    std::vector<std::shared_ptr<void>> kept_;
};

}  // namespace norv
