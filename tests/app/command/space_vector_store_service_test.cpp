/*
 * Checks how a text is turned into stored vector chunks and how questions are answered from them,
 * with fake embedding and LLM servers on the other end of the real service. Processing splits the
 * text, embeds one chunk after another, stores the rows and then writes the chunk count to the
 * file's row; the progress messages show how far it came. Search has the LLM split a question into
 * queries, embeds each, and merges the hits into one ranked list. The fixtures set up server
 * addresses, keys, users and spaces before the service is used, and the search fixture stores its
 * texts through the same processing. Parsing of time ranges, links and merging are also tested
 * alone.
 */
#include "app/features/command/services/space_vector_store_service.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend/embedded/embedded_functions.h"
#include "platform/llm/recursive_character_text_splitter.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/fake_llm_server.h"

namespace app::test {
namespace {

using norv::test::FakeEmbeddingServer;
using norv::test::FakeLlmServer;

// Ann owns `docs` and `other`, and `bobsSpace` belongs to someone else, which gives the tests a
// space where her writes are refused.
class SpaceVectorStoreServiceTest : public AppFixture {
protected:
    // Bob is added first and Ann last, so the tests run in Ann's session. The key file holds the
    // key that the fake embedding server expects.
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        bobsSpace = addSpaceRow(bob, QStringLiteral("bobs"), QStringLiteral("public"));
        ann = addUser(kEmail, QStringLiteral("ann"));
        docs = addSpaceRow(ann, QStringLiteral("docs"), QStringLiteral("private"));
        other = addSpaceRow(ann, QStringLiteral("other"), QStringLiteral("private"));
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}});
        service = norv::container().read(spaceVectorStoreServiceProvider);
    }

    // Replaces the whole file, so writing an empty object removes every key. Tests call it again
    // after the service was created, and the change must take effect without a new service.
    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }
    // Processing updates the chunk count of an existing row and does not create one, so tests add
    // the file row first.
    static void addFileRow(const QString& space, const QString& fileId) {
        wait(backend()
                 .from(QStringLiteral("space_files"))
                 .insert(QJsonObject{{"file_id", fileId}, {"space_id", space}, {"file_name", fileId}})
                 .execute());
    }
    // Processes `text` as file `fileId` of `space`; gives the progress messages and the failure, if any.
    std::pair<QStringList, std::optional<QString>> process(SpaceVectorStoreService& store,
                                                           const QString& text, const QString& fileId,
                                                           const QString& space,
                                                           const QJsonObject& metadata = {}) {
        // Messages are collected outside the try block, so that those sent before a failure are
        // returned along with it.
        QStringList progress;
        try {
            // The file name passed on is the id plus ".txt"; the search tests look for that name
            // in the metadata. Only SpaceVectorError is turned into a result, and any other
            // exception fails the test.
            wait(store.processSpaceDocument(
                text, fileId, fileId + QStringLiteral(".txt"), space, metadata,
                [&](const VectorProcessingProgress& step) { progress.append(step.message); }));
        } catch (const SpaceVectorError& error) {
            return {progress, error.message()};
        }
        return {progress, std::nullopt};
    }
    std::pair<QStringList, std::optional<QString>> process(const QString& text, const QString& fileId,
                                                           const QString& space,
                                                           const QJsonObject& metadata = {}) {
        return process(*service, text, fileId, space, metadata);
    }

    // Declaration order matters: `env` reads the addresses of both servers, so they must be
    // constructed before it. `service` comes last and is released first, while the servers and the
    // environment still exist.
    ScopedProviderKeys providerKeys;
    FakeEmbeddingServer embeddings;
    FakeLlmServer llm{FakeLlmServer::Protocol::OpenAI};
    ScopedEnv env{"OPENAI_BASE_URL=" + embeddings.baseUrl().toString().toUtf8() +
                  "\nOPENROUTER_BASE_URL=" + llm.baseUrl().toString().toUtf8() + "\n"};
    QString ann, bob, docs, other, bobsSpace;
    std::shared_ptr<SpaceVectorStoreService> service;
};

