#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace norv {

// An HTTP proxy with optional credentials. The credentials are never part of what display() gives, so a
// proxy can be logged.
struct HttpProxy {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;

    // "http://user:password@host:port" (or without credentials); nothing when it names no host and port.
    static std::optional<HttpProxy> fromUrl(const QUrl& url);
    // "http://host:port".
    QString display() const;
};

}  // namespace norv
