/*
 * Checks links and hands them to the system. launch reads typed text through parseUri, while open
 * and launchMail check a ready-made QUrl; the three meet in openWithSystem, which uses the
 * process-wide replacement opener when one is set and the desktop's own otherwise.
 */
#include "app/common/services/url_launcher_service.h"

#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>
#include <QWidget>
#include <exception>

#include "app/common/widgets/snack_bar.h"

namespace app {

namespace {

// Returned by reference so that setOpener can assign to the one static instance.
UrlLauncherService::Opener& opener() {
    static UrlLauncherService::Opener current;
    return current;
}

// A '%' that starts no two-digit escape makes the text undecodable.
bool isDecodable(const QString& text) {
    static const QRegularExpression kBadEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    return !text.contains(kBadEscape);
}

std::optional<QUrl> parsedLink(const QString& text) {
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The host is checked too, since a bare "https:" has the right scheme but leads nowhere.
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool openWithSystem(const QUrl& url) {
    try {
        return opener() ? opener()(url) : QDesktopServices::openUrl(url);
    } catch (const std::exception&) {
        // A throwing opener counts as a link that was not opened, so callers have one kind of
        // failure to handle.
        return false;
    }
}

}  // namespace

std::optional<QUrl> UrlLauncherService::parseUri(const QString& link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    std::optional<QUrl> url;
    // The decoded reading is tried first: "a%20b" is parsed as "a b". Text such as "100%" has a
    // broken escape and goes straight to the undecoded reading below.
    if (isDecodable(trimmed)) url = parsedLink(QUrl::fromPercentEncoding(trimmed.toUtf8()));
    if (!url) url = parsedLink(trimmed);
    if (!url) return std::nullopt;
    // The prefix goes before the trimmed text as typed, not before its decoded form.
    if (url->scheme().isEmpty()) url = parsedLink(QStringLiteral("https://") + trimmed);
    if (!url || !isWebLink(*url)) return std::nullopt;
    return url;
}

bool UrlLauncherService::launchMail(const QUrl& address) {
    // The path of a mailto address holds the recipient, so an empty path means there is nobody to
    // write to.
    if (!address.isValid() || address.scheme().toLower() != QLatin1String("mailto") ||
        address.path().isEmpty())
        return false;
    return openWithSystem(address);
}

bool UrlLauncherService::open(const QUrl& url) {
    return url.isValid() && isWebLink(url) && openWithSystem(url);
}

void UrlLauncherService::setOpener(Opener replacement) {
    opener() = std::move(replacement);
}

void UrlLauncherService::maybeShowError(QWidget* context, const QString& message) {
    if (context) showSnackBar(context, message, true);
}

QCoro::Task<bool> UrlLauncherService::launch(QString link, QWidget* context) {
    // QPointer turns null if the widget is destroyed while the opener runs, and maybeShowError
    // then shows nothing.
    const QPointer<QWidget> screen(context);
    const std::optional<QUrl> url = parseUri(link);
    if (!url) {
        maybeShowError(screen, QStringLiteral("유효하지 않은 링크입니다."));
        co_return false;
    }
    const bool opened = openWithSystem(*url);
    if (!opened) maybeShowError(screen, QStringLiteral("링크를 열 수 없어요."));
    co_return opened;
}

}  // namespace app
