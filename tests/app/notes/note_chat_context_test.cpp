/*
 * Checks the pure functions that turn a note, a PDF and linked drawings into the text given to a
 * chat. The first tests cover choosing the context, collecting link ids, flattening note content
 * and the exact prompt wording. The middle ones cover drawing summaries, where small builders make
 * scene elements and a fast label search is compared with a plain pairwise one on generated
 * scenes. The last tests cover which message pairs survive a change of context and how search hits
 * are laid out. The generators use fixed seeds, so a failing round can be run again.
 */
#include "app/features/notes/views/note_chat/note_chat_context.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include "app/features/canvas/models/canvas_model.h"
#include "app/features/notes/views/note_chat/note_chat_prompts.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using namespace note_chat;
using norv::test::jsonArray;
using norv::test::jsonObject;

TEST(NoteChatContext, ContextIdAndTypeFollowTheGivenIds) {
    struct Case {
        std::optional<QString> note;
        std::optional<QString> pdf;
        QString id;
        ContextType type;
    };
    // The note wins when both ids are given. An empty note id counts as absent, so the last row
    // falls through to the PDF instead of giving "note:" with nothing after it.
    const Case cases[] = {
        {"n1", std::nullopt, "note:n1", ContextType::note},
        {"n1", "p1", "note:n1", ContextType::note},
        {std::nullopt, "p1", "pdf:p1", ContextType::pdf},
        {std::nullopt, std::nullopt, "none", ContextType::none},
        {QString(), "p1", "pdf:p1", ContextType::pdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(contextId(c.note, c.pdf), c.id);
        EXPECT_EQ(contextTypeOf(c.note, c.pdf), c.type);
    }
}

TEST(NoteChatContext, LinkIdsSkipLegacyTitlesEmptyIdsAndDuplicatesInFirstAppearanceOrder) {
    // A link value may be an object or a string holding JSON, and both forms occur for notes and
    // canvases. "Old title" is not JSON, and the next two links have an empty and a null id, so
    // all three are skipped.
    const QJsonArray operations = jsonArray(R"([
        {"insert": "see "},
        {"insert": {"noteLink": "{\"id\":\"b\",\"title\":\"B\"}"}},
        {"insert": {"noteLink": {"id": "a", "title": "A"}}},
        {"insert": {"noteLink": {"id": "b", "title": "B again"}}},
        {"insert": {"noteLink": "Old title"}},
        {"insert": {"noteLink": "{\"id\":\"\",\"title\":\"none\"}"}},
        {"insert": {"noteLink": {"id": null}}},
        {"insert": {"canvasLink": {"id": "c1", "title": "Drawing"}}},
        {"insert": {"canvasLink": "{\"id\":\"c2\"}"}},
        {"insert": {"canvasLink": "{\"id\":\"c1\"}"}},
        {"insert": {"image": "x.png"}},
        {"insert": "\n"}
    ])");
    // b comes first because it appears first, and its second link adds nothing. The canvas link to
    // c2 has no title and is still taken, so the id alone decides.
    EXPECT_EQ(noteLinkIds(operations), (QStringList{"b", "a"}));
    EXPECT_EQ(canvasLinkIds(operations), (QStringList{"c1", "c2"}));
    EXPECT_TRUE(noteLinkIds(jsonArray(R"([{"insert": "plain\n"}])")).isEmpty());
}

