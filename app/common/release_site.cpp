#include "app/common/release_site.h"

#include "app/common/env.h"

namespace app {

QString releaseSiteOrigin() {
    QString origin = envValue(QString::fromLatin1(env_keys::kReleaseSiteOrigin)).value_or(QString());
    while (origin.endsWith(u'/')) origin.chop(1);
    return origin;
}

QString releasePrefix() {
    return releaseSiteOrigin() + QStringLiteral("/norvendale-release");
}
QString resetPasswordLink() {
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
