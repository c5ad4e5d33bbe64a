#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

namespace norv {

// What a page, a redirect or an exit hook knows about the location it is built for.
struct RouteState {
    QUrl uri{};
    // Full location text, query included, e.g. "/board/3?tab=2".
    QString location{};
    // The part of the path this route matched, without the query, e.g. "/board/3".
    QString matchedLocation{};
    // The pattern of the route, e.g. "/board/:index"; empty when nothing matched.
    QString path{};
    QMap<QString, QString> pathParameters{};
    QMap<QString, QString> queryParameters{};
    QVariant extra{};
    QString name{};
    // Set only for the error page.
    std::optional<QString> error{};

    bool operator==(const RouteState&) const = default;
};

}  // namespace norv
