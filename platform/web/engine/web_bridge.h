#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include "platform/web/web_view.h"

class QWebEnginePage;

namespace norv::web {

// The object published on the page's web channel. The page calls `call`; the answer comes back through
// `answered`. Calls are served only while the page shows a bundled page: a page of any other origin
// that reaches the channel is refused.
class WebBridge : public QObject {
    Q_OBJECT
public:
    explicit WebBridge(QWebEnginePage* page);

    void addHandler(const QString& name, WebHandler handler);

    Q_INVOKABLE void call(int callId, const QString& name, const QJsonArray& arguments);

    // The script that offers `window.norv.callHandler(name, ...arguments)` to the page; it answers a promise.
    static QString pageScript();

signals:
    // `json` is the answer (or the error text) as a one-element JSON array: a value of any JSON type
    // crosses the channel as text unchanged.
    void answered(int callId, bool ok, const QString& json);

private:
    void answer(int callId, bool ok, const QJsonValue& value);
    QCoro::Task<void> serve(int callId, QString name, QJsonArray arguments);

    QWebEnginePage* page_;
    QHash<QString, WebHandler> handlers_;
};

}  // namespace norv::web
