#include "app/features/settings/settings_config.h"

#include <QUrl>

#include "app/common/env.h"

namespace app::settings_config {

namespace {

QString configured(const char* key, const QString& fallback) {
    const std::optional<QString> value = envValue(QString::fromLatin1(key));
    return value && !value->trimmed().isEmpty() ? value->trimmed() : fallback;
}

}  // namespace

QString supportEmail() {
    return configured(kSupportEmailKey, QStringLiteral("support@norvendale.app"));
}

QString representative() {
    return configured(kRepresentativeKey, QStringLiteral("김노르"));
}

QString donationHomeUrl() {
    QString url = configured(kDonationHomeKey, QStringLiteral("https://buymeacoffee.com"));
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

QString donationExampleAccount() {
    return configured(kDonationExampleKey, QStringLiteral("norvendale"));
}

QString donationProfileUrl(const QString& accountName) {
    // The name comes from somebody else's profile: encoded whole, a slash, "?", "#" or "@" in it stays part
    // of the one path segment: it can neither change the service's host nor add a path, query or fragment.
    return donationHomeUrl() + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(accountName));
}

}  // namespace app::settings_config
