/*
 * Tests Selector, removeMatching and the Document parser beneath them. Most selector cases search
 * one fixed page and compare the ids found, joined in order, with an expected string; a second
 * table lists selectors that must throw SelectorError. Test names are built from the selectors
 * themselves by selectorName. The remaining tests cover removal, repair of malformed HTML, the
 * nesting limit, broken bytes and cloning, mostly by serializing a tree or by selecting from it
 * again.
 */
#include "platform/html/selector.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include "platform/html/document.h"
#include "tests/platform/html/html_case.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::html {
namespace {

// Every element worth finding carries an id, so that a case lists what it found by ids.
constexpr char16_t kPage[] =
    uR"(<!doctype html><html><head><title id=t>Page</title>
<meta id=m1 property="og:title" content="Hello"><meta id=m2 name="twitter:title" content="Tw"></head>
<body id=b>
  <nav id=nav class="menu top"><ul id=navlist><li id=li1><a id=a1 href="https://example.com/x">x</a></li>
    <li id=li2><a id=a2 href="/local.html" data-kind="Local">y</a></li></ul></nav>
  <main id=main>
    <article id=art class="post-content entry">
      <h1 id=h1>Title</h1>
      <p id=p1 class="lead">One <b id=bold>two</b></p>
      <div id=inner class="content"><p id=p2>deep</p><div id=d3><p id=p3 lang="en-US">deeper</p></div></div>
    </article>
    <table id=outer><tr id=r1><td id=c1><table id=nested><tr id=r2><td id=c2>n</td></tr></table></td></tr></table>
  </main>
  <div id=content-box class="Content"></div>
</body></html>)";

// Keeps the order of the nodes it is given, so comparing the string checks order, count and
// duplicates along with membership.
QString ids(const std::vector<Node*>& nodes) {
    QStringList out;
    for (const Node* node : nodes) out << node->attribute(u"id");
    return out.join(u' ');
}