// Words separated by spaces and paragraphs, long enough for several chunks.
QString longText() {
    // A paragraph is 10 words of 5 characters and 80 of 6, spaces included, so 530 characters. Two
    // of them exceed the 1000 characters of a chunk, which puts each paragraph in a chunk of its
    // own. Every word is unique, so a test can aim at one chunk by naming a word.
    QString text;
    for (int paragraph = 0; paragraph < 6; ++paragraph) {
        for (int word = 0; word < 90; ++word) text += QStringLiteral("w%1x%2 ").arg(paragraph).arg(word);
        text += QStringLiteral("\n\n");
    }
    return text;
}

TEST_F(SpaceVectorStoreServiceTest, StoresEveryChunkWithItsVectorAndMetadataAndCountsThem) {
    addFileRow(docs, QStringLiteral("f1"));
    const QString text = longText();
    // The expected chunks come from the same splitter with the same sizes, so this test is about
    // what is done with chunks and not about where the cuts fall.
    const QStringList expected =
        norv::llm::RecursiveCharacterTextSplitter(
            1000, 200, norv::llm::RecursiveCharacterTextSplitter::defaultSeparators())
            .splitText(text);
    // With fewer than three chunks, the checks of order and numbering would say little.
    ASSERT_GT(expected.size(), 2);
    const int n = int(expected.size());

    // The metadata deliberately clashes with fields the service sets itself, to show which side
    // wins.
    const auto [progress, failure] =
        process(text, QStringLiteral("f1"), docs,
                QJsonObject{{"content_type", "note"}, {"author", "ann"}, {"file_name", "given.md"}});
    ASSERT_FALSE(failure) << failure->toStdString();

    // For n chunks there are n + 5 messages: two for splitting, one per embedding counted from 1,
    // and three for storing, updating and finishing.
    QStringList steps{QStringLiteral("텍스트 청크 분할 중..."),
                      QStringLiteral("%1개 청크로 분할 완료").arg(n)};
    for (int i = 1; i <= n; ++i) steps.append(QStringLiteral("임베딩 생성 중... (%1/%2)").arg(i).arg(n));
    steps << QStringLiteral("벡터 데이터 저장 중...") << QStringLiteral("파일 정보 업데이트 중...")
          << QStringLiteral("처리 완료!");
    EXPECT_EQ(progress, steps);
    EXPECT_EQ(embeddings.inputs(), expected);  // one request per chunk, in order

    const QList<QJsonObject> rows = spaceChunks(QStringLiteral("f1"));
    // Has to stop the test on a mismatch, because the loop indexes `rows` up to n.
    ASSERT_EQ(rows.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]["space_id"].toString(), docs);
        EXPECT_EQ(rows[i]["content"].toString(), expected[i]);
        // The column reads back in pgvector's text form.
        const QJsonArray vector = QJsonDocument::fromJson(rows[i]["embedding"].toString().toUtf8()).array();
        const QList<double> wanted = FakeEmbeddingServer::vectorOf(expected[i]);
        ASSERT_EQ(vector.size(), wanted.size());
        // Compared with a tolerance, since the numbers have gone through a text form.
        for (int d = 0; d < wanted.size(); ++d) ASSERT_NEAR(vector[d].toDouble(), wanted[d], 1e-6);
        // The service's own file name would be "f1.txt", which the caller's "given.md" replaces.
        // The caller's content type "note" loses to "document" instead.
        const QJsonObject metadata = rows[i]["metadata"].toObject();
        EXPECT_EQ(metadata["chunk_index"].toInt(), i);
        EXPECT_EQ(metadata["total_chunks"].toInt(), n);
        EXPECT_EQ(metadata["file_name"].toString(), QStringLiteral("given.md"));  // the caller's wins
        EXPECT_EQ(metadata["author"].toString(), QStringLiteral("ann"));
        EXPECT_EQ(metadata["content_type"].toString(), QStringLiteral("document"));  // always last
        EXPECT_TRUE(QDateTime::fromString(metadata["created_at"].toString(), Qt::ISODateWithMs).isValid());
        // Time fields appear only on chunks that open with a time range, so a reader must test for
        // them before use.
        EXPECT_FALSE(metadata.contains(QStringLiteral("start_seconds")));
    }
    EXPECT_EQ(spaceFileRow(QStringLiteral("f1"))["chunks_count"].toInt(), n);
}

