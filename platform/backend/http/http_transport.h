#pragma once

#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/http/rest_request.h"
#include "platform/backend/transport.h"

namespace norv {
class HttpClient;
}

namespace norv::backend {

struct RestReply;

// Tables and procedures of a hosted backend through its REST query interface (<base>/rest/v1).
// Every request carries the project key as `apikey` and, as bearer token, the signed-in user's access
// token (the project key when nobody is signed in). Error answers are thrown as the BackendError the
// embedded transport raises for the same failure. Use from the thread that created it.
class HttpTransport : public Transport {
public:
    // The current access token; empty when nobody is signed in.
    using AccessToken = std::function<QString()>;
    // Without a filter for every write of the table.
    using Subscriber = std::function<std::unique_ptr<ChangeSubscription>(
        const QString& table, const std::optional<RowFilter>& filter, std::function<void()> onChange)>;

    // `subscriber` carries subscribe() (the realtime connection); without one subscribe() throws.
    HttpTransport(QUrl base, QString anonKey, AccessToken accessToken = {}, Subscriber subscriber = {});
    ~HttpTransport() override;

    QCoro::Task<Response> execute(Query query) override;
    QCoro::Task<Response> rpc(RpcCall call) override;
    std::unique_ptr<ChangeSubscription> subscribe(const QString& table,
                                                  std::function<void()> onChange) override;
    std::unique_ptr<ChangeSubscription> subscribeWhere(const QString& table, const RowFilter& filter,
                                                       std::function<void()> onChange) override;

    void setUserId(const QString& userId) override;
    QString userId() const override;

    void setAccessToken(AccessToken accessToken);
    void setSubscriber(Subscriber subscriber);

    // A request with no byte moving either way for this long fails with status 0; one that keeps moving (a
    // large insert on a slow uplink) takes as long as it needs.
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};  // HostedEndpoint::kIdleTimeout

    // "<base>/rest/v1".
    QUrl restUrl() const;

private:
    QCoro::Task<RestReply> send(RestRequest request);

    QUrl base_;
    QString anonKey_;
    AccessToken accessToken_;
    Subscriber subscriber_;
    QString userId_;
    // Shared with the requests in flight, so that one ending after this transport still finds it.
    std::shared_ptr<HttpClient> client_;  // shared with requests in flight
};

}  // namespace norv::backend