struct SelectCase {
    const char16_t* selector;
    const char16_t* expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the selector when a case
// fails, instead of two raw pointers.
void PrintTo(const SelectCase& c, std::ostream* out) {
    *out << QString::fromUtf16(c.selector).toStdString();
}

// A selector spelled out as a test name: its words, and its punctuation as words ("div.content > p" is
// "div_Dot_content_Child_p"), so that every selector of a table gets a name of its own.
std::string selectorName(const char16_t* selector) {
    // GoogleTest accepts only ASCII letters, digits and underscores in these names, so punctuation
    // has to be spelled out. A character that is neither a letter, a digit nor listed here, such
    // as a space, adds nothing itself but ends the current word.
    static const std::map<char16_t, const char*> kWords{
        {u'.', "Dot"},   {u'#', "Hash"}, {u'>', "Child"},   {u',', "Comma"},       {u'[', "Open"},
        {u']', "Close"}, {u'=', "Is"},   {u'^', "Caret"},   {u'$', "Dollar"},      {u'*', "Star"},
        {u'~', "Tilde"}, {u'|', "Bar"},  {u'"', "Quote"},   {u'\'', "Apostrophe"}, {u':', "Colon"},
        {u'+', "Plus"},  {u'!', "Not"},  {u'\\', "Escape"}, {u'-', "Dash"},        {u'/', "Slash"}};
    std::string name;
    bool inWord = false;
    for (const char16_t* c = selector; *c; ++c) {
        const bool letter =
            (*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') || (*c >= u'0' && *c <= u'9');
        const auto word = kWords.find(*c);
        // An underscore goes before the first letter of a word and before a punctuation word,
        // except at the very start. Thus "a," becomes a_Comma and ",a" becomes Comma_a.
        if ((letter && !inWord) || word != kWords.end()) name += name.empty() ? "" : "_";
        if (letter) name += char(*c);
        if (word != kWords.end()) name += word->second;
        // Punctuation and spaces reset this, so the next letter counts as the start of a new word
        // and gets its underscore.
        inWord = letter;
    }
    // A parameterized test name must not be empty, and the rejected table holds both "" and " ",
    // which need different names.
    if (name.empty()) return *selector ? "Blank" : "Empty";
    return name;
}

std::string caseName(const SelectCase& c) {
    return selectorName(c.selector);
}

// A selector the parser must refuse.
struct RejectedSelector {
    const char16_t* selector;
};

void PrintTo(const RejectedSelector& c, std::ostream* out) {
    *out << QString::fromUtf16(c.selector).toStdString();
}

std::string caseName(const RejectedSelector& c) {
    return selectorName(c.selector);
}

class SelectorMatching : public ::testing::TestWithParam<SelectCase> {};

// The expected ids follow the page, not the order of the selector list: "h1, nav a" still yields
// a1 a2 h1. An empty expected string means that nothing matches.
TEST_P(SelectorMatching, FindsTheElementsInDocumentOrder) {
    const Document document = Document::parse(QStringView(kPage));
    const Selector selector = Selector::parse(QStringView(GetParam().selector));
    EXPECT_EQ(ids(selector.selectAll(*document.root())), QString::fromUtf16(GetParam().expected));
}

// An element matching several parts of a list is reported once, as p1 is for "p, .lead". The long
// child chain needs a tbody that the page never writes, so it relies on the parser inserting one.
// The value Local is matched by local only with the i flag, and an empty prefix matches nothing.
// In the last case the escape is hexadecimal 70, the letter p, and the space after it ends the
// escape rather than acting as a descendant combinator.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectorMatching,
    ::testing::Values(
        SelectCase{u"p", u"p1 p2 p3"}, SelectCase{u"P", u"p1 p2 p3"}, SelectCase{u"#inner", u"inner"},
        SelectCase{u".content", u"inner"}, SelectCase{u".menu.top", u"nav"}, SelectCase{u".menu.bottom", u""},
        SelectCase{u"div.content p", u"p2 p3"}, SelectCase{u"div.content > p", u"p2"},
        SelectCase{u"article > div > div > p", u"p3"}, SelectCase{u"main p", u"p1 p2 p3"},
        SelectCase{u"nav a, h1", u"a1 a2 h1"}, SelectCase{u"h1, nav a", u"a1 a2 h1"},
        SelectCase{u"p, .lead", u"p1 p2 p3"}, SelectCase{u"table table", u"nested"},
        SelectCase{u"table", u"outer nested"}, SelectCase{u"td td", u"c2"}, SelectCase{u"[data-kind]", u"a2"},
        SelectCase{u"a[href^=https]", u"a1"}, SelectCase{u"a[href^='/']", u"a2"},
        SelectCase{u"a[href$=\".html\"]", u"a2"}, SelectCase{u"a[href*=example]", u"a1"},
        SelectCase{u"[data-kind=local]", u""}, SelectCase{u"[data-kind=local i]", u"a2"},
        SelectCase{u"[lang|=en]", u"p3"}, SelectCase{u"[class~=entry]", u"art"},
        SelectCase{u"[href^='']", u""}, SelectCase{u"meta[property=\"og:title\"]", u"m1"},
        SelectCase{u"meta[name='twitter:title']", u"m2"}, SelectCase{u"#content-box", u"content-box"},
        SelectCase{u"*#h1", u"h1"}, SelectCase{u"body > main > table > tbody > tr > td > table", u"nested"},
        SelectCase{u"ul   >   li", u"li1 li2"}, SelectCase{u" nav\n li ", u"li1 li2"},
        SelectCase{u"\\70 ", u"p1 p2 p3"}),
    norv::test::CaseName());

class SelectorRejects : public ::testing::TestWithParam<RejectedSelector> {};

TEST_P(SelectorRejects, ThrowsSoCallersCanSkipIt) {
    EXPECT_THROW(Selector::parse(QStringView(GetParam().selector)), SelectorError);
}

// Besides broken syntax, such as an unclosed bracket or quote, a combinator or comma with nothing
// on one side, or a backslash at the end, the list holds valid CSS that this parser does not
// support: pseudo-classes, pseudo-elements and the sibling combinators + and ~. Supporting one of
// those means moving its entry to the matching table.
const RejectedSelector kRejectedSelectors[] = {
    {u""},      {u" "},     {u"a,"},     {u",a"},         {u"a:hover"}, {u"a + b"},
    {u"a ~ b"}, {u"[href"}, {u"[href="}, {u"[href=\"x]"}, {u".1x"},     {u"#"},
    {u"a >"},   {u"> a"},   {u"[a!=b]"}, {u"::before"},   {u"a\\"}};

INSTANTIATE_TEST_SUITE_P(Cases, SelectorRejects, ::testing::ValuesIn(kRejectedSelectors),
                         norv::test::CaseName());

// The markup has no doctype, a condition under which browsers ignore case in class names; here
// class matching stays case-sensitive regardless.
TEST(Selector, ClassesAreCaseSensitiveAndTagsAreNot) {
    const Document document =
        Document::parse(u"<DIV class=Content id=a></DIV><div class=content id=b></div>");
    EXPECT_EQ(ids(Selector::parse(u".content").selectAll(*document.root())), u"b");
    EXPECT_EQ(ids(Selector::parse(u"div").selectAll(*document.root())), u"a b");
}

// The three counted removals are nav, the outer table and p1. The bold element vanishes with p1
// without adding to the count.
TEST(Selector, RemovesMatchesWithWhatTheyHoldAndKeepsTheRest) {
    Document document = Document::parse(QStringView(kPage));
    Node* body = document.body();
    ASSERT_TRUE(body);
    // The nested table goes with the outer one and is not counted on its own.
    EXPECT_EQ(removeMatching(*body, Selector::parse(u"nav, table, .lead")), 3);
    // The body has an id too but is not listed, because selectAll searches below the node it is
    // given and leaves that node out.
    EXPECT_EQ(ids(Selector::parse(u"[id]").selectAll(*body)), u"main art h1 inner p2 d3 p3 content-box");
}

// No time is measured: a quadratic removal would still pass, but the run would become noticeably
// slow. Buttons and paragraphs alternate, so the removals are spread over the whole sibling list
// instead of forming one block.
TEST(Selector, ManySiblingsAreRemovedInLinearTime) {
    QString html = u"<body>"_qs;
    for (int i = 0; i < 50000; ++i) html += u"<button>x</button><p>keep</p>";
    Document document = Document::parse(html);
    EXPECT_EQ(removeMatching(*document.body(), Selector::parse(u"button")), 50000);
    EXPECT_EQ(Selector::parse(u"p").selectAll(*document.body()).size(), 50000u);
}

class MalformedHtml : public ::testing::TestWithParam<norv::test::HtmlCase> {};

// A body must exist even for empty input, which is why the check is fatal before the pointer is
// used.
TEST_P(MalformedHtml, IsRepairedAsBrowsersRepairIt) {
    const Document document = Document::parse(QStringView(GetParam().input));
    ASSERT_TRUE(document.body());
    EXPECT_EQ(document.body()->innerHtml(), QString::fromUtf16(GetParam().expected));
}

// Expected values are the body serialized again, so they show both the repair and the escaping. In
// the misnested case, closing b also closes i, and a second i is opened for the 3. Text placed
// directly in a table moves in front of it, and the missing tbody is added. An unknown entity
// stays as text with its ampersand escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedHtml,
    ::testing::Values(
        norv::test::HtmlCase{"unclosed", u"<p>one<p>two<div>three", u"<p>one</p><p>two</p><div>three</div>"},
        norv::test::HtmlCase{"stray close", u"a</span></div>b", u"ab"},
        norv::test::HtmlCase{"misnested", u"<b>1<i>2</b>3</i>", u"<b>1<i>2</i></b><i>3</i>"},
        norv::test::HtmlCase{"table junk", u"<table>x<tr><td>1</table>",
                             u"x<table><tbody><tr><td>1</td></tr></tbody></table>"},
        norv::test::HtmlCase{"bad entity and attribute", u"<a href='x\"y' b=>&bogus; &amp; &lt;</a>",
                             u"<a href=\"x&quot;y\" b=\"\">&amp;bogus; &amp; &lt;</a>"},
        norv::test::HtmlCase{"text only", u"just text", u"just text"},
        norv::test::HtmlCase{"unterminated comment", u"a<!-- b", u"a<!-- b-->"},
        norv::test::HtmlCase{"no body at all", u"", u""},
        norv::test::HtmlCase{"invalid utf8 survives", u"\xFFFD ok", u"\xFFFD ok"}),
    norv::test::CaseName());