// The range 1:05 to 2:10 gives 65 and 130 seconds and a duration of 65. The link starts at the
// range's beginning, so the caller's t=3s becomes t=65s while v=abc stays.
TEST_F(SpaceVectorStoreServiceTest, ATranscriptChunkCarriesItsTimeRangeAndALinkToIt) {
    addFileRow(docs, QStringLiteral("video"));
    const auto [progress, failure] = process(
        QStringLiteral("  [1:05 - 2:10] 안녕하세요 welcome to the talk"), QStringLiteral("video"), docs,
        QJsonObject{{"original_url", "https://video.example/watch?v=abc&t=3s"}, {"content_type", "youtube"}});
    ASSERT_FALSE(failure) << failure->toStdString();
    const QList<QJsonObject> rows = spaceChunks(QStringLiteral("video"));
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject metadata = rows[0]["metadata"].toObject();
    EXPECT_EQ(metadata["start_time"].toString(), QStringLiteral("1:05"));
    EXPECT_EQ(metadata["end_time"].toString(), QStringLiteral("2:10"));
    EXPECT_EQ(metadata["start_seconds"].toInt(), 65);
    EXPECT_EQ(metadata["end_seconds"].toInt(), 130);
    EXPECT_EQ(metadata["duration_seconds"].toInt(), 65);
    EXPECT_EQ(metadata["timestamp_url"].toString(),
              QStringLiteral("https://video.example/watch?v=abc&t=65s"));
    // The opening time range decides the type; the caller's "youtube" is overwritten here as well.
    EXPECT_EQ(metadata["content_type"].toString(), QStringLiteral("youtube_transcript"));
    EXPECT_EQ(spaceFileRow(QStringLiteral("video"))["chunks_count"].toInt(), 1);
}

