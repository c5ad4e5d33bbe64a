/*
 * Answers the engine's requests for the application's scheme with files from disk. Loading the
 * library registers the scheme through a static initializer; later, requestStarted() has
 * servedFilePath() choose the file, then replies with it or fails the job.
 */
#include "platform/web/engine/app_scheme_handler.h"

#include <QFile>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/web/app_scheme.h"

namespace norv::web {

namespace {

// The engine reads the scheme list when it starts: before the first page of this library.
const bool appSchemeRegistered = [] {
    registerAppScheme();
    return true;
}();

}  // namespace

void registerAppScheme() {
    // An unregistered scheme comes back with an empty name, so a second call changes nothing.
    if (QWebEngineUrlScheme::schemeByName(kAppScheme).name() == kAppScheme) return;
    QWebEngineUrlScheme scheme(kAppScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QString path = servedFilePath(job->requestUrl());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Owned by the job, since the engine reads the file after this method has returned.
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file);
}

}  // namespace norv::web
