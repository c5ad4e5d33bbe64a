#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include "plugins/method_call_plugin.h"

class QFileDialog;
class QWidget;

namespace norv {

class PluginRegistrar;

// File dialogs over the application's window, never blocking it: the dialog is opened and the call is
// answered when it finishes.
//   openFile {acceptedTypeGroups: [{label, extensions: [...], mimeTypes: [...]}], initialDirectory,
//             confirmButtonText} → the chosen file's path, or null when cancelled
//   getSaveLocation {suggestedName, acceptedTypeGroups, initialDirectory, confirmButtonText} → the path to
//             save to, or null when cancelled
// Every argument is optional; without type groups every file is offered.
class FileSelectorPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    static void registerWith(PluginRegistrar* registrar);

    // Dialogs open over `view->window()`; without a view they are windows of their own.
    FileSelectorPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent = nullptr);
    // Dialogs still open are cancelled, so no caller waits for ever.
    ~FileSelectorPlugin() override;

    // The dialog's name filters for the groups: "label (*.png *.jpg)"; mime types add their patterns.
    static QStringList nameFilters(const QVariantList& groups);

    static constexpr char kDialogObjectName[] = "fileSelectorDialog";

private:
    void handle(const MethodCall& call, MethodResult result) override;
    QFileDialog* createDialog(const QVariantMap& arguments);
    // `many`: the answer is the list of chosen paths rather than the first.
    void present(QFileDialog* dialog, const MethodResult& result, bool many = false);

    QPointer<QWidget> view_;
    QList<QPointer<QFileDialog>> open_;
};

}  // namespace norv
