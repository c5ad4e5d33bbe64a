/*
 * Runs HTML through HtmlToMarkdown and compares the complete Markdown string, so blank lines and
 * marker spacing count as much as the words. A table covers the default options; separate tests
 * cover changed options, converting a node of a parsed Document, and converting from several
 * threads. The node test finds its element with Selector and serializes it before and after, to
 * show that conversion leaves the tree alone. The thread test uses a result computed on one thread
 * as its reference.
 */
#include "platform/html/html_to_markdown.h"

#include <gtest/gtest.h>

#include <QString>
#include <thread>
#include <vector>

#include "platform/html/document.h"
#include "platform/html/selector.h"
#include "tests/platform/html/html_case.h"
#include "tests/support/qt_printers.h"

namespace norv::html {
namespace {

class HtmlToMarkdownCases : public ::testing::TestWithParam<norv::test::HtmlCase> {};

TEST_P(HtmlToMarkdownCases, WritesMarkdown) {
    EXPECT_EQ(HtmlToMarkdown().convert(QString::fromUtf16(GetParam().input)),
              QString::fromUtf16(GetParam().expected));
}

// Delimiters grow with their content: a block holding three backticks is fenced with four, and
// inline code holding one is wrapped in two. The nested list is indented four columns, the width
// of the parent's marker and its spaces. An empty href leaves plain link text, while a link with
// blank text, an empty bold element and a data: image leave nothing. In the table, the pipe in B|C
// is escaped, the line break becomes a space, and the row holding just 3 is padded to two cells.
INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlToMarkdownCases,
    ::testing::Values(
        norv::test::HtmlCase{"atx headings", u"<h1>Top</h1><h3> Sub\n title </h3><p>text</p>",
                             u"# Top\n\n### Sub title\n\ntext"},
        norv::test::HtmlCase{"whitespace folds", u"<p>  a \n\n b   <b> c </b> d</p>", u"a b **c** d"},
        norv::test::HtmlCase{"emphasis", u"<p><em>e</em> <i>i</i> <strong>s</strong><b></b></p>",
                             u"*e* *i* **s**"},
        norv::test::HtmlCase{"bullets", u"<ul><li>one</li><li>two <b>b</b></li></ul>",
                             u"*   one\n*   two **b**"},
        norv::test::HtmlCase{"ordered start", u"<ol start=3><li>c</li><li>d</li></ol>", u"3.  c\n4.  d"},
        norv::test::HtmlCase{"nested list", u"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>",
                             u"*   a\n    *   b\n*   c"},
        norv::test::HtmlCase{"fenced code",
                             u"<pre><code class=\"language-python\">def f():\n    return 1\n</code></pre>",
                             u"```python\ndef f():\n    return 1\n```"},
        norv::test::HtmlCase{"fence longer than content", u"<pre>a\n```\nb</pre>", u"````\na\n```\nb\n````"},
        norv::test::HtmlCase{"inline code", u"<p>use <code>a`b</code> and <code>x</code></p>",
                             u"use ``a`b`` and `x`"},
        norv::test::HtmlCase{"inlined links",
                             u"<p><a href=\"https://e.com/a b\" title=\"T\">site</a> <a href=\"\">bare</a> "
                             u"<a href=\"/x\"> </a></p>",
                             u"[site](https://e.com/a%20b \"T\") bare"},
        norv::test::HtmlCase{
            "images", u"<p><img src=\"i.png\" alt=\"pic\"><img src=\"data:image/png;base64,AAAA\"></p>",
            u"![pic](i.png)"},
        norv::test::HtmlCase{"quote", u"<blockquote><p>a</p><p>b</p></blockquote>", u"> a\n>\n> b"},
        norv::test::HtmlCase{"line break", u"<p>a<br>b</p>", u"a  \nb"},
        norv::test::HtmlCase{"rule", u"<p>a</p><hr><p>b</p>", u"a\n\n* * *\n\nb"},
        norv::test::HtmlCase{"escapes", u"<p># not *heading* [x] 1_2</p><p>1. no</p><p>- no</p>",
                             u"\\# not \\*heading\\* \\[x\\] 1\\_2\n\n1\\. no\n\n\\- no"},
        norv::test::HtmlCase{"ignored",
                             u"<div>a<script>x()</script><style>p{}</style><noscript>n</noscript>"
                             u"<iframe>f</iframe>b</div>",
                             u"ab"},
        norv::test::HtmlCase{
            "table",
            u"<table><thead><tr><th>A</th><th>B|C</th></tr></thead>"
            u"<tbody><tr><td>1</td><td>two<br>lines</td></tr><tr><td>3</td></tr></tbody></table>",
            u"| A | B\\|C |\n| --- | --- |\n| 1 | two lines |\n| 3 |  |"},
        norv::test::HtmlCase{"divs are blocks", u"<div>a</div><div><div>b</div> c</div><span>d</span>",
                             u"a\n\nb\n\nc\n\nd"},
        norv::test::HtmlCase{"flattened table text", u"<div class=\"flattened-table\">**H**\n---\nv</div>",
                             u"\\*\\*H\\*\\* --- v"},
        norv::test::HtmlCase{"empty", u"", u""}),
    norv::test::CaseName());

// Setext has underlines for levels one and two alone, so the h3 still comes out with ### in front.
// The one-letter headings get underlines of one character.
TEST(HtmlToMarkdown, OptionsChangeTheMarkers) {
    HtmlToMarkdown::Options options;
    options.headingStyle = HtmlToMarkdown::HeadingStyle::Setext;
    options.bulletListMarker = u"-"_qs;
    options.codeBlockStyle = HtmlToMarkdown::CodeBlockStyle::Indented;
    options.emDelimiter = u"_"_qs;
    options.strongDelimiter = u"__"_qs;
    EXPECT_EQ(
        HtmlToMarkdown(options).convert(u"<h1>T</h1><h2>S</h2><h3>x</h3><ul><li><em>e</em> <b>s</b></li></ul>"
                                        u"<pre>code\nmore</pre>"_qs),
        u"T\n=\n\nS\n-\n\n### x\n\n-   _e_ __s__\n\n    code\n    more");
}

TEST(HtmlToMarkdown, ConvertsAnElementWithoutChangingIt) {
    const Document document = Document::parse(u"<article id=a> <p> x  y </p><script>s</script></article>");
    const Node* article = Selector::parse(u"#a").selectFirst(*document.root());
    // The script and the doubled spaces are missing from the Markdown, so a converter that
    // stripped them from the tree itself would change this snapshot.
    const QString before = article->outerHtml();
    EXPECT_EQ(HtmlToMarkdown().convert(*article), u"x y");
    EXPECT_EQ(article->outerHtml(), before);
}

// Pages are extracted on worker threads, several at a time.
TEST(HtmlToMarkdown, ConvertsOnSeveralThreadsAtOnce) {
    // The headings and paragraphs start with characters that need escaping, so the workers go
    // through the escaping code as well as headings, links and lists.
    QString page = u"<article>"_qs;
    for (int i = 0; i < 50; ++i)
        page += u"<h2># %1</h2><p>- text *%1* <a href=\"/%1\">x</a></p><ul><li>1. a</li></ul>"_qs.arg(i);
    // Computed before any worker starts, so the reference cannot be affected by concurrent
    // conversions.
    const QString expected = HtmlToMarkdown().convert(page);
    // Sized up front because the threads hold references to the elements; growing the vector later
    // could leave those references dangling.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (QString& result : results)
        threads.emplace_back([&page, &result] {
            for (int run = 0; run < 20; ++run) result = HtmlToMarkdown().convert(page);
        });
    // Joining comes before the results are read, as the workers may still be writing them. It is
    // also required because destroying a joinable std::thread terminates the program.
    for (std::thread& thread : threads) thread.join();
    for (const QString& result : results) EXPECT_EQ(result, expected);
    // Equal results could still be equally wrong or empty, so the start of the reference is
    // checked against literal text.
    EXPECT_TRUE(expected.startsWith(u"## \\# 0\n\n\\- text \\*0\\* [x](/0)"));
}

}  // namespace
}  // namespace norv::html
