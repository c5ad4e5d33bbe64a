/*
 * Turns the raw bytes of a result page into a list of hits plus the form fields that fetch the
 * following page. A challenge is looked for first and ends the reading; otherwise the result
 * containers are walked in order, with their links passed through decodeResultLink, and the
 * navigation form is read last.
 */
#include "app/common/services/search_results_page.h"

#include <QUrl>
#include <QUrlQuery>

#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace app {

namespace {

// Runs of spaces and line breaks left by the HTML layout shrink to one space and the ends are
// trimmed.
QString foldedText(const norv::html::Node& element) {
    return element.textContent().simplified();
}

bool isAdLink(const QString& href) {
    return href.contains(QLatin1String("duckduckgo.com/y.js"));
}

}  // namespace

QString SearchResultsPage::decodeResultLink(const QString& href) {
    QString link = href.trimmed();
    if (link.startsWith(QLatin1String("//"))) link.prepend(QLatin1String("https:"));
    const QUrl url(link);
    const QUrlQuery query(url);
    QString target = link;
    // The redirect link carries its target percent-encoded, so a value such as "a%2Fb" has to come
    // back as "a/b" before it is checked as a URL.
    if (query.hasQueryItem(QStringLiteral("uddg")))
        target = query.queryItemValue(QStringLiteral("uddg"), QUrl::FullyDecoded);
    // Strict parsing rejects a malformed target instead of repairing it. The parsed form serves
    // the check alone; the caller gets the text of the target.
    const QUrl parsed(target, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    return target;
}

SearchResultsPage SearchResultsPage::parse(QByteArrayView html) {
    using norv::html::Selector;
    // The selectors are static, so they are parsed on the first call and reused by later ones.
    static const Selector kContainer = Selector::parse(u"div.result");
    static const Selector kTitle = Selector::parse(u"h2.result__title a.result__a, a.result__a");
    static const Selector kSnippet = Selector::parse(u".result__snippet");
    static const Selector kChallenge =
        Selector::parse(u"#challenge-form, .anomaly-modal__title, .anomaly-modal__modal");
    static const Selector kNavForms = Selector::parse(u"div.nav-link form");
    static const Selector kInputs = Selector::parse(u"input");

    SearchResultsPage page;
    const norv::html::Document document = norv::html::Document::parseUtf8(html);
    const norv::html::Node& root = *document.root();
    // Returning here leaves results and nextPage empty, so a blocked page offers nothing to
    // follow.
    if (kChallenge.selectFirst(root)) {
        page.blocked = true;
        return page;
    }
    for (const norv::html::Node* container : kContainer.selectAll(root)) {
        // The limit counts hits already kept, so ads and unusable links do not use it up.
        if (page.results.size() >= kMaxResultsPerPage) break;
        // A result nested in another result is read with its outer one.
        const norv::html::Node* title = kTitle.selectFirst(*container);
        if (!title) continue;
        const QString href = title->attribute(u"href");
        if (isAdLink(href)) continue;
        const QString url = decodeResultLink(href);
        if (url.isEmpty()) continue;
        // The snippet is optional: a hit without one is kept with an empty text, whereas a missing
        // title or link drops the hit.
        const norv::html::Node* snippet = kSnippet.selectFirst(*container);
        page.results.append(WebSearchResult::fromSearchResult(foldedText(*title), url,
                                                              snippet ? foldedText(*snippet) : QString()));
    }
    // Of the navigation forms the last one leads on; the first page holds only "next", later pages
    // "previous" before it.
    const std::vector<norv::html::Node*> forms = kNavForms.selectAll(root);
    if (!forms.empty()) {
        const norv::html::Node& form = *forms.back();
        bool leadsOn = false;
        for (const norv::html::Node* input : kInputs.selectAll(form)) {
            const QString name = input->attribute(u"name");
            const QString value = input->attribute(u"value");
            if (input->attribute(u"type").compare(QLatin1String("submit"), Qt::CaseInsensitive) == 0) {
                // "ext" matches both "Next" and "next". The button decides the direction and is
                // not stored as a field itself.
                if (value.contains(QLatin1String("ext"))) leadsOn = true;
                continue;
            }
            if (!name.isEmpty()) page.nextPage.append({name, value});
        }
        // When the last form leads back, its fields were gathered all the same; dropping them
        // keeps a caller from paging backwards.
        if (!leadsOn) page.nextPage.clear();
    }
    return page;
}

}  // namespace app
