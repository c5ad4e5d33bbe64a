// Result pages of the search engine come from the network. Any bytes must give a page whose hits all
// carry an http(s) link, within the per-page cap.
#include <QByteArray>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "app/common/services/search_results_page.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const app::SearchResultsPage page = app::SearchResultsPage::parse(input);
    NORV_FUZZ_CHECK(page.results.size() <= app::SearchResultsPage::kMaxResultsPerPage);
    NORV_FUZZ_CHECK(!page.blocked || page.results.isEmpty());
    for (const app::WebSearchResult& result : page.results) {
        const QString scheme = QUrl(result.url).scheme().toLower();
        NORV_FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    }
    const QString link = app::SearchResultsPage::decodeResultLink(QString::fromUtf8(input));
    if (!link.isEmpty())
        NORV_FUZZ_CHECK(QUrl(link).scheme().startsWith(QLatin1String("http"), Qt::CaseInsensitive));
    return 0;
}