TEST_F(SpaceVectorStoreServiceTest, AnUnbrokenTextIsCutAtCharactersWithTheOverlapCarriedOver) {
    addFileRow(docs, QStringLiteral("solid"));
    QString text;
    // With no separator anywhere, the splitter has to cut between characters. The chunks cover 0
    // to 1000, 800 to 1800 and 1600 to 2500, which makes three.
    for (int i = 0; i < 2500; ++i) text += QChar(u'a' + i % 26);
    ASSERT_FALSE(process(text, QStringLiteral("solid"), docs).second);
    const QList<QJsonObject> rows = spaceChunks(QStringLiteral("solid"));
    ASSERT_EQ(rows.size(), 3);
    QString joined;
    for (int i = 0; i < rows.size(); ++i) {
        const QString chunk = rows[i]["content"].toString();
        EXPECT_LE(chunk.size(), 1000);
        // Each later chunk repeats the last 200 characters of the one before. Dropping them while
        // joining gives 1000 + 800 + 700 = 2500 characters, so the original text must come back
        // with nothing lost or doubled.
        if (i > 0) {
            EXPECT_TRUE(chunk.startsWith(rows[i - 1]["content"].toString().right(200))) << i;
            joined += chunk.mid(200);
        } else {
            joined = chunk;
        }
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(spaceFileRow(QStringLiteral("solid"))["chunks_count"].toInt(), 3);
}

TEST(SpaceChunkMetadataTest, TimeRangesAndLinksAreReadAsWritten) {
    // No range means that the chunk does not count as a transcript.
    struct Case {
        const char* chunk;
        std::optional<TranscriptTimeRange> range;
    };
    // White space may precede the bracket, line breaks included, but other text may not. Minutes
    // can have any number of digits (100:00 is 6000 seconds) while seconds need two, and the times
    // are kept as written, so "0059:59" keeps its zeros. A value too large for an int rejects the
    // range instead of wrapping around.
    const Case cases[] = {
        {"[1:05 - 2:10] a", TranscriptTimeRange{"1:05", "2:10", 65, 130}},
        {"\n [12:00-13:30]b", TranscriptTimeRange{"12:00", "13:30", 720, 810}},
        {"[0:00   -   0:09] c", TranscriptTimeRange{"0:00", "0:09", 0, 9}},
        {"[100:00 - 101:30] longer than 99 minutes", TranscriptTimeRange{"100:00", "101:30", 6000, 6090}},
        {"[0059:59 - 60:00] leading zeros", TranscriptTimeRange{"0059:59", "60:00", 3599, 3600}},
        {"[99999999999:00 - 99999999999:01] too many seconds for an int", std::nullopt},
        {"[1:5 - 2:10] one-digit seconds", std::nullopt},
        {"text [1:05 - 2:10] later", std::nullopt},
        {"[1:05 – 2:10] other dash", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        // Both functions must agree on each input, since one decides that a chunk is a transcript
        // and the other supplies its times.
        EXPECT_EQ(SpaceVectorStoreService::extractTimeInfoFromChunk(QString::fromUtf8(c.chunk)), c.range);
        EXPECT_EQ(SpaceVectorStoreService::isYouTubeTranscript(QString::fromUtf8(c.chunk)),
                  c.range.has_value());
    }

    struct Link {
        const char* address;
        const char* expected;
    };
    // The first `t` is replaced where it stands and later ones are dropped; without one, it is
    // appended with "&" or "?". Escapes such as %20 stay as they are. An address that cannot be
    // parsed and an empty one come back unchanged.
    const Link links[] = {
        {"https://v.example/watch?v=abc", "https://v.example/watch?v=abc&t=65s"},
        {"https://v.example/watch?t=1s&v=abc&t=2s", "https://v.example/watch?t=65s&v=abc"},
        {"https://youtu.be/abc", "https://youtu.be/abc?t=65s"},
        {"https://v.example/watch?q=a%20b&v=x", "https://v.example/watch?q=a%20b&v=x&t=65s"},
        {"http://[::1", "http://[::1"},
        {"", ""},
    };
    norv::test::ConsoleCapture console;
    for (const Link& link : links) {
        SCOPED_TRACE(link.address);
        EXPECT_EQ(SpaceVectorStoreService::generateTimestampUrl(QString::fromUtf8(link.address), 65),
                  QString::fromUtf8(link.expected));
    }
    // Only the last two addresses are reported, one message each, so the usable ones pass without
    // any.
    EXPECT_EQ(console.count(QStringLiteral("URL 생성 오류: ")), 2);

    // A non-text original_url is no address: no link, the rest as for any transcript chunk.
    const QJsonObject metadata = SpaceVectorStoreService::chunkMetadata(
        QStringLiteral("[0:10 - 0:20] x"), QStringLiteral("a.txt"), 0, 1, QJsonObject{{"original_url", 5}},
        QStringLiteral("2026-01-01T00:00:00.000"));
    EXPECT_FALSE(metadata.contains(QStringLiteral("timestamp_url")));
    EXPECT_EQ(metadata["duration_seconds"].toInt(), 10);
}

TEST_F(SpaceVectorStoreServiceTest, AFailedStepStoresNothingAndReportsWhy) {
    const QString text = longText();
    // `arrange` brings about the failure after the defaults were restored. An empty `failure`
    // matches any text, and a "%1" in `lastStep` stands for the number of chunks.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString space;
        bool failingUpdates;
        QString failure;  // the start of the thrown text
        QString lastStep;
    };
    // Without a key, processing ends before the number of chunks is reported. "w1x80" is in the
    // second paragraph and therefore in chunk 2, so the first embedding succeeds. The refused
    // insert goes to Bob's space while Ann is signed in.
    const QList<Case> cases{
        {"no key", [&] { writeKeys({}); }, docs, false, QStringLiteral("OpenAI API key not found"),
         QStringLiteral("텍스트 청크 분할 중...")},
        {"second chunk", [&] { embeddings.failWhenInputContains = QStringLiteral("w1x80"); }, docs, false,
         QStringLiteral(
             "청크 2 임베딩 생성 실패: Embedding generation failed: Failed to generate embedding: 500 "),
         QStringLiteral("임베딩 생성 중... (2/%1)")},
        {"insert refused", [] {}, bobsSpace, false, QString(), QStringLiteral("벡터 데이터 저장 중...")},
        {"update refused", [] {}, docs, true, QStringLiteral("request refused"),
         QStringLiteral("파일 정보 업데이트 중...")},
    };
    const int n = int(norv::llm::RecursiveCharacterTextSplitter(1000, 200).splitText(text).size());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults come back before each case, so that a failure arranged earlier, such as the
        // missing key, does not leak into the next one.
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}});
        embeddings.failWhenInputContains.clear();
        c.arrange();
        // A new id for each case keeps rows left by one from being mistaken for those of another.
        const QString fileId = QStringLiteral("file%1").arg(index++);
        // Ann adds file rows only to her own space, so for Bob's there is no row whose count could
        // be checked.
        if (c.space == docs) addFileRow(docs, fileId);
        // Passes requests on to the real transport except those for `space_files`. Chunks can
        // therefore be stored, and the failure comes only when the file's count is updated.
        auto refusing =
            std::make_shared<RefusingTransport>(backend().transport(), QStringLiteral("space_files"));
        refusing->refuse = true;
        SpaceVectorStoreService failing(norv::backend::BackendClient(refusing),
                                        std::make_shared<EmbeddingService>());
        norv::test::ConsoleCapture console;
        const auto [progress, failure] =
            process(c.failingUpdates ? failing : *service, text, fileId, c.space);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->startsWith(c.failure)) << failure->toStdString();
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(),
                  c.lastStep.contains(QStringLiteral("%1")) ? c.lastStep.arg(n) : c.lastStep);
        EXPECT_TRUE(console.contains(QStringLiteral("❌ Space 문서 벡터 처리 실패: ") + *failure));
        // In the last case the chunks were already stored when the update was refused, so they
        // must have been removed again. Otherwise search would find text of a file whose
        // processing failed.
        EXPECT_TRUE(spaceChunks(fileId).isEmpty());
        if (c.space == docs) {
            EXPECT_EQ(spaceFileRow(fileId)["chunks_count"].toInt(), 0);
        }
    }
    // Looks across all file ids, which also catches chunks stored under an unexpected one.
    EXPECT_TRUE(
        wait(backend().from(QStringLiteral("space_documents")).select().execute()).toArray().isEmpty());
}

