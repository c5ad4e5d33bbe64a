/*
 * Checks the plain text drawn from parsed elements: elementText for line breaks and trimming,
 * flattenTable for one table as lines of text, and flattenNestedTables for replacing inner tables
 * within a tree. Inputs are parsed into a Document and the element under test is picked by id
 * through Selector. The first two functions are judged by the string they return, the last by its
 * count and the changed tree, which is a clone so that the source can be checked afterwards.
 */
#include "platform/html/text_extraction.h"

#include <gtest/gtest.h>

#include <QString>

#include "platform/html/document.h"
#include "platform/html/selector.h"
#include "tests/platform/html/html_case.h"
#include "tests/support/qt_printers.h"

namespace norv::html {
namespace {

class ElementText : public ::testing::TestWithParam<norv::test::HtmlCase> {};

TEST_P(ElementText, FollowsTheLineRules) {
    const Document document = Document::parse(QStringView(GetParam().input));
    const Node* root = Selector::parse(u"#root").selectFirst(*document.root());
    ASSERT_TRUE(root);
    EXPECT_EQ(elementText(*root), QString::fromUtf16(GetParam().expected));
}

// Text pieces are trimmed one by one and joined without a space, hence Aboldword. Blocks such as p
// and h2 end their line, while br and li start a new one, so a list has no line feed at its end. A
// line feed is not written at the very start or straight after another: the p inside nested divs
// ends with one, not several.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementText,
    ::testing::Values(
        norv::test::HtmlCase{"inline runs together", u"<span id=root>A <b>bold</b> word</span>",
                             u"Aboldword"},
        norv::test::HtmlCase{"paragraphs", u"<div id=root><p> one </p><p>two</p></div>", u"one\ntwo\n"},
        norv::test::HtmlCase{"no leading line feed", u"<p id=root>x</p>", u"x\n"},
        norv::test::HtmlCase{"br and li only before", u"<ul id=root><li>a</li><li>b<br>c</li></ul>",
                             u"a\nb\nc"},
        norv::test::HtmlCase{"headings", u"<section id=root><h2>H</h2>text<h6>s</h6></section>",
                             u"H\ntext\ns\n"},
        norv::test::HtmlCase{"no double line feeds",
                             u"<div id=root><div><div><p>x</p></div></div><div></div></div>", u"x\n"},
        norv::test::HtmlCase{"blank text dropped", u"<div id=root>  <span>  </span>\n<i>a</i>  </div>",
                             u"a\n"},
        norv::test::HtmlCase{"nbsp trimmed", u"<span id=root>\u00a0a\u00a0</span>", u"a"},
        norv::test::HtmlCase{"empty", u"<div id=root></div>", u""}),
    norv::test::CaseName());

TEST(FlattenTable, WritesAHeaderRowBoldWithARuleAndOtherRowsPlain) {
    const Document document = Document::parse(
        u"<table id=t><tr><th>Name</th><th> Age\n  years </th><td></td></tr>"
        u"<tr><td>Kim</td><td>30</td></tr><tr><td> </td></tr><tr><td>Lee "
        u"|</td><td>4<b>1</b></td></tr></table>");
    const Node* table = Selector::parse(u"#t").selectFirst(*document.root());
    // The empty third header cell adds no column, and the row with a blank cell adds no line. A
    // pipe in cell text is not escaped, so "Lee |" joined to 41 gives two pipes in a row.
    EXPECT_EQ(flattenTable(*table), u"**Name | Age years**\n--- | ---\nKim | 30\nLee | | 41");
}

TEST(FlattenTable, APlainFirstRowIsNotBoldAndNestedRowsFollowOnceInOrder) {
    const Document document = Document::parse(
        u"<table "
        u"id=t><tr><td>a</td><td><table><tr><th>in</th></tr></table></td></tr><tr><td>b</td></tr></table>");
    const Node* table = Selector::parse(u"#t").selectFirst(*document.root());
    // The inner table's text is left out of the outer row's line and follows as a line of its own.
    // Its header cell stays plain, as it is not in the first row written.
    EXPECT_EQ(flattenTable(*table), u"a\nin\nb");
}

TEST(FlattenNestedTables, ReplacesInnerTablesByTheirFlatText) {
    Document document = Document::parse(
        u"<div id=d><table><tr><td>outer<table><tr><th>H</th></tr><tr><td>v</td></tr>"
        u"<tr><td><table><tr><td>deepest</td></tr></table></td></tr></table></td></tr></table>"
        u"<table id=alone><tr><td>x</td></tr></table></div>");
    Node* scope = Selector::parse(u"#d").selectFirst(*document.root());
    auto copy = scope->clone();
    // Two tables are nested, but the count is 1: the deepest one is flattened as part of the table
    // around it. The table with id alone has no table above it and stays as it is.
    EXPECT_EQ(flattenNestedTables(*copy), 1);
    EXPECT_EQ(copy->outerHtml(),
              u"<div id=\"d\"><table><tbody><tr><td>outer<div "
              u"class=\"flattened-table\">**H**\n---\nv\ndeepest"
              u"</div></td></tr></tbody></table><table "
              u"id=\"alone\"><tbody><tr><td>x</td></tr></tbody></table></div>");
    // The original is untouched.
    EXPECT_EQ(Selector::parse(u"table table").selectAll(*scope).size(), 2u);
}

}  // namespace
}  // namespace norv::html
