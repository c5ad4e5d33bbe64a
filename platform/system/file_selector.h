#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "platform/channels/method_channel.h"

namespace norv {

// One entry of a file dialog's type list: files matching any of the extensions ("png", no dot) or mime
// types ("image/png", "image/*").
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    QStringList mimeTypes;

    QVariantMap toMap() const;
};

// Asks the user for a file through the host's file dialog, which never blocks the window.
class FileSelector {
public:
    explicit FileSelector(BinaryMessenger* messenger = &defaultMessenger());

    // The chosen file's path; none when the user cancelled. Empty texts leave the dialog's defaults.
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup> acceptedTypeGroups = {},
                                                 QString initialDirectory = {},
                                                 QString confirmButtonText = {}) const;
    // The chosen files' paths (one or more); none when the user cancelled.
    QCoro::Task<std::optional<QStringList>> openFiles(QList<FileTypeGroup> acceptedTypeGroups = {},
                                                      QString initialDirectory = {},
                                                      QString confirmButtonText = {}) const;
    // The path to save to; none when the user cancelled.
    QCoro::Task<std::optional<QString>> getSaveLocation(QString suggestedName = {},
                                                        QList<FileTypeGroup> acceptedTypeGroups = {},
                                                        QString initialDirectory = {},
                                                        QString confirmButtonText = {}) const;

private:
    QCoro::Task<std::optional<QString>> ask(QString method, QVariantMap arguments) const;

    MethodChannel channel_;
};

}  // namespace norv