TEST(Document, DeepNestingIsCappedAndKeepsTheText) {
    QString html;
    for (int i = 0; i < 100000; ++i) html += u"<div>";
    html += u"bottom";
    const Document document = Document::parse(html);
    int depth = 0;
    const Node* node = document.root();
    while (node->firstChild()) {
        node = node->firstChild();
        ++depth;
    }
    EXPECT_LE(depth, Document::kMaxDepth + 1);
    EXPECT_EQ(document.body()->textContent(), u"bottom");
    // A match needs two div ancestors, so the two outermost divs drop out. The other two levels go
    // to html and body: with a limit of 10 there would be 8 divs and 6 matches.
    EXPECT_EQ(Selector::parse(u"div div div").selectAll(*document.root()).size(),
              size_t(Document::kMaxDepth - 2 - 2));
}

// Text pieces cut by the depth limit join one text node, in their order, however many there are.
TEST(Document, TextPiecesBelowTheDepthCutJoinOneTextNode) {
    QString html;
    // Twenty more divs than the limit, so what follows is certain to lie below the cut.
    for (int i = 0; i < Document::kMaxDepth + 20; ++i) html += u"<div>";
    QString expected;
    for (int i = 0; i < 50000; ++i) {
        // At this depth the i elements are not kept but their text is, so the pieces should read
        // a0a1a2 and so on in a single node.
        html += QStringLiteral("a<i>%1</i>").arg(i % 10);
        expected += QStringLiteral("a%1").arg(i % 10);
    }
    const Document document = Document::parse(html);
    const Node* node = document.body();
    while (node->firstChild() && node->firstChild()->isElement()) node = node->firstChild();
    // Fatal, because the checks below dereference this child.
    ASSERT_NE(node->firstChild(), nullptr);
    // First and last child being the same node proves that there is just one, so the pieces were
    // merged and not left as siblings.
    EXPECT_EQ(node->firstChild(), node->lastChild());
    EXPECT_EQ(node->firstChild()->data(), expected);
}

TEST(Document, InvalidUtf8AndNulBytesParse) {
    // The length is given explicitly because the data contains a NUL byte, where a length taken
    // from the C string would stop. The byte c3 opens a two-byte UTF-8 sequence that never gets
    // its second byte.
    const QByteArray bytes("<p>a\xff\xfe\0b</p><p>\xc3</p>", 20);
    const Document document = Document::parseUtf8(bytes);
    EXPECT_EQ(Selector::parse(u"p").selectAll(*document.root()).size(), 2u);
}

// The copy is compared while still unchanged, then has its b removed; the last check shows that
// the original keeps its own.
TEST(Node, CopiesAreDeepAndDetached) {
    Document document = Document::parse(u"<div id=a><p>x<b>y</b></p></div>");
    Node* div = Selector::parse(u"#a").selectFirst(*document.root());
    auto copy = div->clone();
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->outerHtml(), div->outerHtml());
    removeMatching(*copy, Selector::parse(u"b"));
    EXPECT_EQ(copy->outerHtml(), u"<div id=\"a\"><p>x</p></div>");
    EXPECT_EQ(div->outerHtml(), u"<div id=\"a\"><p>x<b>y</b></p></div>");
}

}  // namespace
}  // namespace norv::html
