/*
 * Checks an update feed on request or on a timer and offers a newer release to the user. Method
 * calls set the feed URL and the interval or start a check; startCheck lets one check run at a
 * time, runCheck fetches the feed without blocking, and finishCheck parses it and compares
 * versions. A call that starts a check is answered at once, and the outcome follows through the
 * checkFinished signal. A feed URL must be set before a check can start.
 */
#include "plugins/updater/auto_updater_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QWidget>
#include <limits>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "plugins/updater/update_offer_dialog.h"

namespace norv {
namespace {

constexpr int kMaxFeedBytes = 8 * 1024 * 1024;  // a feed is a few kilobytes; refuse anything absurd

// Guards against QVariant's conversions: toLongLong would also accept the string "60" or a
// boolean.
bool isIntegral(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

}  // namespace

void AutoUpdaterPlugin::registerWith(PluginRegistrar* registrar) {
    registrar->addPlugin(std::make_unique<AutoUpdaterPlugin>(registrar->messenger(), registrar->view()));
}

AutoUpdaterPlugin::AutoUpdaterPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent)
    : MethodCallPlugin(channel_names::kAutoUpdater, messenger, parent),
      view_(view),
      http_(std::make_shared<HttpClient>(ReplyKind::Json)) {
    http_->setFollowRedirects(true);
    http_->setHeadTimeout(kFetchTimeout);
    http_->setTimeout(kFetchTimeout);
    http_->setBodyLimit(kMaxFeedBytes);
}

AutoUpdaterPlugin::~AutoUpdaterPlugin() {
    // A check still waiting for the feed ends through the cancelled branch in runCheck. The dialog
    // belongs to the view's window or to nobody, not to the plug-in, so it has to be closed here.
    cancellation_.cancel();
    if (dialog_) dialog_->close();
}

void AutoUpdaterPlugin::setPresenter(Presenter presenter) {
    presenter_ = std::move(presenter);
}

void AutoUpdaterPlugin::setInstalledVersion(QString version) {
    installedVersion_ = std::move(version);
}

QString AutoUpdaterPlugin::installedVersion() const {
    // Evaluated on each call, so the application's version may be set after the plug-in was
    // created.
    return installedVersion_.isEmpty() ? QCoreApplication::applicationVersion() : installedVersion_;
}

void AutoUpdaterPlugin::handle(const MethodCall& call, MethodResult result) {
    const QVariantMap arguments = call.arguments.toMap();
    if (call.method == QLatin1StringView("setFeedURL")) {
        const QVariant value = arguments.value(QStringLiteral("url"));
        const QUrl url(value.toString(), QUrl::StrictMode);
        const bool web = url.scheme() == u"http" || url.scheme() == u"https";
        // A refused URL leaves the earlier feed URL in place. The type is checked as well, because
        // toString would turn other values into text.
        if (value.typeId() != QMetaType::QString || !url.isValid() || !web || url.host().isEmpty()) {
            invalidArgument(result, QStringLiteral("the feed URL must be an http or https URL"));
            return;
        }
        feedUrl_ = url;
        result.success();
        return;
    }
    if (call.method == QLatin1StringView("setScheduledCheckInterval")) {
        const QVariant value = arguments.value(QStringLiteral("seconds"));
        const qint64 seconds = value.toLongLong();
        // The upper limit is what fits the int below: 2147483647 is accepted, 2147483648 is
        // refused. The check comes before the cast, so the value is never cut off.
        if (!isIntegral(value) || seconds <= 0 || seconds > std::numeric_limits<int>::max()) {
            invalidArgument(result, QStringLiteral("the interval must be a positive number of seconds"));
            return;
        }
        intervalSeconds_ = static_cast<int>(seconds);
        schedule_ = Timer::periodic(std::chrono::seconds(seconds), [this] {
            // Looked up at each tick, so the interval may be set before the feed URL; ticks until
            // then are only logged.
            if (feedUrl_.isEmpty()) {
                qInfo().noquote() << "Auto updater: scheduled check skipped, no feed URL is set";
                return;
            }
            startCheck(true);
        });
        result.success();
        return;
    }
    if (call.method == QLatin1StringView("checkForUpdates")) {
        const QVariant inBackground = arguments.value(QStringLiteral("inBackground"), false);
        if (inBackground.typeId() != QMetaType::Bool) {
            invalidArgument(result, QStringLiteral("inBackground must be a boolean"));
            return;
        }
        if (feedUrl_.isEmpty()) {
            result.error(QStringLiteral("NO_FEED_URL"), QStringLiteral("no feed URL has been set"));
            return;
        }
        startCheck(inBackground.toBool());
        // Success means that a check is under way, not that it has finished or found anything.
        result.success();
        return;
    }
    result.notImplemented();
}

// A request that joins a running check does not change it: the inBackground value of the first one
// stays in force.
void AutoUpdaterPlugin::startCheck(bool inBackground) {
    if (checking_) return;  // the running check answers this one too
    checking_ = true;
    runCheck(inBackground);
}

QCoro::Task<void> AutoUpdaterPlugin::runCheck(bool inBackground) {
    // The plug-in may be destroyed while the coroutine is suspended. After the co_await no member
    // may be touched until self has been tested.
    const QPointer<AutoUpdaterPlugin> self(this);
    // Both outlive the plug-in should it go while the feed is fetched.
    const std::shared_ptr<HttpClient> http = http_;
    const Cancellation cancellation = cancellation_;
    const QString userAgent = QCoreApplication::applicationName() + u'/' + installedVersion();
    const HttpHeaders headers{
        {"Accept", "application/rss+xml, application/xml;q=0.9, text/xml;q=0.8, */*;q=0.1"},
        {"User-Agent", userAgent.toUtf8()}};
    std::optional<HttpResponse> response;
    QString failure;
    try {
        auto fetching = http->send("GET", feedUrl_, {}, headers, cancellation);
        response = co_await fetching;
    } catch (const HttpError& error) {
        // Cancelling happens in the destructor, so this returns before any member is used and
        // emits no signal.
        if (error.cancelled) co_return;
        failure = error.timedOut
                      ? QStringLiteral("the feed did not answer within %1 s").arg(kFetchTimeout.count())
                      : QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    // Cleared before the outcome is reported, so that a receiver of checkFinished can start
    // another check straight away.
    checking_ = false;
    if (!response) {
        fail(failure);
        co_return;
    }
    finishCheck(*response, inBackground);
}

void AutoUpdaterPlugin::finishCheck(const HttpResponse& response, bool inBackground) {
    // Tested before parsing, so an error page is reported by its HTTP status and not as a broken
    // feed.
    if (response.status >= 400) {
        fail(QStringLiteral("the server answered HTTP %1").arg(response.status));
        return;
    }
    QString parseError;
    // Relative links are resolved against the URL of this response; feedUrl_ may have been changed
    // by a setFeedURL call in the meantime.
    const std::optional<Appcast> appcast = Appcast::parse(response.body, response.url, &parseError);
    if (!appcast) {
        fail(QStringLiteral("the feed is not a valid appcast: ") + parseError);
        return;
    }

    const QString installed = installedVersion();
    const std::optional<AppcastItem> update = appcast->updateFor(installed);
    if (!update) {
        // Only for the log: it tells a feed whose newest release is already installed from one
        // with no eligible release, shown as "none".
        const auto newest = appcast->newest();
        qInfo().noquote() << QStringLiteral(
                                 "Auto updater: %1 is up to date (newest release in the feed: %2)%3")
                                 .arg(installed, newest ? newest->displayVersion : QStringLiteral("none"),
                                      inBackground ? QStringLiteral(", background check") : QString());
        Q_EMIT checkFinished(CheckOutcome::UpToDate);
        return;
    }
    qInfo().noquote() << QStringLiteral("Auto updater: version %1 is available (installed: %2)")
                             .arg(update->displayVersion, installed);
    // An offer is presented for background checks too; inBackground changes nothing but the log
    // line above.
    if (presenter_)
        presenter_(*update);
    else
        showDialog(*update);
    Q_EMIT checkFinished(CheckOutcome::UpdateOffered);
}

// Failures are logged and signalled but show no dialog, even when the check was asked for by a
// call.
void AutoUpdaterPlugin::fail(const QString& cause) {
    qWarning().noquote() << QStringLiteral("Auto updater: cannot check for updates: ") + cause;
    Q_EMIT checkFinished(CheckOutcome::Failed);
}

void AutoUpdaterPlugin::showDialog(const AppcastItem& release) {
    if (dialog_) {
        // The same offer found again, as by a scheduled check, brings the open dialog forward
        // instead of stacking a second one. A different version or page replaces it.
        if (dialog_->version() == release.displayVersion && dialog_->page() == release.downloadPage()) {
            dialog_->raise();
            dialog_->activateWindow();
            return;
        }
        dialog_->close();  // an older offer gives way to the newer one
    }
    // With the view gone the dialog opens without a parent, as a window of its own.
    QWidget* parent = view_ ? view_->window() : nullptr;
    dialog_ = new UpdateOfferDialog(release.displayVersion, release.downloadPage(), parent);
    dialog_->show();
}

}  // namespace norv