// Adds five one-chunk files to `docs`, so each hit stands for one file and its text is enough to
// identify it.
class SpaceSearchTest : public SpaceVectorStoreServiceTest {
protected:
    // The base has to run first, as it creates the spaces and the service that these files are
    // processed with.
    void SetUp() override {
        SpaceVectorStoreServiceTest::SetUp();
        for (const auto& [id, text] :
             {std::pair{"a", "apple banana cherry"}, std::pair{"b", "apple banana"},
              std::pair{"c", "banana cherry"}, std::pair{"d", "zebra yak"}, std::pair{"e", "mango"}}) {
            addFileRow(docs, QString::fromLatin1(id));
            ASSERT_FALSE(process(QString::fromLatin1(text), QString::fromLatin1(id), docs).second);
        }
        // The same words in a space that is not searched.
        addFileRow(other, QStringLiteral("o"));
        ASSERT_FALSE(process(QStringLiteral("apple banana"), QStringLiteral("o"), other).second);
        // Storing the texts has used the embedding server too; its record is cleared so that tests
        // see only the requests made by a search.
        embeddings.http.clearRequests();
        // The words before the JSON are intended: the service has to find the object inside a
        // chattier answer.
        setDecomposition(QStringLiteral(
            R"(Here: {"queries": ["apple banana", "banana cherry", "mango"], "strategy": "multiple", "reasoning": "three parts"})"));
    }
    void setDecomposition(const QString& answer) { llm.reply.pieces = QStringList{answer}; }
    // Searches `docs` only, so the copy of "apple banana" in `other` must not appear in a result.
    QList<QJsonObject> search(const QString& question = QStringLiteral("What about fruit?")) {
        return wait(service->searchWithMultipleQueries(question, {docs}, llm.apiKey,
                                                       QStringLiteral("OpenAI-4.1-mini")));
    }
    static QStringList contents(const QList<QJsonObject>& hits) {
        QStringList out;
        for (const QJsonObject& hit : hits) out.append(hit["content"].toString());
        return out;
    }
};

