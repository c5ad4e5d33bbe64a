/*
 * Checks the Markdown written for a rich text document. Each table row holds an operation list as
 * JSON and the text expected for it; the parameterised test parses the list and converts it twice,
 * once as a Delta and once as a Document built from it. Two further tests cover what a row cannot
 * express: a document that was edited before it is converted, and lists that are no document and
 * have to be refused with an exception.
 */
#include <gtest/gtest.h>

#include "platform/richtext/delta_markdown.h"
#include "tests/platform/richtext/model_json.h"
#include "tests/support/case_name.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {
namespace {

using test::jsonArray;

// One row of the table. It holds pointers to string literals, which live as long as the program,
// so gtest can copy rows without care for ownership.
struct MarkdownCase {
    const char* name;
    // The format of a line sits on the break that ends it, not on its text: when "c\nd" is
    // followed by a break marked as ordered, only d is a list item and c stays a paragraph.
    // Numbers outside the range of int count as absent: 4294967297 is 2^32 + 1 and would become an
    // indent of 1 if it were cut to 32 bits, but the item is expected without indent. A note link
    // may be an object, JSON text of an object, or a bare title; a numeric id makes the whole text
    // the title.
    const char* ops;
    // The break that closes the last line is not written, so a document of one empty line gives an
    // empty string. Marks nest from the outside in as link, bold, italic, strike, and a mark
    // shared by neighbouring runs stays open across them. Blanks at the edge of a marked run move
    // outside the markers, because Markdown does not open emphasis before a blank or close it
    // after one: "  a " in bold gives "  **a** ". A run of nothing but blanks loses its mark.
    const char* markdown;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const MarkdownCase& c, std::ostream* out) {
    *out << c.name;
}

// Blocks of different kinds get one blank line between them unless an empty line is already there;
// list items of different kinds stay together. Ordered items count per indent: in the nested row
// the outer count goes on from 1 to 2 around the inner items, while the inner count starts again
// at 1 after the outer item. A paragraph, an empty line or a bullet at the same indent restarts
// the count. A code fence must be longer than the back-quotes inside it, so three inside give a
// fence of four. A rule splits its line, except within code.
const MarkdownCase kCases[] = {
    {"plain paragraph", R"([{"insert":"Hello\n"}])", "Hello"},
    {"missing final break", R"([{"insert":"abc"}])", "abc"},
    {"empty document", R"([{"insert":"\n"}])", ""},
    {"paragraph lines stay together", R"([{"insert":"a\nb\n"}])", "a\nb"},
    {"empty lines kept", R"([{"insert":"a\n\n\nb\n"}])", "a\n\n\nb"},
    {"korean text", R"([{"insert":"안녕 "},{"insert":"세상","attributes":{"bold":true}},{"insert":"\n"}])",
     "안녕 **세상**"},

    {"headings of each level",
     R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},
         {"insert":"S"},{"insert":"\n","attributes":{"header":3}},
         {"insert":"F"},{"insert":"\n","attributes":{"header":5}}])",
     "# T\n### S\n##### F"},
    {"heading level given as text", R"([{"insert":"x"},{"insert":"\n","attributes":{"header":"2"}}])",
     "## x"},
    {"numbers no int holds count as absent",
     R"([{"insert":"x"},{"insert":"\n","attributes":{"header":1e300}},
         {"insert":"y"},{"insert":"\n","attributes":{"list":"bullet","indent":-1e10}},
         {"insert":"z"},{"insert":"\n","attributes":{"list":"bullet","indent":4294967297}}])",
     "x\n\n- y\n- z"},
    {"heading then paragraph get a blank line",
     R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"body\n"}])", "# T\n\nbody"},
    {"an empty line already separates",
     R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"\nbody\n"}])", "# T\n\nbody"},
    {"paragraph, quote, list, heading all kept apart",
     R"([{"insert":"p\nq"},{"insert":"\n","attributes":{"blockquote":true}},
         {"insert":"l"},{"insert":"\n","attributes":{"list":"bullet"}},
         {"insert":"h"},{"insert":"\n","attributes":{"header":2}}])",
     "p\n\n> q\n\n- l\n\n## h"},

    {"bullet list with indent",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},
         {"insert":"b"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},
         {"insert":"c"},{"insert":"\n","attributes":{"list":"bullet","indent":2}}])",
     "- a\n  - b\n    - c"},
    {"check lists",
     R"([{"insert":"done"},{"insert":"\n","attributes":{"list":"checked"}},
         {"insert":"todo"},{"insert":"\n","attributes":{"list":"unchecked"}}])",
     "- [x] done\n- [ ] todo"},
    {"ordered numbering restarts after another line",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"c\nd"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     "1. a\n2. b\n\nc\n\n1. d"},
    {"ordered numbering restarts after an empty line",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"\nb"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     "1. a\n\n1. b"},
    {"nested ordered items keep the outer count",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"b"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},
         {"insert":"c"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},
         {"insert":"d"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"e"},{"insert":"\n","attributes":{"list":"ordered","indent":1}}])",
     "1. a\n  1. b\n  2. c\n2. d\n  1. e"},
    {"a bullet at the same indent breaks the numbering",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},
         {"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},
         {"insert":"c"},{"insert":"\n","attributes":{"list":"ordered"}}])",
     "1. a\n- b\n1. c"},
    {"empty list item keeps its marker",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"\n","attributes":{"list":"bullet"}}])",
     "- a\n- "},
    {"quote lines",
     R"([{"insert":"q1"},{"insert":"\n","attributes":{"blockquote":true}},
         {"insert":"q2"},{"insert":"\n","attributes":{"blockquote":true}}])",
     "> q1\n> q2"},

    {"code block fenced, raw and separated",
     R"([{"insert":"before\nlet "},{"insert":"x","attributes":{"bold":true}},
         {"insert":"\n","attributes":{"code-block":true}},
         {"insert":"\n","attributes":{"code-block":true}},
         {"insert":"  *y*"},{"insert":"\n","attributes":{"code-block":true}},
         {"insert":"after\n"}])",
     "before\n\n```\nlet x\n\n  *y*\n```\n\nafter"},
    {"code holding back-quotes gets a longer fence",
     R"([{"insert":"```js"},{"insert":"\n","attributes":{"code-block":true}}])", "````\n```js\n````"},
    {"two code blocks split by a paragraph",
     R"([{"insert":"a"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"p\nb"},
         {"insert":"\n","attributes":{"code-block":true}}])",
     "```\na\n```\n\np\n\n```\nb\n```"},

    {"each inline mark",
     R"([{"insert":"b","attributes":{"bold":true}},{"insert":" "},{"insert":"i","attributes":{"italic":true}},
         {"insert":" "},{"insert":"s","attributes":{"strike":true}},{"insert":" "},
         {"insert":"l","attributes":{"link":"https://x.io/a"}},{"insert":"\n"}])",
     "**b** *i* ~~s~~ [l](https://x.io/a)"},
    {"marks on one run nest in a fixed order",
     R"([{"insert":"x","attributes":{"strike":true,"italic":true,"bold":true,"link":"u"}},{"insert":"\n"}])",
     "[***~~x~~***](u)"},
    {"a shared mark stays open across runs",
     R"([{"insert":"a ","attributes":{"bold":true}},{"insert":"b","attributes":{"bold":true,"italic":true}},
         {"insert":" c\n"}])",
     "**a *b*** c"},
    {"an inner mark closes before the outer goes on",
     R"([{"insert":"a ","attributes":{"bold":true,"italic":true}},{"insert":"b","attributes":{"bold":true}},
         {"insert":"\n"}])",
     "***a* b**"},
    {"blanks at the edges go outside the markers",
     R"([{"insert":"x"},{"insert":"  a ","attributes":{"bold":true}},{"insert":"y\n"}])", "x  **a** y"},
    {"a marked run of blanks loses its mark",
     R"([{"insert":"x"},{"insert":" ","attributes":{"italic":true}},{"insert":"y\n"}])", "x y"},
    {"a line ending in marked blanks", R"([{"insert":"end  ","attributes":{"strike":true}},{"insert":"\n"}])",
     "~~end~~  "},
    {"formatting inside a link",
     R"([{"insert":"g","attributes":{"link":"u","bold":true}},{"insert":"o","attributes":{"link":"u"}},
         {"insert":"\n"}])",
     "[**g**o](u)"},
    {"neighbouring links stay apart",
     R"([{"insert":"a","attributes":{"link":"u1"}},{"insert":"b","attributes":{"link":"u2"}},{"insert":"\n"}])",
     "[a](u1)[b](u2)"},
    {"link target with a blank is bracketed",
     R"([{"insert":"a","attributes":{"link":"file:///my notes/a (1).txt"}},{"insert":"\n"}])",
     "[a](<file:///my notes/a (1).txt>)"},
    {"heading text with marks",
     R"([{"insert":"big","attributes":{"italic":true}},{"insert":"\n","attributes":{"header":2,"bold":true}}])",
     "## *big*"},
    {"dropped marks keep their text",
     R"([{"insert":"red","attributes":{"color":"#ff0000","background":"#00ff00"}},{"insert":" "},
         {"insert":"under","attributes":{"underline":true}},{"insert":" "},
         {"insert":"#tag","attributes":{"tag":"#tag"}},{"insert":" "},
         {"insert":"hint","attributes":{"placeholder":true,"color":"#9E9E9E"}},{"insert":" "},
         {"insert":"odd","attributes":{"mystery":42}},
         {"insert":"\n","attributes":{"align":"center"}}])",
     "red under #tag hint odd"},
    {"false marks are no marks", R"([{"insert":"x","attributes":{"bold":false,"link":""}},{"insert":"\n"}])",
     "x"},

    {"image with its size",
     R"([{"insert":"see "},{"insert":{"image":"https://cdn.io/a.png"},
          "attributes":{"width":320,"height":200,"style":"width: 320.00; height: 200.00;"}},{"insert":"\n"}])",
     "see ![](https://cdn.io/a.png)"},
    {"image from a local path with blanks", R"([{"insert":{"image":"/home/me/my pic.png"}},{"insert":"\n"}])",
     "![](</home/me/my pic.png>)"},
    {"linked image", R"([{"insert":{"image":"i.png"},"attributes":{"link":"u"}},{"insert":"\n"}])",
     "[![](i.png)](u)"},
    {"note link from JSON text",
     R"([{"insert":"→ "},{"insert":{"noteLink":"{\"id\":\"n1\",\"title\":\"회의록\"}"}},{"insert":"\n"}])",
     "→ 회의록"},
    {"canvas link from JSON text",
     R"([{"insert":{"canvasLink":"{\"id\":\"c1\",\"title\":\"Board\"}"}},{"insert":"\n"}])", "Board"},
    {"note link from a decoded object",
     R"([{"insert":{"noteLink":{"id":"n1","title":"Obj"}}},{"insert":"\n"}])", "Obj"},
    {"legacy note link is its title", R"([{"insert":{"noteLink":"Old title"}},{"insert":"\n"}])",
     "Old title"},
    {"note link JSON that is no object is a title", R"([{"insert":{"noteLink":"42"}},{"insert":"\n"}])",
     "42"},
    {"note link object with a null id reads its title",
     R"([{"insert":{"noteLink":"{\"id\":null,\"title\":\"T\"}"}},{"insert":"\n"}])", "T"},
    {"note link object with a numeric id is legacy",
     R"([{"insert":{"noteLink":"{\"id\":5,\"title\":\"T\"}"}},{"insert":"\n"}])", R"({"id":5,"title":"T"})"},
    {"note link without a title writes nothing",
     R"([{"insert":"a"},{"insert":{"noteLink":"{\"id\":\"n1\"}"}},{"insert":"b\n"}])", "ab"},
    {"bold note link", R"([{"insert":{"noteLink":"Plan"},"attributes":{"bold":true}},{"insert":"\n"}])",
     "**Plan**"},
    {"pdf link is its file name", R"([{"insert":{"pdfLink":"report.PDF"}},{"insert":"\n"}])", "report.PDF"},
    {"other embed with text data", R"([{"insert":{"formula":"e=mc^2"}},{"insert":"\n"}])", "e=mc^2"},
    {"other embed with object data",
     R"([{"insert":"a"},{"insert":{"video":{"src":"v.mp4"}}},{"insert":"b\n"}])", "ab"},
    {"line holding only a silent embed is empty",
     R"([{"insert":"a\n"},{"insert":{"video":{}}},{"insert":"\nb\n"}])", "a\n\nb"},

    {"rule between paragraphs", R"([{"insert":"above\n"},{"insert":{"hr":""}},{"insert":"\nbelow\n"}])",
     "above\n\n---\n\nbelow"},
    {"rule after a heading on its line",
     R"([{"insert":"T"},{"insert":{"hr":""}},{"insert":"\n","attributes":{"header":1}}])", "# T\n\n---"},
    {"rule inside a line splits it", R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"b\n"}])",
     "a\n\n---\n\nb"},
    {"neighbouring rules", R"([{"insert":{"hr":""}},{"insert":"\n"},{"insert":{"hr":""}},{"insert":"\n"}])",
     "---\n---"},
    {"rule inside code stays in the code",
     R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"\n","attributes":{"code-block":true}}])",
     "```\na---\n```"},
};

