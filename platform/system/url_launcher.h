#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "platform/channels/method_channel.h"

namespace norv {

// Opens http, https and mailto links with the user's default programs. Any other link is refused. Files
// are opened only from the application's opened-files folder (openedFilesFolder()).
class UrlLauncher {
public:
    explicit UrlLauncher(BinaryMessenger* messenger = &defaultMessenger());

    // Whether launch() would accept the link.
    QCoro::Task<bool> canLaunch(QString url) const;
    // False when the desktop could not open an accepted link. Throws PlatformException with code
    // "UNSUPPORTED_SCHEME" for a refused link, which is never opened.
    QCoro::Task<bool> launch(QString url) const;

    // Opens the file at `path` with its default program: false when the desktop could not. Throws
    // PlatformException with code "FILE_REFUSED" for a path outside openedFilesFolder(), a link, a folder,
    // a missing file, or a file that could run (an exec bit, a program, script or desktop launcher).
    QCoro::Task<bool> openFile(QString path) const;

private:
    QCoro::Task<bool> call(QString method, QString url) const;

    MethodChannel channel_;
};

}  // namespace norv
