/*
 * Provides a fixed table of named Markdown texts for tests to loop over, one case per entry. The
 * texts are literals with static lifetime, so the pointers stay valid for the whole run, and the
 * inline array is one object shared by the sources that include the header.
 */
#pragma once

namespace norv::test {

// Answers as a model writes them, covering what streaming must not get wrong: fences split anywhere (and
// never closed), lists that turn loose, tables, emphasis closed late, reference definitions, surrogate
// pairs and CRLF line ends.
struct SampleAnswer {
    const char* name;
    // UTF-16, so an emoji such as 😀 takes two units and a cut by index can fall between them; the
    // text ends at the terminating null.
    const char16_t* text;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SampleAnswer. Without it a failing parameter is printed as raw bytes.
inline void PrintTo(const SampleAnswer& c, std::ostream* out) {
    *out << c.name;
}

// A text need not end in a finished construct: the code fences entry stops inside an open bash
// fence, so a reader must cope with the end of input there.
inline constexpr SampleAnswer kSampleAnswers[] = {
    {"mixed answer",
     u"## 🎯 요약\n\n"
     u"이 답변은 **중요한 내용**과 *강조*를 담고 있습니다. 자세한 내용은 [공식 "
     u"문서](https://example.com/docs) "
     u"를 보세요.\n\n"
     u"1. 첫째 항목\n2. 둘째 항목 with `code`\n3. 셋째\n\n"
     u"```python\ndef hello():\n    print(\"안녕\")\n\n\n    return 1\n```\n\n"
     u"| 이름 | 값 | 비고 |\n|:---|:---:|---:|\n| a | 1 | [링크](https://a.example/x) |\n| b | `|` | "
     u"~~취소~~ |\n\n"
     u"> 인용문\n> 두 줄\n\n---\n\n끝 문단입니다.\n"},
    {"loose list",
     u"Steps:\n\n1. Install\n\n   Run the installer.\n\n2. Configure\n   - nested *one*\n   - nested two\n\n"
     u"3. Done\n\nAfter the list.\n\n* a\n* b\n\n* c\n\n- [ ] task\n- [x] done\n"},
    {"code fences",
     u"Text before\n\n~~~~\n```\nnot a fence end\n```\n~~~~\n\n    indented code\n\n    more\n\n"
     u"1. item\n\n   ```js\n   let x = 1;\n\n   x++;\n   ```\n\nLast ```inline``` and an open "
     u"fence:\n\n```bash\necho hi\n"},
    {"emphasis and links",
     u"*starts here and goes on for a while with **bold inside** and ends*, then www.example.com and "
     u"<https://auto.example/a> and a ![pic](https://img.example/p.png \"title\").\n\n"
     u"Line with hard break  \nnext line\\\nlast line.\n\n### Heading with `code` and [link](/rel)\n"},
    {"reference definitions",
     u"See [the docs][docs] and [other].\n\nMore text here.\n\n[docs]: https://docs.example \"Docs\"\n"
     u"[other]: https://other.example\n\nAfter definitions [docs].\n"},
    {"surrogates and crlf",
     u"Emoji 😀😃😄 split\r\n\r\n# Title 🚀\r\n\r\n- one 🎉\r\n- two\r\n\r\nTabs\there\r\n"},
    {"rules and setext",
     u"Title\n=====\n\nSub\n---\n\n***\n\n- - -\n\nText\n\n1) paren list\n2) second\n\n10. ten\n11. "
     u"eleven\n"},
    {"fences in containers",
     u"1.  ```note:\n\n```bash\necho hi\n\nText after\n\n> ```\n> quoted code\n>\n> ```\n\nEnd\n"},
    // md4c opens an emphasis here and never closes it.
    {"emphasis closed in an image title", u"*M![pi](lp \"t*g\")\n\nh\n\nmore *text*\n"},
    {"quotes",
     u"> level one\n>\n> > level two with **bold**\n> back to one\n\nplain\n\n> - list in quote\n> - "
     u"second\n"},
};

}  // namespace norv::test
