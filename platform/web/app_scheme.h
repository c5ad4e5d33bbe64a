#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineUrlRequestJob;

namespace norv::web {

// Bundled pages are served under this scheme, marked secure and local, so that they get a secure origin
// of their own (local storage, crypto, clipboard) without any server listening on the machine.
inline constexpr char kAppScheme[] = "norv-app";
inline constexpr char kAppHost[] = "app";

// Must run before the application object exists; the library does it when it is loaded.
void registerAppScheme();

// The URL of `relativePath` below the asset folder, e.g. "excalidraw/index.html".
QUrl appUrl(const QString& relativePath);

// Whether `url` has the origin of the bundled pages.
bool isAppOrigin(const QUrl& url);

// The folder the scheme serves (the application's assets; tests point it at their own data).
void setAssetFolder(const QString& folder);
QString assetFolder();

// Serves files of the asset folder; paths that leave the folder or name no file are refused.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace norv::web