TEST_F(SpaceSearchTest, HitsOfSeveralQueriesAreMergedAndRankedByCountThenSimilarity) {
    // The fake's vectors are exact bags of words here: no two of these words share a slot.
    ASSERT_NEAR(FakeEmbeddingServer::similarity("apple banana", "apple banana cherry"), 2 / std::sqrt(6.0),
                1e-9);
    ASSERT_NEAR(FakeEmbeddingServer::similarity("apple banana", "banana cherry"), 0.5, 1e-9);
    // Makes sure that different words never overlap in the fake vectors. If two did, the
    // similarities worked out below would be wrong for reasons that have nothing to do with the
    // service.
    const QStringList words{"apple", "banana", "cherry", "mango", "zebra", "yak"};
    for (const QString& a : words)
        for (const QString& b : words)
            if (a != b) {
                ASSERT_EQ(FakeEmbeddingServer::similarity(a, b), 0) << a.toStdString() << b.toStdString();
            }

    norv::test::ConsoleCapture console;
    // The first query scores "apple banana" 1, "apple banana cherry" 0.816 and "banana cherry"
    // 0.5; the second swaps the outer two. "mango" also reaches 1 but is found by one query only,
    // so it comes last. "zebra yak" shares no word with any query and is left out.
    const QList<QJsonObject> hits = search();
    // b and c tie on every key and keep the order they were first seen in.
    ASSERT_EQ(contents(hits), (QStringList{"apple banana", "banana cherry", "apple banana cherry", "mango"}));

    // `first` is the similarity at the first sighting. "banana cherry" was first found by the
    // query "apple banana", so it keeps 0.5 although its maximum is 1.
    struct Expected {
        QStringList queries;
        double max;
        double avg;
        double first;
    };
    const Expected expected[] = {
        {{"apple banana", "banana cherry"}, 1, 0.75, 1},
        {{"apple banana", "banana cherry"}, 1, 0.75, 0.5},
        {{"apple banana", "banana cherry"}, 2 / std::sqrt(6.0), 2 / std::sqrt(6.0), 2 / std::sqrt(6.0)},
        {{"mango"}, 1, 1, 1}};
    for (int i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& hit = hits[i];
        EXPECT_EQ(hit["matched_queries"].toArray(), QJsonArray::fromStringList(expected[i].queries));
        EXPECT_EQ(hit["query_count"].toInt(), expected[i].queries.size());
        EXPECT_NEAR(hit["max_similarity"].toDouble(), expected[i].max, 1e-5);
        EXPECT_NEAR(hit["avg_similarity"].toDouble(), expected[i].avg, 1e-5);
        EXPECT_NEAR(hit["similarity"].toDouble(), expected[i].first, 1e-5);
        // This field holds the first of the decomposed queries and not the question that was
        // asked, which was "What about fruit?".
        EXPECT_EQ(hit["original_query"].toString(), QStringLiteral("apple banana"));
        EXPECT_EQ(hit["search_strategy"].toString(), QStringLiteral("multiple"));
        EXPECT_EQ(hit["decomposition_reasoning"].toString(), QStringLiteral("three parts"));
        EXPECT_EQ(hit["space_title"].toString(), QStringLiteral("docs"));
        EXPECT_EQ(hit["metadata"]["file_name"].toString(),
                  hit["file_id"].toString() + QStringLiteral(".txt"));
    }
    // The decomposition asked the chosen model with its key; each query was embedded once.
    ASSERT_EQ(llm.requestBodies().size(), 1);
    EXPECT_TRUE(QJsonDocument(llm.requestBodies()[0]).toJson().contains("What about fruit?"));
    // Three queries cost three embedding requests, and the question itself is not embedded when
    // the decomposition succeeds.
    EXPECT_EQ(embeddings.inputs(), (QStringList{"apple banana", "banana cherry", "mango"}));
    EXPECT_TRUE(console.contains(QStringLiteral("Query \"mango\": 1 results, average similarity 1.000")));
}

