// The page-extraction steps of WebSearchService: plain HTML processing with fixed selectors and scores;
// no script of the page runs. Everything here runs on a worker thread.
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/common/services/web_search_service.h"
#include "platform/html/document.h"
#include "platform/html/html_to_markdown.h"
#include "platform/html/node.h"
#include "platform/html/selector.h"
#include "platform/html/text_extraction.h"

namespace app {

namespace {

using norv::html::Document;
using norv::html::Node;
using norv::html::Selector;

// Kept as text, not as parsed selectors, so that removeUnwantedElements can parse each one inside
// its own try block and skip only the one that fails. The class entries match whole class names:
// .ad takes the class "ad" but leaves "address" alone.
const QStringList& unwantedSelectors() {
    static const QStringList selectors = {
        u"script"_qs,      u"style"_qs,    u"noscript"_qs,    u"iframe"_qs,         u"embed"_qs,
        u"object"_qs,      u"nav"_qs,      u"header"_qs,      u"footer"_qs,         u"aside"_qs,
        u"form"_qs,        u"button"_qs,   u".nav"_qs,        u".header"_qs,        u".footer"_qs,
        u".sidebar"_qs,    u".menu"_qs,    u".navigation"_qs, u".advertisement"_qs, u".ads"_qs,
        u".ad"_qs,         u".banner"_qs,  u".popup"_qs,      u".modal"_qs,         u".social"_qs,
        u".share"_qs,      u".comment"_qs, u".comments"_qs,   u".rating"_qs,        u".breadcrumb"_qs,
        u".pagination"_qs, u".tag"_qs,     u".tags"_qs,       u".category"_qs,      u".author"_qs,
        u".date"_qs,       u".meta"_qs,    u".metadata"_qs,   u".widget"_qs};
    return selectors;
}

// Parsed on the first call and then shared by later pages; C++ runs the initialiser of a local
// static once even when several worker threads arrive together. The order settles ties, since both
// users replace their best element only on a strictly higher score.
const std::vector<Selector>& contentSelectors() {
    static const std::vector<Selector> selectors = [] {
        std::vector<Selector> parsed;
        for (const char16_t* text :
             {u"article", u"main", u".content", u".main-content", u".post-content", u".entry-content",
              u".article-content", u".blog-content", u".page-content", u"#content", u"#main-content",
              u"#post-content", u".post-body", u".article-body"})
            parsed.push_back(Selector::parse(QStringView(text)));
        return parsed;
    }();
    return selectors;
}

// Characters of element text computed per page at most: nested elements each read their whole subtree,
// and a hostile page nests deep. Past the budget the remaining candidates are not read.
constexpr qsizetype kTextBudget = 64 * 1024 * 1024;

// Counts a text after it has been read, so the element that crosses the limit is read but not
// used. The functions that look for content each start a budget of their own.
class TextBudget {
public:
    // Spending exactly what is left still succeeds: with 10 characters left, spend(10) returns
    // true, then spend(1) returns false and the budget counts as exhausted from there on.
    bool spend(qsizetype characters) {
        left_ -= characters;
        return left_ >= 0;
    }
    bool exhausted() const { return left_ < 0; }

private:
    qsizetype left_ = kTextBudget;
};

// A substring test that ignores case, so "Blog-Post" matches through "post" and "domain" through
// "main".
bool containsContentWord(const QString& value) {
    const QString lower = value.toLower();
    for (const char* word : {"content", "article", "post", "main"})
        if (lower.contains(QLatin1String(word))) return true;
    return false;
}

}  // namespace

// Changes the tree itself. extractFromHtml calls it before anything is read, so the later steps do
// not meet these elements, nor what they contain, such as an h1 inside a header.
void WebSearchService::removeUnwantedElements(Node& root) {
    for (const QString& text : unwantedSelectors()) {
        try {
            norv::html::removeMatching(root, Selector::parse(text));
        } catch (const std::exception&) {
            // A selector that cannot be used is skipped.
        }
    }
}

QString WebSearchService::cleanText(const QString& text) {
    QString cleaned = text;
    cleaned.replace(QLatin1String("  "), QLatin1String(" "));
    for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(u'\t')}) cleaned.replace(c, QChar(u' '));
    return cleaned.trimmed();
}

