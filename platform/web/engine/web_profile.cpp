/*
 * Builds the web profile on the first call, with its handler and interceptor attached before any
 * caller gets it; later calls return the same pointer.
 */
#include "platform/web/engine/web_profile.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "platform/web/app_scheme.h"
#include "platform/web/engine/app_scheme_handler.h"
#include "platform/web/engine/request_guard.h"

namespace norv::web {

QWebEngineProfile* webProfile() {
    // The first call must come after the application object exists, or the profile gets no parent.
    static QWebEngineProfile* profile = [] {
        // Parented to the application so that it goes before the engine shuts down.
        auto* made = new QWebEngineProfile(QCoreApplication::instance());
        made->installUrlSchemeHandler(kAppScheme, new AppSchemeHandler(made));
        // The setter takes no ownership; as the profile's child, the guard lives until the profile
        // goes.
        made->setUrlRequestInterceptor(new RequestGuard(made));
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings* settings = made->settings();
        settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        return made;
    }();
    return profile;
}

}  // namespace norv::web
