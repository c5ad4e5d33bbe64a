#include "app/common/settings_config.h"

#include <QUrl>

#include "app/common/env.h"
#include "platform/net/url_join.h"

namespace app::settings_config {

QString supportEmail() {
    return configuredValue(env_keys::kSupportEmail, QStringLiteral("support@norvendale.app"));
}

QString representative() {
    return configuredValue(env_keys::kSupportRepresentative, QStringLiteral("김노르"));
}

QString donationHomeUrl() {
    return norv::joinedUrl(
        configuredValue(env_keys::kDonationHomeUrl, QStringLiteral("https://buymeacoffee.com")), {});
}

QString donationExampleAccount() {
    return configuredValue(env_keys::kDonationExampleAccount, QStringLiteral("norvendale"));
}

QString donationProfileUrl(const QString& accountName) {
    // The name comes from somebody else's profile: encoded whole, a slash, "?", "#" or "@" in it stays part
    // of the one path segment: it can neither change the service's host nor add a path, query or fragment.
    return norv::joinedUrl(donationHomeUrl(),
                           u'/' + QString::fromLatin1(QUrl::toPercentEncoding(accountName)));
}

}  // namespace app::settings_config