// Takes the first candidate longer than three characters, so a missing tag, an empty attribute or
// a title such as "FAQ" gives way to the next one. The candidates run one by one inside the try
// block, so a failure costs only its own candidate.
QString WebSearchService::extractTitle(const Node& root) {
    const auto meta = [&](const char16_t* selector) -> QString {
        const Node* element = Selector::parse(QStringView(selector)).selectFirst(root);
        return element ? element->attribute(u"content") : QString();
    };
    const auto text = [&](const char16_t* selector) -> QString {
        const Node* element = Selector::parse(QStringView(selector)).selectFirst(root);
        return element ? element->textContent().trimmed() : QString();
    };
    const std::function<QString()> candidates[] = {
        [&] { return meta(u"meta[property=\"og:title\"]"); },
        [&] { return meta(u"meta[name=\"twitter:title\"]"); },
        [&] { return text(u"h1"); },
        [&] { return text(u"title"); },
    };
    for (const auto& candidate : candidates) {
        try {
            const QString value = candidate();
            if (value.length() > 3) return cleanText(value);
        } catch (const std::exception&) {
            // The next candidate is tried.
        }
    }
    return QStringLiteral("제목 없음");
}

QString WebSearchService::extractTextFromElement(const Node& element) {
    return norv::html::elementText(element);
}

// Rewards length, full stops and non-blank lines, and adds 50 each for a matching class and id. A
// text of 1250 characters with 10 full stops on 5 non-blank lines scores 13 (12.5 rounded up) + 11
// + 10 = 34; the class "post-content" lifts that to 84, its two matching words counting once.
int WebSearchService::calculateContentScore(const QString& text, const Node& element) {
    int score = int(std::lround(double(text.length()) / 100.0));
    score += int(text.count(QLatin1Char('.'))) + 1;
    for (const QStringView line : QStringView(text).split(u'\n'))
        if (!line.trimmed().isEmpty()) score += 2;
    if (containsContentWord(element.attribute(u"class"))) score += 50;
    if (containsContentWord(element.attribute(u"id"))) score += 50;
    return score;
}

// Joins the five longest distinct texts of more than 50 characters with blank lines between them,
// so the result is ordered by length and not by place in the page. Without such a text it is
// empty.
QString WebSearchService::fallbackContentExtraction(const Node& root) {
    TextBudget budget;
    QStringList texts;
    QSet<QString> seen;
    for (const char16_t* selector : {u"p", u"div", u".text", u".description", u".summary"}) {
        for (const Node* element : Selector::parse(QStringView(selector)).selectAll(root)) {
            const QString text = element->textContent().trimmed();
            // Leaves only the inner loop; the exhausted() test below it ends the outer one.
            if (!budget.spend(text.length())) break;
            if (text.length() <= 50 || seen.contains(text)) continue;
            // A div that wraps a single paragraph yields the same text as the paragraph; the set
            // keeps such a text once.
            seen.insert(text);
            texts.append(text);
        }
        if (budget.exhausted()) break;
    }
    // Being stable, the sort leaves texts of equal length in the order they were found.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const QString& a, const QString& b) { return a.length() > b.length(); });
    return texts.mid(0, 5).join(QStringLiteral("\n\n"));
}

QString WebSearchService::cleanAndFormatText(const QString& text) {
    static const QRegularExpression kManyLineFeeds(QStringLiteral("\n{3,}"));
    static const QRegularExpression kSpaceRuns(QStringLiteral(" {2,}"));
    QString cleaned = text;
    cleaned.replace(kManyLineFeeds, QStringLiteral("\n\n"));
    cleaned.replace(kSpaceRuns, QStringLiteral(" "));
    cleaned.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return cleaned.trimmed();
}

QString WebSearchService::extractMainContent(const Document& document) {
    const Node& root = *document.root();
    TextBudget budget;
    QString best;
    int bestScore = 0;
    for (const Selector& selector : contentSelectors()) {
        for (const Node* element : selector.selectAll(root)) {
            const QString text = extractTextFromElement(*element);
            if (!budget.spend(text.length())) break;
            const int score = calculateContentScore(text, *element);
            // The length test keeps a short element from winning on the bonus for its class or id
            // alone.
            if (text.length() > 100 && score > bestScore) {
                best = text;
                bestScore = score;
            }
        }
        if (budget.exhausted()) break;
    }
    // An empty best, when no selector matched, takes this path as well.
    if (best.length() < 200) best = fallbackContentExtraction(root);
    return cleanAndFormatText(best);
}

