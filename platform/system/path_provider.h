#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "platform/channels/method_channel.h"

namespace norv {

// Standard folders as absolute paths. The application's own folders (support, cache) exist when the
// answer arrives; the user's folders (documents, downloads) may not, and are empty when the desktop
// defines none.
class PathProvider {
public:
    explicit PathProvider(BinaryMessenger* messenger = &defaultMessenger());

    QCoro::Task<QString> getTemporaryDirectory() const;
    QCoro::Task<QString> getApplicationSupportDirectory() const;
    QCoro::Task<QString> getApplicationDocumentsDirectory() const;
    QCoro::Task<QString> getApplicationCacheDirectory() const;
    QCoro::Task<QString> getDownloadsDirectory() const;
    // Throws PlatformException with code "UNSUPPORTED": Linux has no library folder.
    QCoro::Task<QString> getLibraryDirectory() const;

private:
    QCoro::Task<QString> path(QString method) const;

    MethodChannel channel_;
};

}  // namespace norv
