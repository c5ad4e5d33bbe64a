#pragma once

#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;

namespace app {

// Fetches the picture at `url` and hands it to `done` on the event loop (none when it cannot be fetched or
// decoded). Nothing is called once `context` is gone.
void fetchPicture(QNetworkAccessManager* network, QObject* context, const QString& url,
                  std::function<void(std::optional<QPixmap>)> done);

}  // namespace app
