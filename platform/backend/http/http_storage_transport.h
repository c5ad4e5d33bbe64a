#pragma once

#include <QUrl>
#include <functional>

#include "platform/backend/http/hosted_endpoint.h"
#include "platform/backend/storage_error.h"
#include "platform/backend/storage_transport.h"

namespace norv::backend {

// The hosted storage service at <project URL>/storage/v1. Calls carry the project key as `apikey` and the
// signed-in user's token (asked of `accessToken` at every call; the project key when it gives none) as
// bearer. Keys travel with each path segment percent-encoded. Error answers become the StorageError of the
// body's semantic status; a call that gets no answer throws StorageError with statusCode "0".
class HttpStorageTransport : public StorageTransport {
public:
    HttpStorageTransport(QUrl base, QString anonKey, std::function<QString()> accessToken);

    // POST /object/<bucket>/<path> with the bytes as the body; x-upsert says whether to replace.
    QCoro::Task<QJsonObject> upload(QString bucket, QString path, QByteArray bytes,
                                    UploadHeaders headers) override;
    // GET /object/authenticated/<bucket>/<path>: the bucket rules see the signed-in user.
    QCoro::Task<QByteArray> download(QString bucket, QString path) override;
    QCoro::Task<QJsonArray> list(QString bucket, QString prefix, SearchOptions options) override;
    // DELETE /object/<bucket> with {"prefixes": paths}.
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths) override;
    // <project URL>/storage/v1/object/public/<bucket>/<path>; needs no request.
    QString publicUrl(const QString& bucket, const QString& path) override;

    // The StorageError an error answer stands for.
    static StorageError errorOf(const HostedReply& reply);

private:
    QCoro::Task<HostedReply> call(QByteArray method, QString path, HostedHeaders extra, QByteArray body);

    HostedEndpoint endpoint_;
    std::function<QString()> accessToken_;
};

}  // namespace norv::backend
