#pragma once

#include <QWebEngineUrlSchemeHandler>

class QWebEngineUrlRequestJob;

namespace norv::web {

// Registers the bundled pages' scheme (app_scheme.h) with the engine. It must come before the engine
// starts: this library does it when it is loaded, which is before it makes any page.
void registerAppScheme();

// Serves files of the asset folder and of the opened local folders; paths that leave the folder or name no
// file are refused.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace norv::web
