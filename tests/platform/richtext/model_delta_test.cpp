/*
 * Checks the rules of the rich text delta, a list of insert, retain and delete operations, by
 * running small tables of JSON literals through each operation and comparing the results. Most
 * rows are parsed into a Delta, put through one method and turned back into text, while the
 * expected literal goes through the same text conversion, so spacing and key order in a literal do
 * not matter. The normal form that push() produces underlies the rest: an expected list has to be
 * in that form to match. The tests share no state, and a failing row prints its name or its input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/richtext/delta.h"
#include "tests/platform/richtext/model_json.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {
namespace {

using test::delta;
using test::jsonArray;
using test::jsonText;

// Pushes each element one by one, so the table exercises push() and not only fromJson().
Delta pushed(const char* ops) {
    Delta result;
    for (const QJsonValue& op : jsonArray(ops)) result.push(Op::fromJson(op));
    return result;
}

// One row: the operations in the order they are pushed, and the list that must remain afterwards.
// Both are JSON arrays.
struct PushCase {
    const char* name;
    const char* ops;
    const char* expected;
};

TEST(Delta, PushNormalises) {
    // Two neighbours merge when they are of the same kind and have equal attributes, except
    // embeds, which stay single. An insert pushed after a delete is placed in front of it, because
    // both orders have the same effect and one fixed order lets equal changes compare equal. The
    // moved insert can then merge: for "a", delete 1, "b", the "b" steps over the delete, meets
    // "a" and gives "ab", delete 1.
    const PushCase cases[] = {
        {"texts merge", R"([{"insert":"a"},{"insert":"b"}])", R"([{"insert":"ab"}])"},
        {"texts with equal attributes merge",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b","attributes":{"bold":true}}])",
         R"([{"insert":"ab","attributes":{"bold":true}}])"},
        {"texts with other attributes stay apart",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b","attributes":{"bold":true,"italic":true}}])",
         R"([{"insert":"a","attributes":{"bold":true}},{"insert":"b","attributes":{"bold":true,"italic":true}}])"},
        {"an empty map is no map", R"([{"insert":"a","attributes":{}},{"insert":"b"}])",
         R"([{"insert":"ab"}])"},
        {"embeds never merge", R"([{"insert":{"hr":""}},{"insert":{"hr":""}}])",
         R"([{"insert":{"hr":""}},{"insert":{"hr":""}}])"},
        {"text and embed stay apart", R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":"b"}])",
         R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":"b"}])"},
        {"retains merge", R"([{"retain":2},{"retain":3}])", R"([{"retain":5}])"},
        {"retains with equal attributes merge",
         R"([{"retain":2,"attributes":{"bold":null}},{"retain":1,"attributes":{"bold":null}}])",
         R"([{"retain":3,"attributes":{"bold":null}}])"},
        {"retains with other attributes stay apart",
         R"([{"retain":2},{"retain":1,"attributes":{"bold":true}}])",
         R"([{"retain":2},{"retain":1,"attributes":{"bold":true}}])"},
        {"deletes merge", R"([{"delete":2},{"delete":1}])", R"([{"delete":3}])"},
        {"insert goes before a delete", R"([{"retain":1},{"delete":2},{"insert":"x"}])",
         R"([{"retain":1},{"insert":"x"},{"delete":2}])"},
        {"insert after a delete joins the insert before it",
         R"([{"insert":"a"},{"delete":1},{"insert":"b"}])", R"([{"insert":"ab"},{"delete":1}])"},
        {"embed after a delete goes before it", R"([{"delete":1},{"insert":{"hr":""}}])",
         R"([{"insert":{"hr":""}},{"delete":1}])"},
        {"retain after a delete stays after", R"([{"delete":1},{"retain":1}])",
         R"([{"delete":1},{"retain":1}])"},
    };
    // The name is streamed into the failure message, since the two texts alone do not tell which
    // rule was broken.
    for (const PushCase& c : cases)
        EXPECT_EQ(jsonText(pushed(c.ops)), jsonText(jsonArray(c.expected))) << c.name;
}

TEST(Delta, EmptyOperationsAreDropped) {
    Delta d;
    // Empty text and zero counts add nothing, even when attributes come with them, so a caller can
    // pass a computed length without testing it for zero first. JSON input is stricter: a retain
    // of 0 there throws.
    d.insert(QString())
        .retain(0)
        .remove(0)
        .insert(QStringLiteral("a"))
        .retain(0, {{keys::bold, true}})
        .remove(0);
    EXPECT_EQ(jsonText(d), jsonText(jsonArray(R"([{"insert":"a"}])")));
}

TEST(Delta, LengthsAndChop) {
    struct Case {
        const char* ops;
        // Sum of all operation lengths, deletes included. Text counts UTF-16 units, so the emoji
        // is 2, and an embed is 1.
        qsizetype length;
        // How much the document grows: inserted length minus deleted length, with retains counting
        // nothing. Retain 2, insert "abc", delete 1 gives length 2 + 3 + 1 = 6 but a change of 3 -
        // 1 = 2.
        qsizetype changeLength;
        // The list after chop(), which drops a final retain without attributes because it changes
        // nothing. A final retain with attributes still formats text, so it has to stay.
        const char* chopped;
    };
    const Case cases[] = {
        {R"([{"insert":"ab"},{"insert":{"hr":""}}])", 3, 3, R"([{"insert":"ab"},{"insert":{"hr":""}}])"},
        {R"([{"retain":2},{"insert":"abc"},{"delete":1}])", 6, 2,
         R"([{"retain":2},{"insert":"abc"},{"delete":1}])"},
        {R"([{"insert":"한글"},{"retain":4}])", 6, 2, R"([{"insert":"한글"}])"},
        {R"([{"insert":"😀"}])", 2, 2, R"([{"insert":"😀"}])"},
        {R"([{"retain":4,"attributes":{"bold":true}}])", 4, 0,
         R"([{"retain":4,"attributes":{"bold":true}}])"},
        {R"([{"delete":3}])", 3, -3, R"([{"delete":3}])"},
    };
    for (const Case& c : cases) {
        // Both lengths are read before chop() is called, so they still count the trailing retain:
        // the row with two Hangul letters and retain 4 expects 6, not 2.
        Delta d = delta(c.ops);
        EXPECT_EQ(d.length(), c.length) << c.ops;
        EXPECT_EQ(d.changeLength(), c.changeLength) << c.ops;
        EXPECT_EQ(jsonText(d.chop()), jsonText(jsonArray(c.chopped))) << c.ops;
    }
}

// Composing yields one delta with the effect of a followed by b. The counts in b therefore refer
// to the text as a leaves it, not to the text a started from.
struct DeltaComposeCase {
    const char* name;
    const char* a;
    const char* b;
    const char* expected;
};

TEST(Delta, Compose) {
    // Take "two changes". After a, the text is three old characters and "x". b keeps the first,
    // deletes the second, and its retain 2 covers the third and the "x", so that retain splits
    // into retain 1 and insert "x"; the "y" then merges into "xy". Deleting what a inserted
    // cancels out and leaves no delete. A null attribute disappears when it meets an insert, but
    // is kept on a retain, because the document below may still carry that attribute.
    const DeltaComposeCase cases[] = {
        {"insert then insert", R"([{"insert":"A"}])", R"([{"insert":"B"}])", R"([{"insert":"BA"}])"},
        {"insert then retain and insert", R"([{"insert":"A"}])", R"([{"retain":1},{"insert":"B"}])",
         R"([{"insert":"AB"}])"},
        {"insert into the middle", R"([{"insert":"Hello"}])", R"([{"retain":2},{"insert":"X"}])",
         R"([{"insert":"HeXllo"}])"},
        {"insert then delete", R"([{"insert":"A"}])", R"([{"delete":1}])", R"([])"},
        {"insert then delete part", R"([{"insert":"Hello"}])", R"([{"retain":1},{"delete":3}])",
         R"([{"insert":"Ho"}])"},
        {"retain with attributes formats an insert", R"([{"insert":"A"}])",
         R"([{"retain":1,"attributes":{"bold":true}}])", R"([{"insert":"A","attributes":{"bold":true}}])"},
        {"null removes from an insert", R"([{"insert":"A","attributes":{"bold":true,"italic":true}}])",
         R"([{"retain":1,"attributes":{"bold":null}}])", R"([{"insert":"A","attributes":{"italic":true}}])"},
        {"format over part of an insert", R"([{"insert":"abc"}])",
         R"([{"retain":1},{"retain":1,"attributes":{"link":"u"}}])",
         R"([{"insert":"a"},{"insert":"b","attributes":{"link":"u"}},{"insert":"c"}])"},
        {"retain with attributes formats an embed", R"([{"insert":{"image":"a.png"}}])",
         R"([{"retain":1,"attributes":{"width":100}}])",
         R"([{"insert":{"image":"a.png"},"attributes":{"width":100}}])"},
        {"retain then insert", R"([{"retain":1,"attributes":{"color":"#ff0000"}}])", R"([{"insert":"B"}])",
         R"([{"insert":"B"},{"retain":1,"attributes":{"color":"#ff0000"}}])"},
        {"retain then retain keeps nulls", R"([{"retain":1,"attributes":{"bold":true}}])",
         R"([{"retain":1,"attributes":{"bold":null}}])", R"([{"retain":1,"attributes":{"bold":null}}])"},
        {"retain then retain merges attributes", R"([{"retain":2,"attributes":{"bold":true}}])",
         R"([{"retain":1,"attributes":{"italic":true}}])",
         R"([{"retain":1,"attributes":{"bold":true,"italic":true}},{"retain":1,"attributes":{"bold":true}}])"},
        {"retain then delete", R"([{"retain":1,"attributes":{"bold":true}}])", R"([{"delete":1}])",
         R"([{"delete":1}])"},
        {"delete then insert", R"([{"delete":1}])", R"([{"insert":"B"}])",
         R"([{"insert":"B"},{"delete":1}])"},
        {"delete then retain", R"([{"delete":1}])", R"([{"retain":1,"attributes":{"bold":true}}])",
         R"([{"delete":1},{"retain":1,"attributes":{"bold":true}}])"},
        {"delete then delete", R"([{"delete":1}])", R"([{"delete":1}])", R"([{"delete":2}])"},
        {"document then change", R"([{"insert":"ab\n"}])",
         R"([{"retain":1},{"delete":1},{"insert":{"hr":""}},{"retain":1,"attributes":{"header":1}}])",
         R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"\n","attributes":{"header":1}}])"},
        {"two changes", R"([{"retain":3},{"insert":"x"}])",
         R"([{"retain":1},{"delete":1},{"retain":2},{"insert":"y"}])",
         R"([{"retain":1},{"delete":1},{"retain":1},{"insert":"xy"}])"},
    };
    for (const DeltaComposeCase& c : cases)
        EXPECT_EQ(jsonText(delta(c.a).compose(delta(c.b))), jsonText(jsonArray(c.expected))) << c.name;
}

// The base is a document, made of inserts only, and the change must fit within its length.
struct InvertCase {
    const char* name;
    const char* base;
    const char* change;
    const char* inverse;  // the exact undo
};

TEST(Delta, InvertRestoresTheBase) {
    // The base is needed because a change does not hold the text it deletes or the attribute
    // values it overwrites. In "replace", "abc" becomes "aXYc", so the undo keeps 1, puts "b" back
    // and deletes 2. In "reformat over mixed values" one retain of 2 becomes two retains, since
    // the first character had a colour to restore and the second had none, which takes a null.
    const InvertCase cases[] = {
        {"insert", R"([{"insert":"Hello\n"}])", R"([{"retain":5},{"insert":"!"}])",
         R"([{"retain":5},{"delete":1}])"},
        {"delete plain text", R"([{"insert":"Hello\n"}])", R"([{"retain":2},{"delete":2}])",
         R"([{"retain":2},{"insert":"ll"}])"},
        {"delete formatted text and an embed",
         R"([{"insert":"a"},{"insert":"bc","attributes":{"bold":true}},{"insert":{"image":"i"},"attributes":{"width":5}},{"insert":"d\n"}])",
         R"([{"retain":2},{"delete":2}])",
         R"([{"retain":2},{"insert":"c","attributes":{"bold":true}},{"insert":{"image":"i"},"attributes":{"width":5}}])"},
        {"format", R"([{"insert":"abc\n"}])", R"([{"retain":1},{"retain":2,"attributes":{"bold":true}}])",
         R"([{"retain":1},{"retain":2,"attributes":{"bold":null}}])"},
        {"unformat",
         R"([{"insert":"a"},{"insert":"bc","attributes":{"bold":true,"color":"#112233"}},{"insert":"\n"}])",
         R"([{"retain":1},{"retain":2,"attributes":{"bold":null}}])",
         R"([{"retain":1},{"retain":2,"attributes":{"bold":true}}])"},
        {"reformat over mixed values",
         R"([{"insert":"a","attributes":{"color":"#000000"}},{"insert":"b"},{"insert":"\n"}])",
         R"([{"retain":2,"attributes":{"color":"#ffffff"}}])",
         R"([{"retain":1,"attributes":{"color":"#000000"}},{"retain":1,"attributes":{"color":null}}])"},
        {"line attribute", R"([{"insert":"ab\ncd\n"}])",
         R"([{"retain":5},{"retain":1,"attributes":{"list":"bullet"}}])",
         R"([{"retain":5},{"retain":1,"attributes":{"list":null}}])"},
        {"replace", R"([{"insert":"abc\n"}])", R"([{"retain":1},{"insert":"XY"},{"delete":1}])",
         R"([{"retain":1},{"insert":"b"},{"delete":2}])"},
    };
    for (const InvertCase& c : cases) {
        const Delta base = delta(c.base);
        const Delta change = delta(c.change);
        const Delta inverse = change.invert(base);
        EXPECT_EQ(jsonText(inverse), jsonText(jsonArray(c.inverse))) << c.name;
        // Undo applied step by step: the document is changed first, then changed back.
        EXPECT_EQ(jsonText(base.compose(change).compose(inverse)), jsonText(base)) << c.name;
        // The same undo with change and inverse merged first, which also checks that grouping does
        // not affect the result. The merged delta need not be empty: for "format" it still holds a
        // bold null, which then has no effect on the plain base text.
        EXPECT_EQ(jsonText(base.compose(change.compose(inverse))), jsonText(base)) << c.name;
    }
}

TEST(Delta, TransformPosition) {
    struct Case {
        const char* change;
        qsizetype index;
        // Decides ties when text is inserted exactly at the index: false moves the position behind
        // the new text, true leaves it in front.
        bool priority;
        qsizetype expected;
    };
    // Inserts before the index push it right, and deletes pull it left by only the part in front
    // of it, so index 1 inside a delete of 3 becomes 0, not -2. With retain 1, delete 2, insert
    // "xyz", index 3 loses 2 and gains 3, giving 4. Attributes do not move anything.
    const Case cases[] = {
        {R"([{"insert":"ab"}])", 0, false, 2},
        {R"([{"insert":"ab"}])", 0, true, 0},
        {R"([{"insert":{"hr":""}}])", 0, false, 1},
        {R"([{"retain":2},{"insert":"x"}])", 1, false, 1},
        {R"([{"retain":2},{"insert":"x"}])", 2, false, 3},
        {R"([{"retain":2},{"insert":"x"}])", 2, true, 2},
        {R"([{"retain":2},{"insert":"x"}])", 5, false, 6},
        {R"([{"delete":3}])", 1, false, 0},
        {R"([{"delete":3}])", 5, false, 2},
        {R"([{"retain":1},{"delete":2}])", 2, false, 1},
        {R"([{"retain":1},{"delete":2}])", 4, false, 2},
        {R"([{"retain":1},{"delete":2},{"insert":"xyz"}])", 3, false, 4},
        {R"([{"retain":3,"attributes":{"bold":true}}])", 2, false, 2},
        {R"([])", 7, false, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(delta(c.change).transformPosition(c.index, c.priority), c.expected)
            << c.change << " at " << c.index << (c.priority ? " with priority" : "");
}

TEST(Delta, Slice) {
    struct Case {
        const char* ops;
        qsizetype start;
        // Exclusive end of the range; -1 means up to the end of the list.
        qsizetype end;
        const char* expected;
    };
    // Offsets run over operation lengths, so retains and deletes take up room as well, and an
    // operation cut by a boundary is shortened. In the row with retain 3, delete 2 and insert
    // "xy", reading the list already moves the insert before the delete. The range 2 to 5
    // therefore takes the last 1 of the retain and the whole "xy", and stops before the delete.
    const Case cases[] = {
        {R"([{"insert":"Hello"},{"insert":"World","attributes":{"bold":true}}])", 3, 7,
         R"([{"insert":"lo"},{"insert":"Wo","attributes":{"bold":true}}])"},
        {R"([{"insert":"Hello"},{"insert":"World","attributes":{"bold":true}}])", 6, -1,
         R"([{"insert":"orld","attributes":{"bold":true}}])"},
        {R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"b"}])", 1, 2, R"([{"insert":{"hr":""}}])"},
        {R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"b"}])", 0, -1,
         R"([{"insert":"a"},{"insert":{"hr":""}},{"insert":"b"}])"},
        {R"([{"retain":3},{"delete":2},{"insert":"xy"}])", 2, 5, R"([{"retain":1},{"insert":"xy"}])"},
        {R"([{"retain":3},{"delete":2}])", 2, 4, R"([{"retain":1},{"delete":1}])"},
        {R"([{"insert":"abc"}])", 1, 1, R"([])"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonText(delta(c.ops).slice(c.start, c.end)), jsonText(jsonArray(c.expected)))
            << c.ops << " [" << c.start << ", " << c.end << ")";
}

TEST(Delta, JsonRoundTripKeepsEverything) {
    // Each list is already in normal form, otherwise reading would rearrange it and the text could
    // not match its source. The rows include values that have to pass through unchanged: an
    // attribute holding a nested object, an embed whose value is an object, and an embed whose
    // value is a string that itself contains JSON.
    const char* const lists[] = {
        R"([{"insert":"#태그","attributes":{"tag":"#태그"}},{"insert":"\n"}])",
        R"([{"insert":{"hr":""}},{"insert":"\n"}])",
        R"([{"insert":{"noteLink":"{\"id\":\"a1\",\"title\":\"회의\"}"}},{"insert":"\n"}])",
        R"([{"insert":{"image":"https://x/a.png"},"attributes":{"height":200,"style":"width: 320.00; height: 200.00;","width":320}},{"insert":"\n"}])",
        R"([{"insert":"Undefined"},{"insert":"\n","attributes":{"header":1}}])",
        R"([{"insert":"x","attributes":{"background":"#00ff00","color":"#ff0000","mystery":{"deep":[1,2]}}},{"insert":"\n"}])",
        R"([{"insert":{"video":{"src":"v.mp4"}}},{"insert":"\n"}])",
        R"([{"retain":2,"attributes":{"bold":null}},{"insert":"x"},{"delete":3}])",
    };
    for (const char* list : lists) {
        const QJsonArray json = jsonArray(list);
        const Delta parsed = Delta::fromJson(json);
        EXPECT_EQ(jsonText(parsed.toJson()), jsonText(json)) << list;
        // Compares the deltas themselves, so reading back what was written must also give an equal
        // object, not just equal text.
        EXPECT_EQ(Delta::fromJson(parsed.toJson()), parsed) << list;
    }
}

TEST(Delta, OpsReadFromJson) {
    const Delta d = delta(
        R"([{"insert":"ab","attributes":{"bold":true}},{"insert":{"pdfLink":"r.pdf"}},{"retain":2},{"delete":1}])");
    // Must be an ASSERT: the lines below index up to 3, and with fewer operations they would read
    // past the end.
    ASSERT_EQ(d.ops().size(), 4u);
    EXPECT_TRUE(d.ops()[0].isText());
    EXPECT_EQ(d.ops()[0].text(), QStringLiteral("ab"));
    EXPECT_EQ(d.ops()[0].attributes().value(keys::bold), QJsonValue(true));
    EXPECT_TRUE(d.ops()[1].isEmbed());
    EXPECT_EQ(d.ops()[1].embed(), (Embed{QStringLiteral("pdfLink"), QStringLiteral("r.pdf")}));
    // An embed counts as one position however long its value is.
    EXPECT_EQ(d.ops()[1].length(), 1);
    EXPECT_TRUE(d.ops()[2].isRetain());
    EXPECT_EQ(d.ops()[2].length(), 2);
    EXPECT_TRUE(d.ops()[3].isDelete());
}

TEST(Delta, FromJsonRejectsWhatIsNoOperation) {
    // One bad element makes the whole list fail, even after a good one, as in the row with "foo".
    // The value 9223372036854774784 still fits a signed 64-bit integer, so checking only for
    // integer overflow would let it through. A count given as a string is not converted.
    const char* const lists[] = {
        R"([1])",
        R"(["text"])",
        R"([null])",
        R"([[{"insert":"a"}]])",
        R"([{}])",
        R"([{"attributes":{"bold":true}}])",
        R"([{"insert":"a"},{"foo":1}])",
        // Counts are whole numbers from 1 to kMaxOpLength.
        R"([{"retain":9.2e18},{"retain":9.2e18}])",
        R"([{"delete":9.2e18},{"delete":9.2e18}])",
        R"([{"retain":1e300}])",
        R"([{"retain":2147483648}])",
        R"([{"delete":9223372036854774784}])",
        R"([{"retain":0}])",
        R"([{"delete":-1}])",
        R"([{"retain":1.5}])",
        R"([{"retain":"3"}])",
    };
    for (const char* list : lists) EXPECT_THROW(Delta::fromJson(jsonArray(list)), DeltaError) << list;
}

// Merging stops at the longest count, so lengths and positions never wrap.
TEST(Delta, CountsStayWithinTheirBound) {
    // The largest permitted count is itself accepted; one more throws.
    EXPECT_EQ(delta(R"([{"retain":2147483647}])").length(), kMaxOpLength);
    EXPECT_THROW(Op::retain(kMaxOpLength + 1), DeltaError);
    EXPECT_THROW(Op::remove(-1), DeltaError);

    // Any two neighbours here would add up to more than the limit, even 2147483647 + 3, so all
    // three operations stay separate. Their total, 4294967297, no longer fits 32 bits.
    for (const char* ops : {R"([{"retain":2147483647},{"retain":2147483647},{"retain":3}])",
                            R"([{"delete":2147483647},{"delete":2147483647},{"delete":3}])"}) {
        const Delta d = delta(ops);
        EXPECT_EQ(d.ops().size(), 3u) << ops;
        EXPECT_EQ(d.length(), 2 * kMaxOpLength + 3) << ops;
        // Because no merged count exceeds the limit, the written JSON is still accepted when read
        // again.
        EXPECT_EQ(Delta::fromJson(d.toJson()), d) << ops;
    }

    const Delta longRetain = delta(R"([{"retain":2147483647},{"retain":2147483647},{"insert":"x"}])");
    const Delta longDelete = delta(R"([{"delete":2147483647},{"delete":2147483647}])");
    // The deletes use up exactly the two retains and leave the inserted "x" alone, so the change
    // is +1 minus the deleted length.
    EXPECT_EQ(longRetain.compose(longDelete).changeLength(), 1 - 2 * kMaxOpLength);
    // The base is only 2 long, far less than the retains, yet plain retains are carried over
    // whole, and the inserted "x" turns into delete 1.
    EXPECT_EQ(longRetain.invert(Delta().insert(QStringLiteral("ab"))),
              delta(R"([{"retain":2147483647},{"retain":2147483647},{"delete":1}])"));

    const qsizetype far = std::numeric_limits<qsizetype>::max();
    // The exact answer, far + 2, does not fit the type, so only a lower bound is checked. A
    // wrapped result would be negative and fail it.
    EXPECT_GT(delta(R"([{"insert":"ab"}])").transformPosition(far), far / 8);
    // Here the position lies behind both deletes with plenty of room in the type, so the full
    // deleted length comes off and the result must be exact.
    EXPECT_EQ(longDelete.transformPosition(far / 8), far / 8 - 2 * kMaxOpLength);
}

// These functions work on plain attribute maps, in which a null value stands for removing that
// key.
TEST(Delta, AttributeAlgebra) {
    struct Case {
        const char* name;
        QJsonObject a;
        QJsonObject b;
        QJsonObject composed;      // keepNull false
        QJsonObject composedNull;  // keepNull true
        // What turns a into b: keys that b lacks become null, and keys with equal values are left
        // out, so equal maps give an empty diff.
        QJsonObject diff;
    };
    const Case cases[] = {
        {"disjoint",
         {{"bold", true}},
         {{"italic", true}},
         {{"bold", true}, {"italic", true}},
         {{"bold", true}, {"italic", true}},
         {{"bold", QJsonValue::Null}, {"italic", true}}},
        {"override",
         {{"color", "#000000"}},
         {{"color", "#ffffff"}},
         {{"color", "#ffffff"}},
         {{"color", "#ffffff"}},
         {{"color", "#ffffff"}}},
        {"null removes",
         {{"bold", true}, {"italic", true}},
         {{"bold", QJsonValue::Null}},
         {{"italic", true}},
         {{"bold", QJsonValue::Null}, {"italic", true}},
         {{"bold", QJsonValue::Null}, {"italic", QJsonValue::Null}}},
        {"equal", {{"bold", true}}, {{"bold", true}}, {{"bold", true}}, {{"bold", true}}, {}},
    };
    for (const Case& c : cases) {
        // Without the third argument nulls are dropped after they remove their key, which suits
        // inserted text; with true they remain, as a retain needs.
        EXPECT_EQ(composeAttributes(c.a, c.b), c.composed) << c.name;
        EXPECT_EQ(composeAttributes(c.a, c.b, true), c.composedNull) << c.name;
        EXPECT_EQ(diffAttributes(c.a, c.b), c.diff) << c.name;
        // Whatever a change does to `a`, its inverse takes it back.
        const Attributes changed = composeAttributes(c.a, c.b);
        // The change is the first argument and the old attributes the second. In "disjoint",
        // italic was added to bold, so the inverse has to null italic to leave only bold.
        EXPECT_EQ(composeAttributes(changed, invertAttributes(c.b, c.a)), c.a) << c.name;
    }
}

}  // namespace
}  // namespace norv::richtext