TEST_F(SpaceSearchTest, FailuresFallBackOrDropTheirQuery) {
    // An empty `consoleLine` means that the log is not checked for that case.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList contents;
        QString strategy;
        QString consoleLine;
    };
    // When decomposition fails or yields nothing, the question itself becomes the only query and
    // ranks the texts 1, 0.816 and 0.5. When one query fails, the others still count: every hit
    // then has one sighting, so "apple banana" and "mango" tie at 1 in the order first seen. When
    // all fail, the result is empty and no exception is thrown.
    const QList<Case> cases{
        {"decomposition fails",
         [&] { llm.reply.status = 500; },
         {"apple banana", "apple banana cherry", "banana cherry"},
         QStringLiteral("single"),
         QStringLiteral("Query decomposition failed: ")},
        {"no queries decomposed",
         [&] { setDecomposition(QStringLiteral(R"({"queries": []})")); },
         {"apple banana", "apple banana cherry", "banana cherry"},
         QStringLiteral("single"),
         QString()},
        {"one query's embedding fails",
         [&] { embeddings.failWhenInputContains = QStringLiteral("cherry"); },
         {"apple banana", "mango", "apple banana cherry", "banana cherry"},
         QStringLiteral("multiple"),
         QStringLiteral("Search failed for query \"banana cherry\": Embedding generation failed: ")},
        {"every embedding fails",
         [&] { embeddings.status = 500; },
         {},
         QStringLiteral("multiple"),
         QStringLiteral("Search failed for query \"mango\"")},
        {"no OpenAI key",
         [&] { writeKeys({}); },
         {},
         QStringLiteral("multiple"),
         QStringLiteral("Search failed for query \"apple banana\": OpenAI API key not found")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All switches are reset before `arrange`, because the cases share the same two servers
        // and key file.
        llm.reply.status = 200;
        setDecomposition(QStringLiteral(
            R"({"queries": ["apple banana", "banana cherry", "mango"], "strategy": "multiple"})"));
        embeddings.status = 200;
        embeddings.failWhenInputContains.clear();
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}});
        c.arrange();
        norv::test::ConsoleCapture console;
        // The question equals the first decomposed query, so original_query is the same with and
        // without the fallback and can be checked in one loop.
        const QList<QJsonObject> hits = search(QStringLiteral("apple banana"));
        EXPECT_EQ(contents(hits), c.contents);
        for (const QJsonObject& hit : hits) {
            EXPECT_EQ(hit["search_strategy"].toString(), c.strategy);
            EXPECT_EQ(hit["original_query"].toString(), QStringLiteral("apple banana"));
            if (c.strategy == QLatin1String("single")) {
                EXPECT_EQ(hit["query_count"].toInt(), 1);
            }
        }
        if (!c.consoleLine.isEmpty()) {
            EXPECT_TRUE(console.contains(c.consoleLine));
        }
    }
    // The keys are written again because the last case removed them; without them the fallback
    // search would find nothing to check.
    writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}});
    llm.reply.status = 500;
    const QList<QJsonObject> fallback = search(QStringLiteral("apple banana"));
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_EQ(fallback[0]["decomposition_reasoning"].toString(),
              QStringLiteral("Fallback due to decomposition error"));
}

