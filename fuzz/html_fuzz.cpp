// Pages come from anywhere on the web. The first line is a selector, the rest a page: the page is parsed,
// queried, cleaned, read as text, its nested tables flattened and written as Markdown. Every element found
// must match, and once the matches are removed nothing may match any more.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/html/document.h"
#include "platform/html/html_to_markdown.h"
#include "platform/html/selector.h"
#include "platform/html/text_extraction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::html;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString selectorText = QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline));
    Document document = Document::parseUtf8(newline < 0 ? input : input.mid(newline + 1));
    Node& root = *document.root();
    try {
        const Selector selector = Selector::parse(selectorText);
        for (const Node* node : selector.selectAll(root)) NORV_FUZZ_CHECK(selector.matches(*node));
        auto copy = root.clone();
        removeMatching(*copy, selector);
        NORV_FUZZ_CHECK(selector.selectAll(*copy).empty());
    } catch (const SelectorError&) {
    }
    (void)elementText(root);
    flattenNestedTables(root);
    const QString markdown = HtmlToMarkdown().convert(root);
    NORV_FUZZ_CHECK(markdown == markdown.trimmed());
    (void)HtmlToMarkdown().convert(root.outerHtml());
    return 0;
}
