/*
 * Shows the application's root widget in a layout without margins and puts the entry call off to
 * the event loop. The plug-in registry gets the same default messenger that messenger() returns.
 */
#include "platform/embedding/engine_view.h"

#include <QTimer>
#include <QVBoxLayout>

#include "platform/channels/messenger.h"
#include "platform/channels/plugin_registry.h"

namespace norv {

EngineView::EngineView(AppEntry entry, QStringList arguments, QWidget* parent)
    : QWidget(parent),
      arguments_(std::move(arguments)),
      registry_(std::make_unique<PluginRegistry>(&defaultMessenger(), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With this view as context object, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this, entry = std::move(entry)] {
        started_ = true;
        if (entry) entry(*this);
    });
}

// Defined here because destroying the unique_ptr needs the complete PluginRegistry type.
EngineView::~EngineView() = default;

PluginRegistry& EngineView::registry() {
    return *registry_;
}

BinaryMessenger& EngineView::messenger() {
    return defaultMessenger();
}

void EngineView::setRootView(QWidget* root) {
    if (root == root_) return;
    if (root_) {
        layout()->removeWidget(root_);
        // Deferred, so a root view can be replaced from within one of its own handlers.
        root_->deleteLater();
    }
    root_ = root;
    if (root_) {
        root_->setParent(this);
        layout()->addWidget(root_);
        root_->show();
    }
    emit rootViewChanged(root_);
}

}  // namespace norv
