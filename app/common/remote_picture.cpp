#include "app/common/remote_picture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace app {

void fetchPicture(QNetworkAccessManager* network, QObject* context, const QString& url,
                  std::function<void(std::optional<QPixmap>)> done) {
    QNetworkReply* reply = network->get(QNetworkRequest(QUrl(url)));
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
        reply->deleteLater();
        QPixmap picture;
        if (reply->error() == QNetworkReply::NoError && picture.loadFromData(reply->readAll()))
            done(picture);
        else
            done(std::nullopt);
    });
}

}  // namespace app