TEST(NoteChatContext, PlainTextJoinsTextInsertsAndFoldsLineBreaks) {
    struct Case {
        const char* name;
        const char* operations;
        // No value means the content could not be read, which differs from readable content with
        // no text. The second function under test folds both into an empty string.
        std::optional<QString> text;
    };
    // In the first row the image is skipped and the texts join to "Hello\n\n\nworld!\n". The run
    // of three breaks becomes one space and the end is trimmed, giving "Hello world!". In the
    // fourth row a single entry that is not a map voids the whole result, although "a" came before
    // it.
    const Case cases[] = {
        {"text and embeds",
         R"([{"insert": "Hello\n\n\nworld"}, {"insert": {"image": "a"}}, {"insert": "!\n"}])",
         "Hello world!"},
        {"only breaks", R"([{"insert": "\n\n"}])", ""},
        {"trimmed", R"([{"insert": "  a \n"}])", "a"},
        {"not a map", R"([{"insert": "a"}, 5])", std::nullopt},
        {"empty", "[]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainText(jsonArray(c.operations)), c.text);
        EXPECT_EQ(plainTextOrEmpty(jsonArray(c.operations)), c.text.value_or(QString()));
    }
}

TEST(NoteChatContext, TheThreeContextTextsReadExactly) {
    EXPECT_EQ(
        generalContextText(),
        QStringLiteral(
            "🌟 **General Assistant Mode**\n\nHello! I'm your versatile AI assistant ready to help with a "
            "wide "
            "range of tasks.\n\n**Instructions:**\n"
            "🤝 **Engage**: Respond with clarity and enthusiasm.\n"
            "🛠️ **Support**: Answer questions, brainstorm ideas, and explain concepts.\n"
            "🔄 **Be Flexible**: Adapt from casual conversation to complex problem solving.\n"
            "😊 **Stay Friendly**: Keep a warm, approachable tone.\n"
            "🎨 **Use Emojis**: Keep the conversation lively and engaging.\n"
            "💬 **Be Natural**: Be conversational, not overly formal.\n"
            "✨ **Stay Positive**: Keep an optimistic, helpful attitude.\n"
            "📝 **Use Markdown**: Always format with proper Markdown: headers, bold, italic, lists and code "
            "blocks.\n\nHow can I help you today? 🌈 Feel free to ask me anything!\n"));
    const QString pdf = pdfContextText("report.pdf");
    EXPECT_TRUE(
        pdf.startsWith(QStringLiteral("📚 **PDF Assistant Mode**\n\nYou are an AI assistant helping with a "
                                      "PDF document titled \"report.pdf\".\n\n"
                                      "**Document Information:**\nThis PDF is stored in a vector database. "
                                      "Relevant content will be retrieved "
                                      "automatically via vector search when you ask "
                                      "questions.\n\n**Instructions:**\n❓ **Answer Questions**:")));
    EXPECT_TRUE(pdf.endsWith(
        QStringLiteral("\n\nReady to dive in! 🚀 What would you like to know about this document?\n")));
    // The checks above pin just the beginning and the end. Counting the line breaks also catches a
    // line added to or lost from the middle.
    EXPECT_EQ(pdf.count(u'\n'), 18);

    // Without links both link sections vanish, but the line breaks around them stay, which is why
    // several blank lines stand before the instructions.
    const QString bare = noteContextText("Plan", "body text", {}, {});
    EXPECT_TRUE(bare.startsWith(QStringLiteral(
        "📝 **Note Assistant Mode**\n\nYou are an AI assistant helping with a note titled \"Plan\".\n\n"
        "**Current Note Content:**\n---\nbody text\n---\n\n\n\n**Instructions:**\n✨ **Understand**:")));
    EXPECT_TRUE(bare.endsWith(QStringLiteral("\n\nReady to help! 📚 How can I assist you with this note?\n")));

    // A linked note with no text is still listed, as "- B: " with its trailing space, so the model
    // learns that the link exists.
    const QString linked = noteContextText("Plan", "body", {{"A", "alpha"}, {"B", ""}}, {{"D", "텍스트:1"}});
    EXPECT_TRUE(linked.contains(QStringLiteral(
        "body\n---\n\n**Linked Notes:**\n---\n- A: alpha\n- B: \n---\n\n\n**Linked Diagrams:**\n---\n- D: "
        "텍스트:1\n---\n\n\n**Instructions:**\n")));
}

// Builds any sized shape: the ellipse and the diamond below come from here too, through the type
// argument.
QJsonObject rect(const char* id, double x, double y, double w, double h, const char* type = "rectangle") {
    return QJsonObject{{"type", type}, {"id", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// Texts are a fixed 10 by 10, so the centre lies 5 right of and 5 below the given point. The
// distances expected below depend on that. Without a container the key is left out altogether,
// which marks the text as free.
QJsonObject text(const char* content, double x, double y, const char* container = nullptr) {
    QJsonObject element{{"type", "text"}, {"text", content}, {"x", x},
                        {"y", y},         {"width", 10},     {"height", 10}};
    if (container) element.insert("containerId", container);
    return element;
}

// Has bindings but no position or id, so a connection can be resolved from the two bound element
// ids alone.
QJsonObject arrow(const char* from, const char* to) {
    return QJsonObject{{"type", "arrow"},
                       {"startBinding", QJsonObject{{"elementId", from}}},
                       {"endBinding", QJsonObject{{"elementId", to}}}};
}

// Returns an optional so that a row of the table can also hold no scene at all.
std::optional<QJsonObject> scene(const QJsonArray& elements) {
    return QJsonObject{{"elements", elements}};
}

TEST(NoteChatContext, DrawingSummariesFollowTheirRules) {
    struct Case {
        const char* name;
        std::optional<QJsonObject> scene;
        QString summary;
    };
    // Seven arrows between the same two boxes separate counting from sampling: the counts say 7
    // while the sample stops at five. No text exists here, so the boxes are labelled by their
    // type.
    QJsonArray sevenArrows{rect("a", 0, 0, 10, 10), rect("b", 100, 0, 10, 10)};
    for (int i = 0; i < 7; ++i) sevenArrows.append(arrow("a", "b"));
    // Example texts stop at three. A binding to an unknown element shows the first six characters
    // of its id, so "abcdefghij" becomes "abcdef". In the tie row the box centre is (50, 50) and
    // the text centres are (40, 50) and (60, 50), both 10 away, so the earlier one wins; measured
    // from the corners, "right" would be nearer. Freehand strokes and images are not counted,
    // which leaves nothing to summarize.
    const Case cases[] = {
        {"two boxes and an arrow",
         scene({rect("r1", 0, 0, 100, 50), rect("r2", 200, 0, 100, 50), text("A", 10, 10, "r1"),
                text("B", 210, 10, "r2"), arrow("r1", "r2")}),
         "텍스트:2, 사각형:2, 화살표:1, 연결:1\n\n예시 텍스트: \"A\" · \"B\"\n\n연결 샘플: A -> B"},
        {"four texts", scene({text("one", 0, 0), text("two", 0, 0), text("three", 0, 0), text("four", 0, 0)}),
         "텍스트:4\n\n예시 텍스트: \"one\" · \"two\" · \"three\""},
        {"seven arrows", scene(sevenArrows),
         "사각형:2, 화살표:7, 연결:7\n\n연결 샘플: rectangle -> rectangle, rectangle -> rectangle, rectangle "
         "-> "
         "rectangle, rectangle -> rectangle, rectangle -> rectangle"},
        {"unknown binding", scene({rect("box", 0, 0, 10, 10), arrow("box", "abcdefghij")}),
         "사각형:1, 화살표:1, 연결:1\n\n연결 샘플: rectangle -> abcdef"},
        {"nearest text anywhere",
         scene({rect("far", 1000, 1000, 10, 10), text("near", 900, 900), text("farther", 0, 0),
                arrow("far", "far")}),
         "텍스트:2, 사각형:1, 화살표:1, 연결:1\n\n예시 텍스트: \"near\" · \"farther\"\n\n연결 샘플: near -> "
         "near"},
        {"tie keeps the earlier text",
         scene(
             {rect("box", 0, 0, 100, 100), text("left", 35, 45), text("right", 55, 45), arrow("box", "box")}),
         "텍스트:2, 사각형:1, 화살표:1, 연결:1\n\n예시 텍스트: \"left\" · \"right\"\n\n연결 샘플: left -> "
         "left"},
        {"ellipse, diamond and line",
         scene({rect("e", 0, 0, 1, 1, "ellipse"), rect("d", 0, 0, 1, 1, "diamond"),
                QJsonObject{{"type", "line"}}}),
         "타원:1, 다이아몬드:1, 선:1"},
        {"empty content", std::nullopt, "내용 없음"},
        {"freehand only", scene({QJsonObject{{"type", "freedraw"}}, QJsonObject{{"type", "image"}}}),
         "요약 불가"},
        {"elements not a list", QJsonObject{{"elements", "nope"}},
         "요약 중 오류: \"elements\" is not a list"},
        {"binding not a map", scene({QJsonObject{{"type", "arrow"}, {"startBinding", 3}}}),
         "요약 중 오류: a binding is not a map"},
        {"coordinate not a number", scene({text("t", 0, 0), QJsonObject{{"type", "rectangle"}, {"x", "1"}}}),
         "요약 중 오류: a coordinate is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Malformed scenes are expected to return a summary that names the problem, not to throw,
        // so one bad drawing cannot stop the prompt from being built.
        EXPECT_EQ(summarizeScene(c.scene), c.summary);
    }

    // Content that cannot be parsed reads the same as a canvas with no content, so neither gives
    // the error text used for a parsed but malformed scene.
    CanvasModel notJson;
    notJson.content = QStringLiteral("not json");
    EXPECT_EQ(summarizeExcalidraw(notJson), QStringLiteral("내용 없음"));
    CanvasModel blank;
    EXPECT_EQ(summarizeExcalidraw(blank), QStringLiteral("내용 없음"));
}

TEST(NoteChatContext, ShapeLabelsTakeBoundTextThenInsideThenNearestThenTypeThenId) {
    // The blank text has its centre at (50, 50), exactly the middle of the shapes s1 and s2 below.
    // It would win on distance, so these checks also show that blank texts are passed over.
    const QList<QJsonObject> texts{text("bound", 500, 500, "s1"), text("inside", 40, 40), text("  ", 45, 45)};
    // Binding beats position: "bound" lies far outside the box, while "inside" is within it.
    EXPECT_EQ(inferShapeLabel(rect("s1", 0, 0, 100, 100), texts), QStringLiteral("bound"));
    EXPECT_EQ(inferShapeLabel(rect("s2", 0, 0, 100, 100), texts), QStringLiteral("inside"));
    // Gets its own list because in the shared one "bound", with its centre at (505, 505), would be
    // nearer to this shape than "inside" at (45, 45).
    EXPECT_EQ(inferShapeLabel(rect("s3", 480, 480, 10, 10), {text("inside", 40, 40)}),
              QStringLiteral("inside"));
    // With no texts the label falls back to the type, then to the first six characters of the id,
    // then to a fixed Korean word, so it is never empty here.
    EXPECT_EQ(inferShapeLabel(rect("s4", 0, 0, 1, 1), {}), QStringLiteral("rectangle"));
    EXPECT_EQ(inferShapeLabel(QJsonObject{{"id", "abcdefgh"}}, {}), QStringLiteral("abcdef"));
    EXPECT_EQ(inferShapeLabel(QJsonObject{}, {}), QStringLiteral("도형"));
}

TEST(NoteChatContext, TheFastLabelSearchAgreesWithThePlainOneOnRandomScenes) {
    // The seed fixes the sequence of numbers. The order in which a call evaluates its arguments is
    // up to the compiler, though, so builds from different compilers may see different scenes.
    QRandomGenerator random(7);
    for (int round = 0; round < 40; ++round) {
        QList<QJsonObject> shapes, texts;
        const int count = 1 + int(random.bounded(60));
        for (int i = 0; i < count; ++i) {
            const QByteArray id = QByteArray::number(i);
            // Coarse coordinates, so that ties and edge hits happen.
            shapes.append(rect(id.constData(), random.bounded(10) * 10, random.bounded(10) * 10,
                               random.bounded(5) * 10, random.bounded(5) * 10));
            // About one text in four is blank and must be ignored by both searches.
            QJsonObject t = text(random.bounded(4) == 0 ? " " : QByteArray("t" + id).constData(),
                                 random.bounded(10) * 10, random.bounded(10) * 10);
            // Ids are the numbers below count, so a bound text always names an existing shape, and
            // several texts may name the same one. That exercises the choice among bound texts as
            // well.
            if (random.bounded(5) == 0) t.insert("containerId", QString::number(random.bounded(count)));
            texts.append(t);
        }
        // The pairwise search is the reference. A change to the label rules has to be made in both
        // functions, or this comparison fails.
        EXPECT_EQ(shapeLabels(shapes, texts), shapeLabelsByPairs(shapes, texts)) << "round " << round;
    }
}

TEST(NoteChatContext, TheGridSearchAgreesWithThePlainOneOnColumnsAndFarAwayShapes) {
    QRandomGenerator random(11);
    // Each layout strains a search that divides the plane into cells. One column gives the texts
    // no width to divide, an offset of 1e6 puts the shapes well outside the texts' area, and
    // negative sizes turn a shape's edges around. With coordinates near 1e300, squaring a
    // difference of that size overflows a double to infinity.
    const struct {
        const char* name;
        double textX, textSpread, shapeOffset, shapeSize;
    } layouts[] = {
        {"one column of texts", 0, 0, 0, 40},
        {"shapes far outside the texts", 0, 100, 1e6, 40},
        {"shapes of no size and negative size", 0, 100, 0, -20},
        {"coordinates near the double range", 1e300, 1e300, 0, 1e300},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        for (int round = 0; round < 10; ++round) {
            QList<QJsonObject> shapes, texts;
            const int count = 1 + int(random.bounded(80));
            for (int i = 0; i < count; ++i) {
                const QByteArray id = QByteArray::number(i);
                // Gives shapes the same vertical steps as the texts, 0 to 190 in tens, so equal
                // distances are common unless the layout moves the shapes away.
                const double step = random.bounded(20) * 10;
                shapes.append(rect(id.constData(), layout.textX + layout.shapeOffset + random.bounded(3) * 10,
                                   step + layout.shapeOffset, layout.shapeSize * random.bounded(3),
                                   layout.shapeSize));
                texts.append(text(QByteArray("t" + id).constData(),
                                  layout.textX + layout.textSpread * random.bounded(3),
                                  random.bounded(20) * 10));
            }
            EXPECT_EQ(shapeLabels(shapes, texts), shapeLabelsByPairs(shapes, texts)) << "round " << round;
        }
    }
}

// A summary labels only the shapes its sampled connections name. With every text far from every shape, where
// one label is a search through all the texts, it weighs each text a few times, not once for every shape;
// the labels it shows are those of the plain search.
TEST(NoteChatContext, ASummaryOfTextsFarFromItsShapesWeighsEachTextAFewTimes) {
    const int count = 4000;
    QJsonArray elements;
    QList<QJsonObject> shapes, texts;
    for (int i = 0; i < count; ++i) {
        const QByteArray id = "s" + QByteArray::number(i);
        shapes.append(rect(id.constData(), i * 37 % 20000, i * 53 % 20000, 120, 60));
        // Text positions start at x = 100000, while no shape reaches beyond 20119, so no shape
        // contains a text and each label needs the nearest-text rule.
        texts.append(text(QByteArray("label " + QByteArray::number(i)).constData(), 100000 + i * 41 % 20000,
                          i * 29 % 20000));
        elements.append(shapes.last());
        elements.append(texts.last());
        // Arrow i joins shape i to the next one and the last wraps round to s0, so all 4000 arrows
        // have two known ends and count as connections.
        elements.append(
            arrow(id.constData(), QByteArray("s" + QByteArray::number((i + 1) % count)).constData()));
    }
    // The five sampled arrows run from s0 to s5 and so name six shapes. Labelling just these the
    // plain way takes 6 * 4000 = 24000 comparisons, against 16 million for all the shapes.
    const QStringList expected = shapeLabelsByPairs(shapes.mid(0, 6), texts);
    QStringList sample;
    for (int i = 0; i < 5; ++i) sample.append(expected[i] + QStringLiteral(" -> ") + expected[i + 1]);

    // The counter is a running total, so the difference is what counts. It is read after the
    // expected labels are computed, which keeps their comparisons out of the measurement.
    const qint64 before = textsComparedForLabels();
    const QString summary = summarizeScene(scene(elements));
    // The bound is 80000. Six full passes over the texts would take 24000 and fit, while one pass
    // for each of the 4000 shapes would be far over it.
    EXPECT_LE(textsComparedForLabels() - before, 20 * count);
    EXPECT_EQ(summary,
              QStringLiteral("텍스트:4000, 사각형:4000, 화살표:4000, 연결:4000\n\n예시 텍스트: \"label 0\" · "
                             "\"label 1\" · \"label 2\"\n\n연결 샘플: ") +
                  sample.join(QStringLiteral(", ")));
}

TEST(NoteChatContext, CarryOverDropsTheOldNoteOrPdfPairOnly) {
    using norv::llm::ChatMessage;
    const QString noteText = noteContextText("N", "b", {}, {});
    // The same input opens all three contexts, so the reply text must tell a note or PDF context
    // from a general one. The first pair goes and the real exchange stays.
    EXPECT_EQ(carriedOver({ChatMessage::human(kContextPairInput), ChatMessage::ai(noteText),
                           ChatMessage::human("q"), ChatMessage::ai("a")}),
              (QList<Pair>{{"q", "a"}}));
    // A question still waiting for its reply does not make a pair, so once the PDF context is
    // dropped nothing is left.
    EXPECT_EQ(carriedOver({ChatMessage::human(kContextPairInput), ChatMessage::ai(pdfContextText("f")),
                           ChatMessage::human("q")}),
              QList<Pair>{});
    // The general context is kept as an ordinary pair, since it is not about a document that has
    // been left behind.
    EXPECT_EQ(carriedOver({ChatMessage::human(kContextPairInput), ChatMessage::ai(generalContextText()),
                           ChatMessage::human("q"), ChatMessage::ai("a")}),
              (QList<Pair>{{kContextPairInput, generalContextText()}, {"q", "a"}}));
}

TEST(NoteChatPrompts, HitsAndChunksAreShownWithOneDecimalAndChunksCountFromOne) {
    const QJsonObject hit =
        jsonObject(R"({"space_title": "Lab", "max_similarity": 0.8766, "avg_similarity": 0.5,
        "matched_queries": ["a", "b"], "query_count": 2, "content": "  body  "})");
    // Similarities are shown as percentages rounded to one decimal: 0.8766 becomes 87.7% and 0.5
    // becomes 50.0%. The content is trimmed, so its surrounding spaces do not reach the prompt.
    EXPECT_EQ(spaceHitBlock(hit), QStringLiteral("출처: Lab\n관련도: 87.7% (최고) / 50.0% (평균)\n매칭 쿼리: "
                                                 "a, b\n매칭 수: 2개 쿼리\n내용:\nbody\n"));
    // The stored index starts at 0 and the shown number at 1, so index 0 reads as chunk 1.
    EXPECT_EQ(pdfChunkBlock("f.pdf", jsonObject(R"({"chunk_index": 0, "content": " text "})")),
              QStringLiteral("📄 PDF: f.pdf\n📖 청크 1:\ntext\n"));
    // Twenty copies of one hit, told apart by their titles alone, make the cut visible.
    QList<QJsonObject> twenty;
    for (int i = 0; i < 20; ++i) {
        QJsonObject h = hit;
        h.insert("space_title", QStringLiteral("S%1").arg(i));
        twenty.append(h);
    }
    const QString prompt = spacePrompt("why?", twenty);
    // Titles start at S0, so S14 is the fifteenth hit and the last one kept. The line break after
    // the number makes the match exact.
    EXPECT_TRUE(prompt.contains(QStringLiteral("출처: S14\n")));
    EXPECT_FALSE(prompt.contains(QStringLiteral("출처: S15\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Original Question: why?\n")));
    // The space between the full stop and the blank line is part of the expected text, so trimming
    // the title line would fail here.
    EXPECT_TRUE(pdfPrompt("f.pdf", {jsonObject(R"({"chunk_index": 4, "content": "c"})")})
                    .contains(QStringLiteral("titled \"f.pdf\". \n\n📚 **How this works:**")));
}

}  // namespace
}  // namespace app