// A null id or an absent similarity leaves the field out altogether, which is how the merge test
// gets rows without them. `extra` stands for columns that the merge does not know.
QJsonObject row(const char* id, std::optional<double> similarity, const char* content = "") {
    QJsonObject out{{"content", content}, {"space_title", "s"}, {"extra", 7}};
    if (id) out.insert(QStringLiteral("id"), id);
    if (similarity) out.insert(QStringLiteral("similarity"), *similarity);
    return out;
}

TEST(SpaceSearchMergeTest, HitsAreKeyedByIdOrContentAndSortedByCountMaxAndMean) {
    const MultiQueryResult decomposition{{"q1", "q2", "q3"}, "multiple", "why"};
    // "t2" comes before "t1" in the first list but ranks behind it, so the order of those two can
    // only come from their means. The rows without an id have equal content and must merge into
    // one hit.
    const QList<QuerySearchResult> results{
        {"q1",
         {row("x", 0.9), row("y", 0.5), row(nullptr, 0.4, "same text"), row("t2", 0.3), row("t1", 0.3)},
         0},
        {"q2", {row("y", 0.5), row(nullptr, 0.2, "same text"), row("z", std::nullopt), row("t2", 0.1)}, 0},
        {"q3", {row("y", 0.3), row("t1", 0.2), row("x", 0.95)}, 0},
    };
    const QList<QJsonObject> hits =
        SpaceVectorStoreService::combineAndDeduplicateResults(results, decomposition);

    struct Expected {
        QString key;  // id, or content for a row without one
        QStringList queries;
        double max;
        double avg;
    };
    // Means are taken over the sightings, not over all three queries: "x" has (0.9 + 0.95) / 2 =
    // 0.925, and "t1" has (0.3 + 0.2) / 2 = 0.25 against (0.3 + 0.1) / 2 = 0.2 for "t2".
    const Expected table[] = {
        {"y", {"q1", "q2", "q3"}, 0.5, 1.3 / 3},  // three sightings beat any similarity
        {"x", {"q1", "q3"}, 0.95, 0.925},         // higher max first among the twos
        {"same text", {"q1", "q2"}, 0.4, 0.3},    // then max 0.4 ...
        {"t1", {"q1", "q3"}, 0.3, 0.25},          // ... equal max 0.3: the larger mean first
        {"t2", {"q1", "q2"}, 0.3, 0.2},          {"z", {"q2"}, 0, 0},  // a missing similarity counts as 0
    };
    // Stops on a mismatch, since the loop indexes `hits` by the length of the table.
    ASSERT_EQ(hits.size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        SCOPED_TRACE(table[i].key.toStdString());
        const QJsonObject& hit = hits[int(i)];
        EXPECT_EQ(hit.contains("id") ? hit["id"].toString() : hit["content"].toString(), table[i].key);
        EXPECT_EQ(hit["matched_queries"].toArray(), QJsonArray::fromStringList(table[i].queries));
        EXPECT_EQ(hit["query_count"].toInt(), table[i].queries.size());
        EXPECT_NEAR(hit["max_similarity"].toDouble(), table[i].max, 1e-12);
        EXPECT_NEAR(hit["avg_similarity"].toDouble(), table[i].avg, 1e-12);
        EXPECT_EQ(hit["extra"].toInt(), 7);  // further columns pass untouched
        EXPECT_EQ(hit["original_query"].toString(), QStringLiteral("q1"));
        EXPECT_EQ(hit["decomposition_reasoning"].toString(), QStringLiteral("why"));
    }
    // The first sighting's similarity stays.
    EXPECT_EQ(hits[1]["similarity"].toDouble(), 0.9);
    // No results at all give an empty list, even though the decomposition still names three
    // queries.
    EXPECT_TRUE(SpaceVectorStoreService::combineAndDeduplicateResults({}, decomposition).isEmpty());
}

}  // namespace
}  // namespace app::test
