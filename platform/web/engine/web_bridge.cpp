#include "platform/web/engine/web_bridge.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEnginePage>
#include <exception>

#include "platform/state/errors.h"
#include "platform/web/app_scheme.h"

namespace norv::web {

WebBridge::WebBridge(QWebEnginePage* page) : QObject(page), page_(page) {}

void WebBridge::addHandler(const QString& name, WebHandler handler) {
    handlers_.insert(name, std::move(handler));
}

void WebBridge::call(int callId, const QString& name, const QJsonArray& arguments) {
    // The channel belongs to the page, not to a document: after a navigation to another origin the
    // same channel would serve that document, so the origin is checked on every call.
    if (!isAppOrigin(page_->url())) {
        qInfo().noquote() << QStringLiteral("Refused web handler call \"%1\" from %2")
                                 .arg(name, page_->url().toDisplayString());
        answer(callId, false, QStringLiteral("refused"));
        return;
    }
    serve(callId, name, arguments);
}

QCoro::Task<void> WebBridge::serve(int callId, QString name, QJsonArray arguments) {
    const auto handler = handlers_.constFind(name);
    if (handler == handlers_.constEnd()) {
        answer(callId, false, QStringLiteral("no handler named ") + name);
        co_return;
    }
    QPointer<WebBridge> self(this);
    // The handler is copied: it may replace itself while it runs.
    const WebHandler run = *handler;
    try {
        auto running = run(std::move(arguments));
        const QJsonValue value = co_await running;
        if (self) self->answer(callId, true, value);
    } catch (const std::exception& error) {
        if (self) self->answer(callId, false, norv::describeError(error));
    } catch (...) {
        // Nothing may escape: nobody awaits this call, and the page waits for its answer.
        if (self) self->answer(callId, false, QStringLiteral("handler failed"));
    }
}

void WebBridge::answer(int callId, bool ok, const QJsonValue& value) {
    emit answered(callId, ok,
                  QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
}

QString WebBridge::pageScript() {
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    // Calls made before the channel is up wait for it, so a page may call at once.
    return QString::fromUtf8(channelScript.readAll()) + QStringLiteral(R"JS(
(function () {
  if (window.norv || !window.qt || !window.qt.webChannelTransport) return;
  var pending = {};
  var nextId = 1;
  var ready = new Promise(function (resolve) {
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.norvBridge;
      bridge.answered.connect(function (callId, ok, json) {
        var waiting = pending[callId];
        if (!waiting) return;
        delete pending[callId];
        var value = JSON.parse(json)[0];
        if (ok) waiting.resolve(value); else waiting.reject(new Error(value));
      });
      resolve(bridge);
    });
  });
  window.norv = {
    callHandler: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      return ready.then(function (bridge) {
        return new Promise(function (resolve, reject) {
          var callId = nextId++;
          pending[callId] = { resolve: resolve, reject: reject };
          bridge.call(callId, name, args);
        });
      });
    }
  };
})();
)JS");
}

}  // namespace norv::web