// Chooses much as extractMainContent does but scores the raw textContent, so the two may settle on
// different elements. The result points into the document and is valid only while that node stays
// in it.
const Node* WebSearchService::extractContentElement(const Document& document) {
    TextBudget budget;
    const Node* best = nullptr;
    int bestScore = 0;
    for (const Selector& selector : contentSelectors()) {
        for (const Node* element : selector.selectAll(*document.root())) {
            const QString text = element->textContent();
            if (!budget.spend(text.length())) break;
            if (text.length() <= 100) continue;
            const int score = calculateContentScore(text, *element);
            if (!best || score > bestScore) {
                best = element;
                bestScore = score;
            }
        }
        if (budget.exhausted()) break;
    }
    // Without a candidate the whole body is used; it may be null, which extractMarkdown checks.
    return best ? best : document.body();
}

// Works on a clone because flattening rewrites the tree, while the element is const and belongs to
// the document. The caller owns the copy.
std::unique_ptr<Node> WebSearchService::preprocessNestedTables(const Node& element) {
    std::unique_ptr<Node> copy = element.clone();
    norv::html::flattenNestedTables(*copy);
    return copy;
}

QString WebSearchService::flattenNestedTable(const Node& table) {
    return norv::html::flattenTable(table);
}

QString WebSearchService::cleanMarkdown(const QString& markdown) {
    static const QRegularExpression kManyLineFeeds(QStringLiteral("\n{3,}"));
    static const QRegularExpression kBlankRuns(QStringLiteral("[ \t]{2,}"));
    // Matches a line with nothing but heading marks, one asterisk or one dash. The multiline
    // option lets ^ and $ match at line ends; without it only a text consisting of a lone marker
    // would match.
    static const QRegularExpression kBareMarkers(QStringLiteral("^(#+|\\*|-)\\s*$"),
                                                 QRegularExpression::MultilineOption);
    QString cleaned = markdown;
    cleaned.replace(kManyLineFeeds, QStringLiteral("\n\n"));
    cleaned.replace(kBlankRuns, QStringLiteral(" "));
    cleaned.remove(QLatin1Char('\t'));
    cleaned.remove(kBareMarkers);
    return cleaned.trimmed();
}

QString WebSearchService::extractMarkdown(const Document& document) {
    try {
        const Node* element = extractContentElement(document);
        if (!element) return QString();
        const std::unique_ptr<Node> flattened = preprocessNestedTables(*element);
        const QString markdown = norv::html::HtmlToMarkdown().convert(*flattened);
        return cleanMarkdown(markdown);
    } catch (const std::exception&) {
        return QStringLiteral("마크다운 변환 실패");
    }
}

// The pruning must come first, as title, text and Markdown are all read from the same tree. Throws
// when the page yields too little text, so a returned page has at least 50 characters of content.
WebPageContent WebSearchService::extractFromHtml(const QString& url, QByteArrayView html) {
    Document document = Document::parseUtf8(html);
    removeUnwantedElements(*document.root());
    WebPageContent page;
    page.url = url;
    page.title = extractTitle(*document.root());
    page.content = extractMainContent(document);
    if (page.content.length() < 50) {
        // Tells two failures apart: a body that is missing or blank after the pruning is reported
        // as loaded by frames or scripts, one with some text as too short.
        const Node* body = document.body();
        if (!body || body->textContent().trimmed().isEmpty())
            throw std::runtime_error(
                "이 페이지는 iframe 또는 JavaScript를 사용하여 콘텐츠를 로드합니다. 직접 접근할 수 "
                "없습니다.");
        throw std::runtime_error("페이지에서 충분한 콘텐츠를 찾을 수 없습니다.");
    }
    page.markdown = extractMarkdown(document);
    // Also covers a page without a content element, for which extractMarkdown returns an empty
    // string.
    if (page.markdown.trimmed().length() < 10) page.markdown = page.content;
    return page;
}

}  // namespace app
