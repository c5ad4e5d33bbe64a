/*
 * Turns a method call into a file dialog and the user's choice into the call's answer. handle()
 * checks the type groups, createDialog() sets up what the three methods share, handle() then sets
 * the mode for the one that was called, and present() opens the dialog and returns at once. The
 * answer travels with the dialog's finished signal, so several dialogs may be open at a time. The
 * plugin keeps weak pointers to them only to cancel what is left when it is destroyed.
 */
#include "plugins/file_selector/file_selector_plugin.h"

#include <QFileDialog>
#include <QMimeDatabase>
#include <QWidget>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"

namespace norv {

namespace {

// Extensions are accepted with or without leading dots: ".png" and "png" both give "*.png", and
// "tar.gz" gives "*.tar.gz". Blank entries are dropped, since they would give the useless pattern
// "*.".
QStringList patternsOf(const QVariantMap& group) {
    QStringList patterns;
    for (const QVariant& extension : group.value(QStringLiteral("extensions")).toList()) {
        QString text = extension.toString().trimmed();
        while (text.startsWith(u'.')) text.remove(0, 1);
        if (!text.isEmpty()) patterns.append(QStringLiteral("*.") + text);
    }
    const QMimeDatabase mimeTypes;
    for (const QVariant& name : group.value(QStringLiteral("mimeTypes")).toList()) {
        const QString text = name.toString().trimmed();
        if (text.endsWith(QLatin1StringView("/*"))) {
            // A wildcard type ("image/*") stands for every known type under it.
            const QString prefix = text.chopped(1);
            // The prefix keeps its slash ("image/"), so a type whose name merely begins with the
            // same letters does not match.
            for (const QMimeType& type : mimeTypes.allMimeTypes())
                if (type.name().startsWith(prefix)) patterns.append(type.globPatterns());
        } else {
            // An unknown name gives an invalid type without patterns, so it adds nothing to the
            // group.
            patterns.append(mimeTypes.mimeTypeForName(text).globPatterns());
        }
    }
    // The extension "png" and the type "image/png" both yield "*.png".
    patterns.removeDuplicates();
    return patterns;
}

// Absent or null groups are valid and mean no filter. Checking here matters because toList() and
// toMap() turn a wrong type into an empty value, which would silently offer every file.
bool validGroups(const QVariant& groups) {
    if (!groups.isValid() || groups.isNull()) return true;
    if (groups.typeId() != QMetaType::QVariantList) return false;
    for (const QVariant& group : groups.toList())
        if (group.typeId() != QMetaType::QVariantMap) return false;
    return true;
}

}  // namespace

void FileSelectorPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<FileSelectorPlugin>(registrar->messenger(), registrar->view()));
}

FileSelectorPlugin::FileSelectorPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent)
    : MethodCallPlugin(channel_names::kFileSelector, messenger, parent), view_(view) {}

FileSelectorPlugin::~FileSelectorPlugin() {
    // The dialogs belong to the window, not to the plugin, and would outlive it. reject() emits
    // finished, whose handler answers null; the handler's deleteLater() is then overtaken by the
    // delete, which also discards the pending deletion.
    for (const QPointer<QFileDialog>& dialog : std::as_const(open_)) {
        if (!dialog) continue;
        dialog->reject();
        delete dialog.data();
    }
}

QStringList FileSelectorPlugin::nameFilters(const QVariantList& groups) {
    QStringList filters;
    for (const QVariant& entry : groups) {
        const QVariantMap group = entry.toMap();
        QStringList patterns = patternsOf(group);
        // A group without patterns offers every file: the label "All" alone becomes "All (*)".
        if (patterns.isEmpty()) patterns.append(QStringLiteral("*"));
        QString label = group.value(QStringLiteral("label")).toString();
        if (label.isEmpty()) label = patterns.join(u' ');
        // Both values go into one arg() call, so a "%2" inside the label stays text and is not
        // replaced by the patterns.
        filters.append(QStringLiteral("%1 (%2)").arg(label, patterns.join(u' ')));
    }
    return filters;
}

void FileSelectorPlugin::handle(const MethodCall& call, MethodResult result) {
    const bool open = call.method == QLatin1StringView("openFile");
    const bool openMany = call.method == QLatin1StringView("openFiles");
    const bool save = call.method == QLatin1StringView("getSaveLocation");
    if (!open && !openMany && !save) {
        result.notImplemented();
        return;
    }
    const QVariantMap arguments = call.arguments.toMap();
    // Checked before a dialog is created, so the error path has nothing to delete.
    if (!validGroups(arguments.value(QStringLiteral("acceptedTypeGroups")))) {
        result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                     QStringLiteral("acceptedTypeGroups must be a list of maps"));
        return;
    }
    QFileDialog* dialog = createDialog(arguments);
    if (open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else if (openMany) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // createDialog() has already set the initial directory, so the suggested name is placed in
        // that folder.
        const QString suggested = arguments.value(QStringLiteral("suggestedName")).toString();
        if (!suggested.isEmpty()) dialog->selectFile(suggested);
    }
    present(dialog, result, openMany);
}

QFileDialog* FileSelectorPlugin::createDialog(const QVariantMap& arguments) {
    // The window is looked up at each call, so a view that has moved to another window gets its
    // dialogs there.
    QWidget* window = view_ ? view_->window() : nullptr;
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QString::fromLatin1(kDialogObjectName));
    // The widget dialog opens without waiting on a desktop portal and looks the same everywhere.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    const QString directory = arguments.value(QStringLiteral("initialDirectory")).toString();
    if (!directory.isEmpty()) dialog->setDirectory(directory);
    const QString confirm = arguments.value(QStringLiteral("confirmButtonText")).toString();
    if (!confirm.isEmpty()) dialog->setLabelText(QFileDialog::Accept, confirm);
    const QStringList filters = nameFilters(arguments.value(QStringLiteral("acceptedTypeGroups")).toList());
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    return dialog;
}

void FileSelectorPlugin::present(QFileDialog* dialog, const MethodResult& result, bool many) {
    // Finished dialogs have deleted themselves and left null pointers behind; they are dropped
    // here so the list does not grow with each call.
    open_.removeAll(QPointer<QFileDialog>());
    open_.append(dialog);
    // The dialog is the context object and the handler does not touch the plugin, so it can still
    // run from the plugin's destructor. It holds its own copy of the result, as handle() has long
    // returned by then.
    connect(dialog, &QDialog::finished, dialog, [dialog, result, many](int outcome) {
        const QStringList chosen = dialog->selectedFiles();
        if (outcome == QDialog::Accepted && !chosen.isEmpty() && many)
            result.success(QVariant(QVariantList(chosen.cbegin(), chosen.cend())));
        else if (outcome == QDialog::Accepted && !chosen.isEmpty())
            result.success(chosen.first());
        else
            result.success();
        dialog->deleteLater();
    });
    dialog->open();
}

}  // namespace norv
