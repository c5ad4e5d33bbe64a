/*
 * Builds the release site's addresses from one configured origin, read again on each call: the
 * origin leads to the prefix, and the prefix to each link.
 */
#include "app/common/release_site.h"

#include "app/common/env.h"
#include "platform/net/url_join.h"

namespace app {

QString releaseSiteOrigin() {
    // An unset origin is treated as empty text, not as an error.
    return norv::joinedUrl(envValue(QString::fromLatin1(env_keys::kReleaseSiteOrigin)).value_or(QString()),
                           {});
}

QString releasePrefix() {
    return norv::joinedUrl(releaseSiteOrigin(), QStringLiteral("/norvendale-release"));
}
QString resetPasswordLink() {
    // Plain concatenation, so the path brings its own leading slash.
    return releasePrefix() + QStringLiteral("/reset-password");
}
QString emailConfirmedLink() {
    return releasePrefix() + QStringLiteral("/email-confirmed");
}
QString emailConfirmationLink() {
    return releasePrefix() + QStringLiteral("/email-confirmation");
}
QString appcastFeedUrl() {
    return releasePrefix() + QStringLiteral("/updates/appcast.xml");
}

}  // namespace app
