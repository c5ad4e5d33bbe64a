/*
 * Tests note search from its parts up to whole searches. Tables of cases cover the patterns and
 * filter text made from a keyword, the text taken out of note content, and the relevance test on
 * plain and packed texts. The later cases then insert rows through the backend client as the
 * signed-in user, call searchNotes on an embedded backend, and check titles, ids and the counts it
 * prints. A second search, written as plain backend requests, serves as the reference for the one
 * that works on kept texts. Wrapping transports log, limit or refuse requests to show their order
 * and what a failure leads to.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <utility>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/repo/note_search.h"
#include "app/features/notes/repo/note_text_index.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_parser.h"
#include "platform/text/text_similarity.h"
#include "tests/app/notes/note_content_fixture.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/console_capture.h"
#include "tests/support/source_tree.h"

namespace app::test {
namespace {

using namespace note_search;

// --- Patterns -------------------------------------------------------------------------------------

struct PatternCase {
    // A keyword and the patterns expected from it. The word list is ordered: the keyword between
    // spaces, at the start, at the end, and as the whole text.
    QString keyword;
    QStringList word;
    QString original;
    QString noSpace;
    QString flexible;
};

// The keyword is trimmed and its special characters are escaped. In the flexible form a run of
// whitespace turns into one wildcard, so a tab and a space between "a" and "b_c" give a single %
// there; the original form keeps both characters, and the form without spaces drops them. The
// wildcards added this way stay unescaped.
TEST(NoteSearchPatterns, BuildsWordOriginalAndFlexiblePatternsWithEscapes) {
    const PatternCase cases[] = {
        {QStringLiteral("  machine learning "),
         {QStringLiteral("% machine learning %"), QStringLiteral("machine learning %"),
          QStringLiteral("% machine learning"), QStringLiteral("machine learning")},
         QStringLiteral("%machine learning%"),
         QStringLiteral("%machinelearning%"),
         QStringLiteral("%machine%learning%")},
        {QStringLiteral("노트"),
         {QStringLiteral("% 노트 %"), QStringLiteral("노트 %"), QStringLiteral("% 노트"),
          QStringLiteral("노트")},
         QStringLiteral("%노트%"),
         QStringLiteral("%노트%"),
         QStringLiteral("%노트%")},
        // The keyword's own wildcards and backslashes are matched literally.
        {QStringLiteral("50%_a\\b"),
         {QStringLiteral("% 50\\%\\_a\\\\b %"), QStringLiteral("50\\%\\_a\\\\b %"),
          QStringLiteral("% 50\\%\\_a\\\\b"), QStringLiteral("50\\%\\_a\\\\b")},
         QStringLiteral("%50\\%\\_a\\\\b%"),
         QStringLiteral("%50\\%\\_a\\\\b%"),
         QStringLiteral("%50\\%\\_a\\\\b%")},
        {QStringLiteral("a\t b_c"),
         {QStringLiteral("% a\t b\\_c %"), QStringLiteral("a\t b\\_c %"), QStringLiteral("% a\t b\\_c"),
          QStringLiteral("a\t b\\_c")},
         QStringLiteral("%a\t b\\_c%"),
         QStringLiteral("%ab\\_c%"),
         QStringLiteral("%a%b\\_c%")},
    };
    for (const PatternCase& c : cases) {
        const SearchPatterns p = searchPatterns(c.keyword);
        EXPECT_EQ(p.word, c.word) << c.keyword.toStdString();
        EXPECT_EQ(p.original, c.original) << c.keyword.toStdString();
        EXPECT_EQ(p.noSpace, c.noSpace) << c.keyword.toStdString();
        EXPECT_EQ(p.flexible, c.flexible) << c.keyword.toStdString();
    }
}

TEST(NoteSearchPatterns, OrFilterQuotesEveryValue) {
    // Each pattern yields two terms, one on the title and one on the first insert, so two patterns
    // make four. A quote inside a value is escaped, and the comma, bracket and dots of the second
    // value stay within its quotes instead of starting a new term.
    EXPECT_EQ(titleOrFirstTextFilter({QStringLiteral("%a\"b%"), QStringLiteral("x),y.eq.1")}),
              QStringLiteral("title.ilike.\"%a\\\"b%\", content->0->>insert.ilike.\"%a\\\"b%\", "
                             "title.ilike.\"x),y.eq.1\", content->0->>insert.ilike.\"x),y.eq.1\""));
}

// --- Content text ---------------------------------------------------------------------------------

TEST(NoteSearchContent, ExtractsInsertTextsAndEmbedForms) {
    // An operation without an insert adds nothing, while an insert that is null adds the word
    // "null". An embed prints as a map without quotes around its key and value.
    const struct {
        const char* json;
        QString expected;
    } cases[] = {
        {R"(["x"])", QString()},  // not maps: nothing
        {R"([{"insert": "Hello "}, {"insert": "world\n", "attributes": {"bold": true}}])",
         QStringLiteral("Hello world\n")},
        {R"([{"insert": ""}, {"retain": 3}, {"insert": {"image": "http://h/a.png"}}, {"insert": "\n"}])",
         QStringLiteral("{image: http://h/a.png}\n")},
        {R"([{"insert": 5}, {"insert": true}, {"insert": null}])", QStringLiteral("5truenull")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extractContent(QJsonDocument::fromJson(c.json).array()), c.expected) << c.json;
    // Content that is not a list of operations prints as the value itself.
    EXPECT_EQ(extractContent(QJsonValue(QStringLiteral("plain"))), QStringLiteral("plain"));
    EXPECT_EQ(extractContent(QJsonValue(3.5)), QStringLiteral("3.5"));
}

// Any number an answer carries prints; only whole numbers within 64 bits print without a fraction.
TEST(NoteSearchContent, NumbersOfAnySizePrintAsNumbers) {
    // The edge at 2^63 needs care, because the largest qint64 turned into a double rounds up to
    // 2^63 itself. The lower end, -2^63, is exact and still prints as a whole number.
    const struct {
        double number;
        const char* expected;
    } cases[] = {
        {0, "0"},
        {-42, "-42"},
        {9007199254740992.0, "9007199254740992"},          // 2^53
        {-9223372036854775808.0, "-9223372036854775808"},  // -2^63, the smallest qint64
        {9223372036854775808.0, "9223372036854776000"},    // 2^63, one past the largest
        {8.88889e123, "8.88889e+123"},
        {-1e300, "-1e+300"},
        {0.25, "0.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textForm(QJsonValue(c.number)), QString::fromLatin1(c.expected)) << c.number;
}

// --- Question test and relevance ------------------------------------------------------------------

struct RelevanceCase {
    const char* name;
    QString title;
    QString content;
    QString keyword;
    QString question;
    // What the question alone decides; the field after it is the verdict with the keyword counted
    // in. A keyword hit therefore has false here and true there.
    bool questionTest;
    bool relevant;
};

TEST(NoteSearchRelevance, KeywordWordContainmentAndQuestionWords) {
    // The question "zzz" is found in no text, so those cases rest on the keyword; the others use a
    // keyword that is absent, so the question decides. A question with no words at all lets any
    // note pass, while one made of particles alone lets none through: after dropping them there is
    // nothing left to find.
    const RelevanceCase cases[] = {
        {"ascii whole word", QStringLiteral("Intro to AI"), QString(), QStringLiteral("ai"),
         QStringLiteral("zzz"), false, true},
        {"containment inside a word", QStringLiteral("fair"), QString(), QStringLiteral("ai"),
         QStringLiteral("zzz"), false, true},
        {"keyword with spaces removed", QString(), QStringLiteral("machinelearning basics"),
         QStringLiteral("machine learning"), QStringLiteral("zzz"), false, true},
        {"hangul keyword by containment", QStringLiteral("리액트 공부"), QString(), QStringLiteral("리액트"),
         QStringLiteral("zzz"), false, true},
        {"whole question contained", QStringLiteral("오늘의 할 일 목록"), QString(), QStringLiteral("없음"),
         QStringLiteral("할 일"), true, true},
        // Particles are dropped as whole words: "회의" and "내용" remain; one of two found = 0.5.
        {"particles dropped", QStringLiteral("회의록"), QStringLiteral("다음 주"), QStringLiteral("없음"),
         QStringLiteral("회의 의 내용 은"), true, true},
        // One of four words found (0.25) is below 0.3.
        {"below ratio", QStringLiteral("alpha"), QString(), QStringLiteral("none"),
         QStringLiteral("alpha beta gamma delta"), false, false},
        // One of three (0.33) reaches 0.3.
        {"at ratio", QStringLiteral("alpha"), QString(), QStringLiteral("none"),
         QStringLiteral("alpha beta gamma"), true, true},
        {"particle attached stays", QStringLiteral("회의"), QString(), QStringLiteral("없음"),
         QStringLiteral("회의를 준비 일정 확인"), false, false},
        {"only particles", QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("none"),
         QStringLiteral("의 를 및"), false, false},
        {"empty question", QStringLiteral("title"), QString(), QStringLiteral("none"), QString(), true, true},
        {"whitespace question", QStringLiteral("title"), QString(), QStringLiteral("none"),
         QStringLiteral("  \t "), true, true},
        {"case folded", QStringLiteral("GRAPH Theory"), QString(), QStringLiteral("Graph"),
         QStringLiteral("zzz"), false, true},
        {"regex characters in keyword", QStringLiteral("c++ notes"), QString(), QStringLiteral("c++"),
         QStringLiteral("zzz"), false, true},
    };
    for (const RelevanceCase& c : cases) {
        EXPECT_EQ(containsUserQuery(c.title, c.content, c.question), c.questionTest) << c.name;
        EXPECT_EQ(isRelevant(c.title, c.content, c.keyword, c.question), c.relevant) << c.name;
        // The same test prepared once for a keyword and question, so that it can run over many
        // notes; it has to agree with the free function.
        const RelevanceTest test(c.keyword, c.question);
        EXPECT_EQ(test.matches(LoweredText(c.title), LoweredText(c.content)), c.relevant) << c.name;
        // As the search runs it on the texts it keeps.
        const PackedText title(c.title), content(c.content);
        // mayMatch is a cheap first look that may say yes without cause, which the full match then
        // corrects. A wrong no could not be corrected and would lose the note, and the relevant
        // cases would catch it.
        EXPECT_EQ(test.mayMatch(title, content) && test.matches(title.unpack(), content.unpack()), c.relevant)
            << c.name;
        // As the kept texts of a note hold them: one pair of signatures for title and content.
        PackedText sharedTitle(c.title), sharedContent(c.content);
        // Changes both arguments, which is why these are fresh copies and not the pair used above.
        PackedText::shareSignatures(sharedTitle, sharedContent);
        EXPECT_EQ(test.mayMatch(sharedTitle, sharedContent) &&
                      test.matches(sharedTitle.unpack(), sharedContent.unpack()),
                  c.relevant)
            << c.name;
    }
}

TEST(NoteSearchRelevance, PackedTextsUnpackToTheLoweredTextOfTheirText) {
    // Texts that strain the packing: an empty one, plain ASCII, mixed scripts, a leading byte
    // order mark with letters whose lower case is irregular, and surrogates without a partner,
    // which are not valid UTF-16.
    const QString texts[] = {
        QString(),
        QStringLiteral("Plain ASCII, Mixed Case\n"),
        QStringLiteral("회의 정리 GRAPH 노트\t요약"),
        QStringLiteral("\uFEFFÄÖÜ straße ΣΊΣΥΦΟΣ İstanbul"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogates ") + QChar(0xDC00),
    };
    for (const QString& text : texts) {
        const LoweredText expected(text);
        const PackedText packed(text);
        const LoweredText unpacked = packed.unpack();
        // Packing must lose nothing: the unpacked text equals what lowering the original directly
        // gives, with and without its whitespace.
        EXPECT_EQ(unpacked.lower, expected.lower) << text.toStdString();
        EXPECT_EQ(unpacked.compact, expected.compact) << text.toStdString();
        // The signatures are the lowered text's own: a needle it holds is never ruled out.
        EXPECT_TRUE(packed.lowerSignature().mayContain(TextSignature(expected.lower)));
        EXPECT_TRUE(packed.compactSignature().mayContain(TextSignature(expected.compact)));
        // The UTF-8 form is left empty for texts that would not survive the round trip. A lone
        // surrogate has no UTF-8 form, and Qt drops a leading byte order mark when decoding. The
        // equality checks above show that such texts still unpack correctly.
        EXPECT_EQ(packed.lowerUtf8().empty(), expected.lower.isEmpty() || !expected.lower.isValidUtf16() ||
                                                  expected.lower.startsWith(QChar::ByteOrderMark));
        // Sharing its signatures with another text, each still holds its own needles, and unpacks the same.
        for (const QString& other : texts) {
            // New objects for every pair, since sharing alters both. A text is paired with itself
            // too.
            PackedText first(text), second(other);
            PackedText::shareSignatures(first, second);
            const LoweredText otherExpected(other);
            // After sharing, either signature answers for both texts, so each must let through
            // what the other one holds.
            for (const PackedText* shared : {&first, &second}) {
                EXPECT_TRUE(shared->lowerSignature().mayContain(TextSignature(expected.lower)));
                EXPECT_TRUE(shared->lowerSignature().mayContain(TextSignature(otherExpected.lower)));
                EXPECT_TRUE(shared->compactSignature().mayContain(TextSignature(expected.compact)));
                EXPECT_TRUE(shared->compactSignature().mayContain(TextSignature(otherExpected.compact)));
            }
            // Sharing touches the signatures; the texts themselves stay apart.
            EXPECT_EQ(first.unpack().lower, expected.lower);
            EXPECT_EQ(second.unpack().compact, otherExpected.compact);
        }
    }
}

TEST(NoteSearchRelevance, WhitespaceRemovalDropsExactlyWhatQCharCountsAsSpace) {
    // Walks through all 65536 UTF-16 units, surrogates included. The counter is wider than a unit
    // because a 16-bit one would wrap to 0 before reaching the limit, and the loop would not end.
    for (char32_t unit = 0; unit < 0x10000; ++unit) {
        const QChar c{char16_t(unit)};
        const QString text = QStringLiteral("a") + c + QStringLiteral("b");
        EXPECT_EQ(withoutWhitespace(text), c.isSpace() ? QStringLiteral("ab") : text) << unsigned(unit);
    }
}

// --- Search on the embedded backend ---------------------------------------------------------------

// Forwards to another transport, row notices included, and names each request on the notes as it is sent
// and as its answer arrives: "all" reads every visible note's texts, "probe" is a search's first request.
class NotesReadLog : public RefusingTransport {
public:
    using RefusingTransport::RefusingTransport;

    // Request names in the order they happened. The position of one entry before another is what
    // shows that one request waited for the other.
    QStringList events;
    // Called as a probe is sent.
    std::function<void()> onProbe;

    QCoro::Task<norv::backend::Response> execute(norv::backend::Query query) override {
        // Reading the text columns for particular ids is a refresh of some notes, so a filter on
        // id keeps such a request from being counted as "all".
        const bool byId = std::any_of(query.filters.cbegin(), query.filters.cend(),
                                      [](const norv::backend::FilterNode& f) { return f.column == u"id"; });
        // Told apart by table, columns, filters and limit. A probe asks for the id column with a
        // limit of 0, so it brings no rows back. This has to be settled before the query is moved
        // into the forwarded call.
        const QString kind = query.table != u"notes"                            ? QStringLiteral("other")
                             : query.columns == NoteTextIndex::kSelect && !byId ? QStringLiteral("all")
                             : query.limit == 0 && query.columns == QStringLiteral("id")
                                 ? QStringLiteral("probe")
                                 : QStringLiteral("rows");
        events.append(kind);
        if (kind == u"probe" && onProbe) onProbe();
        auto running = RefusingTransport::execute(std::move(query));
        norv::backend::Response response = co_await running;
        // A request that fails leaves no such entry, because the exception leaves the coroutine at
        // the co_await above.
        events.append(kind + QStringLiteral(" answered"));
        co_return response;
    }
};

class NoteSearchTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The user "me" is added last and is the one signed in when a case starts, so cases can
        // add their own notes straight away.
        other = addUser(QStringLiteral("other@example.com"), QStringLiteral("other"));
        me = addUser(QStringLiteral("me@example.com"), QStringLiteral("me"));
        repo = std::make_unique<NoteRepository>(backend());
    }

    QString addNote(const QString& title, const QString& text, bool shared = false) {
        return addContent(title, textContent(text), shared);
    }

    // The owner is whoever is signed in at the time, which is how cases create notes of another
    // user. The row goes to the backend directly and not through the repository, so the search has
    // to learn of it by itself.
    QString addContent(const QString& title, const QJsonArray& content, bool shared = false) {
        QJsonObject row;
        row.insert(QStringLiteral("title"), title);
        row.insert(QStringLiteral("content"), content);
        row.insert(QStringLiteral("creator_id"), backend().transport()->userId());
        row.insert(QStringLiteral("is_shared"), shared);
        return wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    void signInAs(const QString& email) {
        wait(auth().signInWithPassword(email, QStringLiteral("password-1234")));
    }

    // Searches with the id of "me" and gives the titles in ranked order; cases that care about the
    // set alone sort them afterwards.
    QStringList search(const QString& keyword, const QString& question, bool includeShared = true) {
        QStringList titles;
        for (const NoteModel& note : wait(repo->searchNotes(keyword, question, me, includeShared)))
            titles.append(note.title);
        return titles;
    }

    // The count printed after the first (and second) query: what the backend's filters let through.
    static int backendRows(const norv::test::ConsoleCapture& console) {
        const QStringList lines = console.lines();
        // The count is the line right after this header. Without the header, or with nothing after
        // it, the result is -1, which cannot be taken for a count of 0 rows.
        const int header = console.indexOf(QStringLiteral("////// Search Note response (first query)////"));
        return header >= 0 && header + 1 < lines.size() ? lines[header + 1].toInt() : -1;
    }

    // The search as plain backend requests: the word patterns, widened below three rows, every visible note
    // when none; the relevance test and the scores on the rows fetched. Gives the ids and the first count.
    std::pair<QStringList, qsizetype> backendSearch(const QString& keyword, const QString& question,
                                                    bool includeShared) {
        const QString k = keyword.trimmed();
        const SearchPatterns patterns = searchPatterns(k);
        const QString own = QStringLiteral("creator_id.eq.") + norv::backend::quoteFilterValue(me);
        // Visible means the user's own notes, plus shared ones when asked for. The pattern filter
        // is added as a second group, and a row has to pass both.
        const QString visible = includeShared ? QStringLiteral("is_shared.eq.true,") + own : own;
        const auto select = [&](const QStringList& likes) {
            auto query = backend().from(QStringLiteral("notes")).select().orFilter(visible);
            if (!likes.isEmpty()) query.orFilter(titleOrFirstTextFilter(likes));
            return wait(query.execute()).toArray();
        };
        QJsonArray rows = select(patterns.word);
        // Fewer than three word hits bring in the whole-keyword and flexible patterns. Rows
        // already present are recognised by comparing the complete JSON row, so a note found by
        // both requests counts once.
        if (rows.size() < 3) {
            for (const QJsonValue& row : select({patterns.original, patterns.flexible}))
                if (!rows.contains(row)) rows.append(row);
        }
        // Taken before the fallback, so the count stays 0 when every visible note is fetched for
        // want of hits.
        const qsizetype first = rows.size();
        if (rows.isEmpty()) rows = select({});
        const RelevanceTest relevance(k, question);
        const QString q = withoutWhitespace(question);
        norv::TextSimilarity similarity;
        QList<std::pair<double, QString>> kept;
        for (const QJsonValue& value : std::as_const(rows)) {
            const QJsonObject row = value.toObject();
            const QString title = row.value(QStringLiteral("title")).toString();
            const QString content = extractContent(row.value(QStringLiteral("content")));
            if (!relevance.matches(title, content)) continue;
            const QString t = withoutWhitespace(title);
            const QString c = withoutWhitespace(content);
            // An empty side adds 0 instead of being compared. The constant 0.2 lifts all scores
            // alike and does not change the order.
            const double score = 0.3 * (!t.isEmpty() && !q.isEmpty() ? similarity.similarity(t, q) : 0.0) +
                                 0.7 * (!c.isEmpty() && !q.isEmpty() ? similarity.similarity(c, q) : 0.0) +
                                 0.2;
            kept.append({score, row.value(QStringLiteral("id")).toString()});
        }
        // A stable sort leaves notes with equal scores in the order they were fetched, so the list
        // of ids can be compared exactly with that of the real search.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        QStringList ids;
        for (qsizetype i = 0; i < kept.size() && i < 10; ++i) ids.append(kept[i].second);
        return {ids, first};
    }

    // Takes JSON text, for content that textContent does not make: embeds, numbers, nested lists
    // and several operations.
    QString addContent(const QString& title, const char* contentJson) {
        return addContent(title, QJsonDocument::fromJson(contentJson).array());
    }

    // Ids tell apart notes whose titles are the same or empty.
    QStringList searchIds(const QString& keyword, const QString& question, bool includeShared = true) {
        QStringList ids;
        for (const NoteModel& note : wait(repo->searchNotes(keyword, question, me, includeShared)))
            ids.append(note.id.value_or(QString()));
        return ids;
    }

    QString me;
    QString other;
    // Held by pointer so that a case can put in a repository on a wrapped transport, or a new one
    // that has no texts kept yet.
    std::unique_ptr<NoteRepository> repo;
};

TEST_F(NoteSearchTest, ThreeWordHitsSkipTheWideningQuery) {
    // The keyword stands at the start, at the end and as the whole title, so three different word
    // patterns have a hit each.
    for (const char* title : {"graph theory", "intro graph", "graph"})
        addNote(QString::fromUtf8(title), QString());
    // Only the whole-keyword pattern finds this one; it would pass the relevance test.
    addNote(QStringLiteral("subgraphs"), QString());
    norv::test::ConsoleCapture console;
    QStringList found = search(QStringLiteral("graph"), QStringLiteral("zzz"));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("graph"), QStringLiteral("graph theory"),
                                  QStringLiteral("intro graph")}));
    // Three is the smallest count that needs no widening; with one hit fewer, "subgraphs" would
    // have been fetched as well.
    EXPECT_EQ(backendRows(console), 3);
    EXPECT_TRUE(console.contains(
        QStringLiteral("Search patterns: Original: %graph%, NoSpace: %graph%, Flexible: %graph%")));
    EXPECT_TRUE(console.contains(QStringLiteral("////// Filtered Notes count ////")));
    EXPECT_FALSE(console.contains(QStringLiteral("second query - all notes")));
}

TEST_F(NoteSearchTest, WideningQueryAddsEachNoteOnce) {
    addNote(QStringLiteral("machine learning"), QString());           // word patterns, then again
    addNote(QString(), QStringLiteral("the machine learning era"));   // word pattern in the first text
    addNote(QStringLiteral("machine learning, deep"), QString());     // whole-keyword pattern only
    addNote(QStringLiteral("deep machine-learning"), QString());      // flexible only; fails relevance
    addNote(QStringLiteral("machine and deep learning"), QString());  // flexible only; fails relevance
    addNote(QStringLiteral("cooking"), QStringLiteral("rice"));
    norv::test::ConsoleCapture console;
    QStringList found = search(QStringLiteral("machine learning"), QStringLiteral("zzz"));
    // Two first-query rows, three more from the widening query; the two found by both count once.
    EXPECT_EQ(backendRows(console), 5);
    found.sort();
    // The empty title belongs to the note found by its text, and it sorts first. The hyphenated
    // title matches the flexible pattern but holds neither "machine learning" nor
    // "machinelearning", so the relevance test drops it.
    EXPECT_EQ(found, (QStringList{QString(), QStringLiteral("machine learning"),
                                  QStringLiteral("machine learning, deep")}));
    EXPECT_TRUE(
        console.contains(QStringLiteral("Search patterns: Original: %machine learning%, NoSpace: "
                                        "%machinelearning%, Flexible: %machine%learning%")));
}

TEST_F(NoteSearchTest, NothingFoundFallsBackToEveryVisibleNote) {
    signInAs(QStringLiteral("other@example.com"));
    addNote(QStringLiteral("shared budget plan"), QString(), true);
    addNote(QStringLiteral("private budget"), QString(), false);
    signInAs(QStringLiteral("me@example.com"));
    addNote(QStringLiteral("my budget"), QString());
    addNote(QStringLiteral("groceries"), QString());

    // With shared notes there are three to filter: the other user's shared one and both of mine.
    // The private one is not counted. Of the question's two words, "budget" is found in two of
    // these notes, and half is enough to pass; "groceries" holds neither word.
    const struct {
        bool includeShared;
        QStringList expected;
        int total;
    } cases[] = {
        {true, {QStringLiteral("my budget"), QStringLiteral("shared budget plan")}, 3},
        {false, {QStringLiteral("my budget")}, 2},
    };
    for (const auto& c : cases) {
        // Made anew for each round, so lines printed by the first search cannot satisfy the checks
        // on the second.
        norv::test::ConsoleCapture console;
        // No note holds the keyword: the question's words decide.
        QStringList found =
            search(QStringLiteral("finance"), QStringLiteral("budget overview"), c.includeShared);
        found.sort();
        EXPECT_EQ(found, c.expected) << c.includeShared;
        EXPECT_TRUE(
            console.contains(QStringLiteral("////// Search Note response (second query - all notes)////")));
        EXPECT_TRUE(console.contains(QStringLiteral("Total notes to filter: %1").arg(c.total)))
            << c.includeShared;
    }
}

TEST_F(NoteSearchTest, RanksByScoreAndKeepsTheTenBest) {
    // Content "alpha ,f1 ,f2 ..." against the question "alpha": cosine 1/sqrt(n+1), strictly falling with n.
    QList<int> fillers;
    // Twelve notes for ten places, so n10 and n11 have to fall away. The content part is 1 for n0,
    // 0.5 for n3 and about 0.32 for n9.
    for (int n = 0; n < 12; ++n) fillers.append(n);
    // Inserted in mixed order, so a search that merely kept insertion order would fail. The fixed
    // seed repeats the same order on each run.
    std::shuffle(fillers.begin(), fillers.end(), std::mt19937(7));
    for (int n : fillers) {
        // The stored line ends in "\n": "alpha " keeps the keyword a word for the first query.
        QString text = QStringLiteral("alpha ");
        // Whitespace is removed before texts are compared, so the comma is what keeps the words
        // apart: "alpha ,f1" becomes "alpha,f1" and still counts as two words.
        for (int i = 1; i <= n; ++i) text += QStringLiteral(",f%1 ").arg(i);
        addNote(QStringLiteral("n%1").arg(n), text);
    }
    QStringList expected;
    for (int n = 0; n < 10; ++n) expected.append(QStringLiteral("n%1").arg(n));
    EXPECT_EQ(search(QStringLiteral("alpha"), QStringLiteral("alpha")), expected);
}

TEST_F(NoteSearchTest, TitleWeighsLessThanContent) {
    // Scores: t = 0.3 * title + 0.7 * content + 0.2.
    addNote(QStringLiteral("alpha"), QStringLiteral("x ,y"));               // 0.3 + 0 + 0.2 = 0.5
    addNote(QStringLiteral("zz"), QStringLiteral("alpha ,f1"));             // 0.7 * 0.71 + 0.2 = 0.697
    addNote(QStringLiteral("alpha"), QStringLiteral("alpha ,f1 ,f2 ,f3"));  // 0.3 + 0.7 * 0.5 + 0.2 = 0.85
    // One matching word among 25 gives a cosine of 1/5, which puts this note last although the
    // keyword opens its text.
    addNote(
        QString(),
        QStringLiteral(
            "alpha ,a ,b ,c ,d ,e ,f ,g ,h ,i ,j ,k ,l ,m ,n ,o ,p ,q ,r ,s ,t ,u ,v ,w ,x"));  // 0.2 + 0.7 *
                                                                                                // 0.2 = 0.34
    EXPECT_EQ(
        search(QStringLiteral("alpha"), QStringLiteral("alpha")),
        (QStringList{QStringLiteral("alpha"), QStringLiteral("zz"), QStringLiteral("alpha"), QString()}));
    // Two of the notes share the title "alpha", so titles cannot show which came first. The
    // content of the top result settles it.
    const QList<NoteModel> notes =
        wait(repo->searchNotes(QStringLiteral("alpha"), QStringLiteral("alpha"), me, false));
    ASSERT_EQ(notes.size(), 4);
    EXPECT_EQ(notes[0].content, textContent(QStringLiteral("alpha ,f1 ,f2 ,f3")));
}

TEST_F(NoteSearchTest, KeywordsMatchTheirOwnWildcardsAndCannotAddFilters) {
    addNote(QStringLiteral("100% done"), QString());
    addNote(QStringLiteral("1000 done"), QString());
    addNote(QStringLiteral("a_b"), QString());
    addNote(QStringLiteral("axb"), QString());
    addNote(QStringLiteral("say \"hi\", (x)"), QString());
    signInAs(QStringLiteral("other@example.com"));
    addNote(QStringLiteral("someone else's private"), QString());
    signInAs(QStringLiteral("me@example.com"));

    // Each of the first three keywords has one true hit. "1000 done" and "axb" would join in if %
    // and _ still worked as wildcards, which would raise the count to 2.
    const struct {
        QString keyword;
        int backendRows;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("100%"), 1, {QStringLiteral("100% done")}},
        {QStringLiteral("a_b"), 1, {QStringLiteral("a_b")}},
        {QStringLiteral("\"hi\", (x)"), 1, {QStringLiteral("say \"hi\", (x)")}},
        // Filter syntax in a keyword is a value to look for, not a term.
        {QStringLiteral("x),is_shared.eq.false,title.ilike.*"), 0, {}},
        {QStringLiteral("x\",creator_id.neq.\"0"), 0, {}},
    };
    for (const auto& c : cases) {
        norv::test::ConsoleCapture console;
        EXPECT_EQ(search(c.keyword, QStringLiteral("zzz")), c.expected) << c.keyword.toStdString();
        EXPECT_EQ(backendRows(console), c.backendRows) << c.keyword.toStdString();
        // A keyword that broke the filter would make the request fail, and a failed search gives
        // an empty list too. Without the error line, an empty result means that nothing matched.
        EXPECT_FALSE(console.contains(QStringLiteral("Error in note search: "))) << c.keyword.toStdString();
    }
}

TEST_F(NoteSearchTest, GivesWhatTheBackendFiltersGive) {
    signInAs(QStringLiteral("other@example.com"));
    addNote(QStringLiteral("shared graph"), QStringLiteral("graph for all"), true);
    addNote(QStringLiteral("private graph"), QStringLiteral("graph of theirs"), false);
    signInAs(QStringLiteral("me@example.com"));
    addNote(QStringLiteral("Graph Theory"), QStringLiteral("nodes and edges"));
    addNote(QStringLiteral("edges"), QStringLiteral("the GRAPH is here"));
    // The first insert is an object here, so the backend's filter sees its JSON text, and keywords
    // such as "image" can match inside it.
    addContent(QStringLiteral("picture"), R"([{"insert": {"image": "graph.png"}}, {"insert": "caption\n"}])");
    // The filters look at the first insert alone. The word "graph" in the second one is therefore
    // no backend hit, though the relevance test, which reads the whole content, can see it.
    addContent(QStringLiteral("later"), R"([{"insert": "intro\n"}, {"insert": "graph only later\n"}])");
    addContent(QStringLiteral("number"), R"([{"insert": 42}, {"insert": true}])");
    // A nested list as the first insert: the keyword made of a bracket and a quoted "a" matches
    // only if the list is printed exactly as the backend prints it.
    addContent(QStringLiteral("list"), R"([{"insert": ["a", {"b": 1.5}]}, {"insert": "x\n"}])");
    addContent(QStringLiteral("no ops"), R"([])");
    addNote(QStringLiteral("100% sure"), QStringLiteral("a_b and back\\slash"));
    addNote(QStringLiteral("1000 sure"), QStringLiteral("axb"));
    // Letters outside ASCII, where the search's folding of case has to agree with the backend's
    // ilike.
    addNote(QStringLiteral("ÄRGER Straße"), QStringLiteral("ΣΟΦΊΑ und Ǆ"));
    addNote(QStringLiteral("회의 정리"), QStringLiteral("회의 내용 요약"));

    // Covers embeds, numbers, wildcards, a star, non-ASCII case and keywords found nowhere. In the
    // last case the empty question lets every note pass with the same score. There are 12 visible
    // notes with shared ones and 11 without, so the order among ties decides which ten are kept.
    const struct {
        QString keyword;
        QString question;
    } cases[] = {
        {QStringLiteral("graph"), QStringLiteral("graph theory")},
        {QStringLiteral("GRAPH"), QStringLiteral("edges")},
        {QStringLiteral("image"), QStringLiteral("graph.png")},
        {QStringLiteral("graph.png"), QStringLiteral("zzz")},
        {QStringLiteral("later"), QStringLiteral("later")},
        {QStringLiteral("42"), QStringLiteral("number")},
        {QStringLiteral("true"), QStringLiteral("zzz")},
        {QStringLiteral("1.5"), QStringLiteral("zzz")},
        {QStringLiteral("[\"a\""), QStringLiteral("zzz")},
        {QStringLiteral("100%"), QStringLiteral("sure")},
        {QStringLiteral("a_b"), QStringLiteral("zzz")},
        {QStringLiteral("back\\slash"), QStringLiteral("zzz")},
        {QStringLiteral("gr*ph"), QStringLiteral("graph")},
        {QStringLiteral("ärger"), QStringLiteral("straße")},
        {QStringLiteral("σοφία"), QStringLiteral("ǆ")},
        {QStringLiteral("회의"), QStringLiteral("회의 요약")},
        {QStringLiteral("theory graph"), QStringLiteral("graph")},
        {QStringLiteral("nowhere"), QStringLiteral("edges caption")},
        {QStringLiteral("nowhere"), QString()},
    };
    for (const bool includeShared : {true, false}) {
        for (const auto& c : cases) {
            // The reference search runs before the capture starts, so the count read below belongs
            // to the repository's own search.
            const auto [expected, firstRows] = backendSearch(c.keyword, c.question, includeShared);
            norv::test::ConsoleCapture console;
            EXPECT_EQ(searchIds(c.keyword, c.question, includeShared), expected)
                << c.keyword.toStdString() << " " << includeShared;
            EXPECT_EQ(backendRows(console), firstRows) << c.keyword.toStdString() << " " << includeShared;
        }
    }
}

TEST_F(NoteSearchTest, SeesEveryWriteMadeBeforeItStarts) {
    // This search on an empty table comes before any write, so the later ones must pick up changes
    // made after the repository first looked.
    EXPECT_TRUE(searchIds(QStringLiteral("kiwi"), QStringLiteral("kiwi")).isEmpty());
    // Own writes, each searched for as soon as its answer is in.
    const QString id = addNote(QStringLiteral("kiwi"), QStringLiteral("fruit"));
    EXPECT_EQ(searchIds(QStringLiteral("kiwi"), QStringLiteral("kiwi")), QStringList{id});
    wait(backend()
             .from(QStringLiteral("notes"))
             .update(QJsonObject{{QStringLiteral("title"), QStringLiteral("mango")}})
             .eq(QStringLiteral("id"), id)
             .execute());
    // The old title must be gone, not merely joined by the new one.
    EXPECT_TRUE(searchIds(QStringLiteral("kiwi"), QStringLiteral("kiwi")).isEmpty());
    EXPECT_EQ(searchIds(QStringLiteral("mango"), QStringLiteral("mango")), QStringList{id});
    wait(backend().from(QStringLiteral("notes")).remove().eq(QStringLiteral("id"), id).execute());
    EXPECT_TRUE(searchIds(QStringLiteral("mango"), QStringLiteral("mango")).isEmpty());

    // Two searches at once: the second waits until the first has brought the texts up to date.
    const QString lime = addNote(QStringLiteral("lime"), QStringLiteral("fruit"));
    // Both searches are started before either is awaited, and the second is awaited first: its
    // result does not depend on the caller having collected the first.
    auto together = repo->searchNotes(QStringLiteral("lime"), QStringLiteral("lime"), me, true);
    auto after = repo->searchNotes(QStringLiteral("lime"), QStringLiteral("lime"), me, false);
    const QList<NoteModel> secondFound = wait(after);
    const QList<NoteModel> firstFound = wait(together);
    ASSERT_EQ(secondFound.size(), 1);
    ASSERT_EQ(firstFound.size(), 1);
    EXPECT_EQ(secondFound.first().id, lime);
    EXPECT_EQ(firstFound.first().id, lime);

    // A second client on the same data folder, as another process would be.
    auto second = std::make_shared<norv::backend::EmbeddedTransport>(
        dir.filePath(QStringLiteral("backend")), norv::test::sourcePath(QStringLiteral("backend/schema")));
    // Gives the second client the identity of "me" directly, without a sign-in of its own.
    second->setUserId(me);
    norv::backend::BackendClient other(second);
    QJsonObject row{{QStringLiteral("title"), QStringLiteral("papaya")},
                    {QStringLiteral("content"), textContent(QStringLiteral("fruit"))},
                    {QStringLiteral("creator_id"), me}};
    const QString far = wait(other.from(QStringLiteral("notes")).insert(row).select().single().execute())
                            .toObject()
                            .value(QStringLiteral("id"))
                            .toString();
    // The write came through another connection to the same data, so the repository under test
    // took no part in it and must still notice it.
    EXPECT_EQ(searchIds(QStringLiteral("papaya"), QStringLiteral("papaya")), QStringList{far});
    wait(other.from(QStringLiteral("notes"))
             .update(QJsonObject{{QStringLiteral("title"), QStringLiteral("guava")}})
             .eq(QStringLiteral("id"), far)
             .execute());
    EXPECT_TRUE(searchIds(QStringLiteral("papaya"), QStringLiteral("papaya")).isEmpty());
    EXPECT_EQ(searchIds(QStringLiteral("guava"), QStringLiteral("guava")), QStringList{far});
    wait(other.from(QStringLiteral("notes")).remove().eq(QStringLiteral("id"), far).execute());
    EXPECT_TRUE(searchIds(QStringLiteral("guava"), QStringLiteral("guava")).isEmpty());
}

TEST_F(NoteSearchTest, ASearchDuringTheReadAheadWaitsForItAndReadsTheTextsNoSecondTime) {
    QStringList expected;
    // Every eighth note holds the keyword: numbers 0, 8, 16, 24 and 32, so five are expected.
    for (int n = 0; n < 40; ++n) {
        const QString id = addNote(QStringLiteral("note %1").arg(n),
                                   n % 8 == 0 ? QStringLiteral("kiwi tart") : QStringLiteral("plain"));
        if (n % 8 == 0) expected.append(id);
    }
    // Set up after the notes are added, with a new repository on top, so the log holds nothing but
    // the reads of this repository.
    auto log = std::make_shared<NotesReadLog>(backend().transport());
    repo = std::make_unique<NoteRepository>(norv::backend::BackendClient(log));
    // Stays -1 until the first probe is sent; later probes leave the recorded size alone.
    qsizetype keptAtProbe = -1;
    log->onProbe = [&] {
        if (keptAtProbe < 0) keptAtProbe = repo->searchTextsBytes();
    };

    // The search starts while the read ahead runs: its request is sent (a busy worker may have answered it
    // already, but the texts are built on a pool thread after that).
    auto preparing = repo->prepareSearch(me);
    // No wait is needed before this check: QCoro tasks start running when they are called, so the
    // request is sent by the time prepareSearch returns.
    ASSERT_FALSE(log->events.isEmpty());
    ASSERT_EQ(log->events.first(), QStringLiteral("all"));
    QStringList found;
    for (const NoteModel& note :
         wait(repo->searchNotes(QStringLiteral("kiwi"), QStringLiteral("kiwi"), me, true)))
        found.append(note.id.value_or(QString()));
    wait(preparing);
    // The matching notes have the same text and the order among them is not at issue, so both
    // lists are sorted.
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);
    // One read of every text, answered before the search sent anything: it waited for the texts built.
    EXPECT_EQ(log->events.count(QStringLiteral("all")), 1);
    // A probe has to exist before its position means anything, as indexOf gives -1 for an entry
    // that is missing.
    ASSERT_GE(log->events.indexOf(QStringLiteral("probe")), 0);
    EXPECT_LT(log->events.indexOf(QStringLiteral("all answered")),
              log->events.indexOf(QStringLiteral("probe")));
    // The texts were already held in memory when the search sent its first request.
    EXPECT_GT(keptAtProbe, 0);

    // Later searches and a second read ahead bring the texts up to date without reading them all again.
    wait(repo->prepareSearch(me));
    EXPECT_EQ(searchIds(QStringLiteral("tart"), QStringLiteral("tart")).size(), expected.size());
    // The count is still the one from the start, so neither the second read ahead nor the later
    // search fetched all the texts again.
    EXPECT_EQ(log->events.count(QStringLiteral("all")), 1);
}

TEST_F(NoteSearchTest, WithoutRowNoticesNothingIsReadAhead) {
    addNote(QStringLiteral("kiwi"), QString());
    // Passes no row notices on, as the hosted transport cannot give them.
    class WithoutRowNotices : public RefusingTransport {
    public:
        using RefusingTransport::RefusingTransport;
        std::unique_ptr<norv::backend::ChangeSubscription> subscribeRows(
            const QString& table, const QStringList& columns,
            std::function<void(const norv::backend::RowChanges&)> onChanges) override {
            // The qualified name picks the base class's version and so goes past the forwarding
            // one in RefusingTransport.
            return Transport::subscribeRows(table, columns, std::move(onChanges));
        }
    };
    auto plain = std::make_shared<WithoutRowNotices>(backend().transport());
    NoteRepository hosted{norv::backend::BackendClient(plain)};
    wait(hosted.prepareSearch(me));
    // The read ahead finishes without a single request on the notes; a table that was never asked
    // for also gives 0 here.
    EXPECT_EQ(plain->requests.value(QStringLiteral("notes")), 0);
    EXPECT_EQ(hosted.searchTextsBytes(), 0);
    // Search itself does not depend on row notices: it still finds the note.
    EXPECT_EQ(wait(hosted.searchNotes(QStringLiteral("kiwi"), QStringLiteral("kiwi"), me, true)).size(), 1);
}

// Notes of about 2 KB in three scripts: the search keeps their texts in at most 2.5 bytes a byte of text.
TEST_F(NoteSearchTest, KeepsTheTextsInAtMostTwoAndAHalfBytesPerByte) {
    const struct {
        const char* name;
        QStringList words;
    } scripts[] = {
        {"latin",
         {QStringLiteral("Meeting"), QStringLiteral("plan"), QStringLiteral("review"),
          QStringLiteral("data")}},
        {"hangul",
         {QStringLiteral("회의"), QStringLiteral("정리"), QStringLiteral("아이디어"),
          QStringLiteral("일정")}},
        {"mixed",
         {QStringLiteral("Budget"), QStringLiteral("기록"), QStringLiteral("release"),
          QStringLiteral("요약")}},
    };
    // A fixed seed, so the texts and the measured ratio repeat from run to run.
    std::mt19937 random(11);
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        // A new repository for each script, so texts kept for the one before are not counted, and
        // the first size read below is 0.
        repo = std::make_unique<NoteRepository>(backend());
        wait(backend().from(QStringLiteral("notes")).remove().eq(QStringLiteral("creator_id"), me).execute());
        qsizetype textBytes = 0;
        for (int n = 0; n < 60; ++n) {
            // Grown until it has 2048 UTF-16 units. A Hangul syllable is one unit but three bytes
            // in UTF-8, so those notes hold more bytes than the Latin ones.
            QString text;
            while (text.size() < 2048) text += script.words[qsizetype(random() % 4)] + u' ';
            const QString title = QStringLiteral("%1 %2").arg(script.words[n % 4]).arg(n);
            addNote(title, text);
            // Counts title and extracted text in UTF-8, which includes the newline that ends the
            // stored line.
            textBytes += title.toUtf8().size() + extractContent(textContent(text)).toUtf8().size();
        }
        EXPECT_EQ(repo->searchTextsBytes(), 0);
        // The hits do not matter here; the search is run because it makes the repository read and
        // keep the texts.
        searchIds(QStringLiteral("plan"), QStringLiteral("plan"));
        const qsizetype kept = repo->searchTextsBytes();
        // A lower bound as well: a size below that of the texts themselves would mean that part of
        // what is kept goes uncounted.
        EXPECT_GT(kept, textBytes);
        EXPECT_LE(double(kept) / double(textBytes), 2.5) << kept << " for " << textBytes;
    }
}

TEST_F(NoteSearchTest, BackendOrRowFailureGivesAnEmptyList) {
    addNote(QStringLiteral("graph"), QString());
    // Set to refuse selects on the notes table and nothing else, and armed by the flag that is set
    // below.
    auto refusing = std::make_shared<RefusingTransport>(
        backend().transport(), QStringLiteral("notes"), norv::backend::Operation::Select,
        norv::backend::BackendError(QStringLiteral("select refused")));
    refusing->refuse = true;
    NoteRepository failing{norv::backend::BackendClient(refusing)};
    norv::test::ConsoleCapture console;
    // The failure is handled inside the search: the caller gets an empty list, no exception, and a
    // printed line carrying the backend's message.
    EXPECT_TRUE(
        wait(failing.searchNotes(QStringLiteral("graph"), QStringLiteral("graph"), me, true)).isEmpty());
    EXPECT_TRUE(console.contains(QStringLiteral("Error in note search: select refused")));
}

}  // namespace
}  // namespace app::test
