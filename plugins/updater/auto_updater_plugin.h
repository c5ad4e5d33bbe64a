#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/async/timer.h"
#include "platform/net/cancellation.h"
#include "platform/net/http_client.h"
#include "plugins/method_call_plugin.h"
#include "plugins/updater/appcast.h"

class QWidget;

namespace norv {

class PluginRegistrar;
class UpdateOfferDialog;

// Checks an update feed for a release newer than the running program and offers its download page.
// Methods: setFeedURL {url} (http or https), setScheduledCheckInterval {seconds} (a background check
// every so many seconds from then on), checkForUpdates {inBackground}. A check answers at once and runs
// on: the feed is fetched without blocking, and the outcome is an offer, a console line that the program
// is up to date, or a console line naming why the feed could not be read. One check runs at a time; a
// check asked for meanwhile joins the running one.
class AutoUpdaterPlugin : public MethodCallPlugin {
    Q_OBJECT
public:
    enum class CheckOutcome { UpdateOffered, UpToDate, Failed };
    Q_ENUM(CheckOutcome)

    // Shows the offer of `release` to the user.
    using Presenter = std::function<void(const AppcastItem& release)>;

    static constexpr std::chrono::seconds kFetchTimeout{30};

    static void registerWith(PluginRegistrar* registrar);

    // Offers appear over `view`'s window (or on their own when there is none).
    AutoUpdaterPlugin(BinaryMessenger* messenger, QWidget* view, QObject* parent = nullptr);
    ~AutoUpdaterPlugin() override;

    // Replaces the dialog with another way of offering (tests); an empty presenter restores the dialog.
    void setPresenter(Presenter presenter);
    // The version compared with the feed; by default QCoreApplication::applicationVersion().
    void setInstalledVersion(QString version);

    const QUrl& feedUrl() const { return feedUrl_; }
    int scheduledCheckInterval() const { return intervalSeconds_; }
    bool isChecking() const { return checking_; }

Q_SIGNALS:
    void checkFinished(norv::AutoUpdaterPlugin::CheckOutcome outcome);

private:
    void handle(const MethodCall& call, MethodResult result) override;

    void startCheck(bool inBackground);
    QCoro::Task<void> runCheck(bool inBackground);
    void finishCheck(const HttpResponse& response, bool inBackground);
    void fail(const QString& cause);
    void showDialog(const AppcastItem& release);
    QString installedVersion() const;

    QPointer<QWidget> view_;
    std::shared_ptr<HttpClient> http_;  // a feed's answer: short, within kFetchTimeout
    QUrl feedUrl_;
    int intervalSeconds_ = 0;
    Timer schedule_;
    Presenter presenter_;
    QString installedVersion_;
    bool checking_ = false;
    Cancellation cancellation_;  // ends a fetch still running when the plug-in goes
    QPointer<UpdateOfferDialog> dialog_;
};

}  // namespace norv
