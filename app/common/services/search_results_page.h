#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <utility>

#include "app/common/services/web_search_types.h"

namespace app {

// What one result page of the search engine's no-script HTML endpoint holds. The page comes from the
// network and is read as untrusted: any bytes give a (possibly empty) page, never a failure.
struct SearchResultsPage {
    // In page order; ads and hits without a usable http(s) link are left out.
    QList<WebSearchResult> results;
    // The engine answered a bot challenge instead of results.
    bool blocked = false;
    // The hidden fields of the "next page" form; empty on the last page.
    QList<std::pair<QString, QString>> nextPage;

    static constexpr int kMaxResultsPerPage = 100;

    static SearchResultsPage parse(QByteArrayView html);
    // The target of a result link: the "uddg" parameter of the engine's redirect link, else the link
    // itself; "//" links get "https:". Empty when the target is not an http(s) URL.
    static QString decodeResultLink(const QString& href);
};

}  // namespace app