// Adds nothing to its base, which supplies GetParam(); it gives the suite its name.
class MarkdownTable : public ::testing::TestWithParam<MarkdownCase> {};

// A row passes only if both entry points give exactly the expected text, blanks and line breaks
// included.
TEST_P(MarkdownTable, WritesExpectedMarkdown) {
    const MarkdownCase& c = GetParam();
    const Delta ops = Delta::fromJson(jsonArray(c.ops));
    // One converter serves both calls, so anything the first left behind, such as a list number,
    // would show up in the second.
    const DeltaToMarkdown converter;
    // The expected text is UTF-8 and holds Korean, so it is decoded explicitly before it is
    // compared.
    EXPECT_EQ(converter.convert(ops), QString::fromUtf8(c.markdown)) << c.name;
    // Both entry points write the same text.
    EXPECT_EQ(converter.convert(Document(ops)), QString::fromUtf8(c.markdown)) << c.name;
}

// Each row becomes a test of its own, so a failing row does not keep the others from running and
// can be selected alone.
INSTANTIATE_TEST_SUITE_P(Cases, MarkdownTable, ::testing::ValuesIn(kCases), norv::test::CaseName());

// The numbers are not stored in the document but worked out when it is converted, so inserting an
// item changes the number of those below it: c goes from 2 to 3.
TEST(DeltaToMarkdown, FollowsEditsOfTheDocument) {
    // Position 0 is a, 1 its break, 2 is c and 3 its break; both breaks carry the ordered format.
    Document document(test::delta(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},
                                      {"insert":"c"},{"insert":"\n","attributes":{"list":"ordered"}}])"));
    // A new item in the middle renumbers the ones after it.
    document.compose(test::delta(R"([{"retain":1},{"insert":"\nb"}])"));
    // The new break went in before the old one, so it now ends a and has no format, while the old
    // ordered break ends b. Formatting position 1 makes a a list item again; without this a would
    // be a paragraph and the numbering would start at b.
    document.compose(test::delta(R"([{"retain":1},{"retain":1,"attributes":{"list":"ordered"}}])"));
    EXPECT_EQ(DeltaToMarkdown().convert(document), QStringLiteral("1. a\n2. b\n3. c"));
}

// A document is a list of inserts with at least one operation. Retains and removals describe a
// change to some other text, so a list with either of them has no text of its own to write.
TEST(DeltaToMarkdown, RejectsListsThatAreNoDocument) {
    // The second list starts with a valid insert, so looking at the first operation alone would
    // not be enough to refuse it.
    const char* const notDocuments[] = {
        R"([])",
        R"([{"insert":"a"},{"retain":1}])",
        R"([{"delete":2}])",
    };
    // EXPECT_THROW lets the loop go on after a failure, and the list in the message tells which
    // one was accepted.
    for (const char* ops : notDocuments)
        EXPECT_THROW(DeltaToMarkdown().convert(test::delta(ops)), DeltaError) << ops;
}

}  // namespace
}  // namespace norv::richtext
