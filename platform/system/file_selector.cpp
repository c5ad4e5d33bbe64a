/*
 * Builds the argument map for a file dialog, sends it to the host and converts the answer to
 * paths. The two dialogs that yield a single path share ask(), while openFiles() awaits its own
 * call because it has a list to unpack. An answer of an unexpected type is reported as nullopt,
 * the same as a cancelled dialog, whereas an exception from the call passes through to the caller.
 */
#include "platform/system/file_selector.h"

#include <QVariantList>

#include "platform/system/channel_names.h"

namespace norv {

namespace {

// Only what was given travels: the plug-in keeps its defaults for the rest.
QVariantMap dialogArguments(const QList<FileTypeGroup>& groups, const QString& initialDirectory,
                            const QString& confirmButtonText) {
    // With one group and both texts empty, the finished map holds acceptedTypeGroups and nothing
    // else.
    QVariantMap arguments;
    if (!groups.isEmpty()) {
        QVariantList list;
        for (const FileTypeGroup& group : groups) list.append(group.toMap());
        arguments.insert(QStringLiteral("acceptedTypeGroups"), list);
    }
    if (!initialDirectory.isEmpty()) arguments.insert(QStringLiteral("initialDirectory"), initialDirectory);
    if (!confirmButtonText.isEmpty())
        arguments.insert(QStringLiteral("confirmButtonText"), confirmButtonText);
    return arguments;
}

}  // namespace

// All three keys are written even when empty, unlike in dialogArguments(), where an empty value
// leaves its key out.
QVariantMap FileTypeGroup::toMap() const {
    QVariantMap map;
    map.insert(QStringLiteral("label"), label);
    map.insert(QStringLiteral("extensions"), extensions);
    map.insert(QStringLiteral("mimeTypes"), mimeTypes);
    return map;
}

FileSelector::FileSelector(BinaryMessenger* messenger)
    : channel_(QString::fromLatin1(channel_names::kFileSelector), messenger) {}

QCoro::Task<std::optional<QString>> FileSelector::openFile(QList<FileTypeGroup> acceptedTypeGroups,
                                                           QString initialDirectory,
                                                           QString confirmButtonText) const {
    // This is a plain function, not a coroutine: the map is built at once and ask() takes it by
    // value, so nothing refers to the parameters after the return.
    return ask(QStringLiteral("openFile"),
               dialogArguments(acceptedTypeGroups, initialDirectory, confirmButtonText));
}

QCoro::Task<std::optional<QStringList>> FileSelector::openFiles(QList<FileTypeGroup> acceptedTypeGroups,
                                                                QString initialDirectory,
                                                                QString confirmButtonText) const {
    auto call =
        channel_.invokeMethod(QStringLiteral("openFiles"),
                              dialogArguments(acceptedTypeGroups, initialDirectory, confirmButtonText));
    const QVariant paths = co_await call;
    // Both list types pass, since toList() converts a QStringList too.
    if (paths.typeId() != QMetaType::QVariantList && paths.typeId() != QMetaType::QStringList)
        co_return std::nullopt;
    QStringList chosen;
    // Entries that are not strings or are empty are dropped: from "a.png", "" and 5 only "a.png"
    // remains.
    for (const QVariant& path : paths.toList())
        if (path.typeId() == QMetaType::QString && !path.toString().isEmpty()) chosen.append(path.toString());
    // A list with nothing usable counts as cancelled, so a returned list holds at least one path.
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}

QCoro::Task<std::optional<QString>> FileSelector::getSaveLocation(QString suggestedName,
                                                                  QList<FileTypeGroup> acceptedTypeGroups,
                                                                  QString initialDirectory,
                                                                  QString confirmButtonText) const {
    QVariantMap arguments = dialogArguments(acceptedTypeGroups, initialDirectory, confirmButtonText);
    if (!suggestedName.isEmpty()) arguments.insert(QStringLiteral("suggestedName"), suggestedName);
    return ask(QStringLiteral("getSaveLocation"), arguments);
}

QCoro::Task<std::optional<QString>> FileSelector::ask(QString method, QVariantMap arguments) const {
    auto call = channel_.invokeMethod(method, arguments);
    const QVariant path = co_await call;
    if (path.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return path.toString();
}

}  // namespace norv
