#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace norv::web {

// Bundled pages are served under this scheme, marked secure and local, so that they get a secure origin
// of their own (local storage, crypto, clipboard) without any server listening on the machine.
inline constexpr char kAppScheme[] = "norv-app";
inline constexpr char kAppHost[] = "app";

// The URL of `relativePath` below the asset folder, e.g. "excalidraw/index.html".
QUrl appUrl(const QString& relativePath);

// Whether `url` has the origin of the bundled pages.
bool isAppOrigin(const QUrl& url);

// The folder the scheme serves (the application's assets; tests point it at their own data).
void setAssetFolder(const QString& folder);
QString assetFolder();

// Pages the application writes while it runs (a generated page in a temporary folder) are served from the
// folders opened here, below localFileUrlPrefix(): they get the bundled pages' origin, so the request guard
// lets them load and the web bridge serves their handlers. Nothing outside an opened folder is served.
void serveLocalFolder(const QString& folder);
// "norv-app://app/local-files": followed by a file's absolute path, the URL the file is served at.
QString localFileUrlPrefix();
QUrl localFileUrl(const QString& path);
// The absolute path a URL of localFileUrl names; a null text for any other URL.
QString localFilePath(const QUrl& url);

// The file a request for `url` is answered with: a file of the asset folder, or of an opened local folder;
// empty for paths that leave the folder or name no file.
QString servedFilePath(const QUrl& url);

}  // namespace norv::web
