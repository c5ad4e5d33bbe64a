/*
 * Sends a document through a fake parse service, the real splitter and vector store and a fake
 * embedding service, then compares the stored chunks, the source's row and the progress messages.
 * The fixture points the service addresses and keys at its fake servers before a processor is
 * made, and process() runs one document and returns its file id. That id is the key by which the
 * cases read back the row and the chunks. One case follows a full success; the other goes through
 * ways in which no vectors can be made.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <functional>

#include "app/features/command/services/space_vector_store_service.h"
#include "app/features/command/services/supabase_document_processor.h"
#include "platform/llm/recursive_character_text_splitter.h"
#include "tests/app/command/space_rows.h"
#include "tests/app/shared/llm_test_env.h"
#include "tests/app/shared/service_keys_fixture.h"
#include "tests/support/fake_document_parse_server.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::FakeDocumentParseServer;
using norv::test::FakeEmbeddingServer;

// A paragraph of `words` words starting with `stem`, too long to share a chunk with the next.
QString paragraph(const QString& stem, int words) {
    // paragraph("alpha", 3) would give "alpha0 alpha1 alpha2". The running number makes every word
    // differ, so no two stretches of the text are alike.
    QStringList out;
    for (int i = 0; i < words; ++i) out.append(stem + QString::number(i));
    return out.join(u' ');
}

// A document from the parse service through the processor the space dialogs build, into the real vector
// store on the embedded backend.
class SpaceDocumentPipelineTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        spaceId = addSpaceRow(addUser(kEmail, QStringLiteral("ann")), QStringLiteral("docs"),
                              QStringLiteral("private"));
        // Both addresses come from servers that are already listening as members, and they are set
        // before any case builds a processor that uses them.
        useEnv("OPENAI_BASE_URL=" + embeddings.baseUrl().toEncoded() +
               "\nUPSTAGE_API_URL=" + upstage.baseUrl().toEncoded() + "\n");
        writeKeys({{"OPENAI_API_KEY", embeddings.apiKey}, {"UPSTAGE_API_KEY", upstage.apiKey}});
        // Three elements on two pages. The footer must not reach the extracted text, and the table
        // has its text in the fourth field where the paragraph has it in the third, so both places
        // have to be read.
        upstage.reply.elements = {{1, "paragraph", paragraph("alpha", 160), ""},
                                  {2, "footer", "p. 2", ""},
                                  {2, "table", "", paragraph("beta", 160)}};
    }

    // The text the processor extracts from the reply above.
    static QString documentText() {
        // Each kept element is led by its page number and set apart by a blank line. This has to
        // match the processor's format exactly, as the expected chunks are cut from it.
        return QStringLiteral("(page: 1) ") + paragraph("alpha", 160) + QStringLiteral("\n\n(page: 2) ") +
               paragraph("beta", 160);
    }

    // Waits for the whole run and gives the new source's file id; the messages sent on the way
    // collect in `progress`, in order.
    QString process(SupabaseDocumentProcessor documents) {
        return wait(documents.processDocumentWithUpstage(
            {std::nullopt, QByteArray("%PDF-1.7 report"), QStringLiteral("report.pdf")},
            [this](const QString& message) { progress.append(message); }, spaceId));
    }

public:
    // The cases of a table arrange these.
    using ServiceKeysFixture::writeKeys;
    ScopedProviderKeys providerKeys;
    FakeEmbeddingServer embeddings;
    FakeDocumentParseServer upstage;
    QString spaceId;
    QStringList progress;
};

TEST_F(SpaceDocumentPipelineTest, AParsedDocumentEndsProcessedWithEveryChunkEmbeddedAndStored) {
    // Cut with the store's own size and overlap constants, so the expectation follows them if they
    // change.
    const QStringList expected =
        norv::llm::RecursiveCharacterTextSplitter(SpaceVectorStoreService::kChunkSize,
                                                  SpaceVectorStoreService::kChunkOverlap)
            .splitText(documentText());
    // With a single chunk, the checks of order and count below would prove very little.
    ASSERT_GT(expected.size(), 1);
    const int n = int(expected.size());

    const QString fileId = process(SupabaseDocumentProcessor::forSpace(QStringLiteral("docs")));

    EXPECT_EQ(upstage.calls().size(), 1);
    // Comparing whole lists shows that each chunk was sent once, unchanged and in document order.
    EXPECT_EQ(embeddings.inputs(), expected);
    const QList<QJsonObject> chunks = spaceChunks(fileId);
    ASSERT_EQ(chunks.size(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i]["space_id"].toString(), spaceId);
        EXPECT_EQ(chunks[i]["content"].toString(), expected[i]);
        EXPECT_EQ(chunks[i]["metadata"]["file_name"].toString(), QStringLiteral("report.pdf"));
        // The vector comes back as text holding a JSON array, so it is parsed before its numbers
        // are compared; the small tolerance allows for rounding on the way.
        const QJsonArray vector = QJsonDocument::fromJson(chunks[i]["embedding"].toString().toUtf8()).array();
        const QList<double> wanted = FakeEmbeddingServer::vectorOf(expected[i]);
        ASSERT_EQ(vector.size(), wanted.size());
        // ASSERT stops at the first dimension that differs instead of reporting every one.
        for (int d = 0; d < wanted.size(); ++d) ASSERT_NEAR(vector[d].toDouble(), wanted[d], 1e-6);
    }
    const QJsonObject row = spaceFileRow(fileId);
    EXPECT_EQ(row["status"].toString(), QStringLiteral("processed"));
    EXPECT_EQ(row["chunks_count"].toInt(), n);

    // The vector store's own steps reach the caller between the processor's.
    const qsizetype embedding = progress.indexOf(QStringLiteral("문서 임베딩 생성 중... - report.pdf"));
    ASSERT_GE(embedding, 0) << progress.join('\n').toStdString();
    // The two messages right after the embedding step must be the store's own: first that it
    // splits, then how many chunks came out.
    EXPECT_EQ(progress.mid(embedding + 1, 2),
              (QStringList{"텍스트 청크 분할 중...", QStringLiteral("%1개 청크로 분할 완료").arg(n)}));
    EXPECT_EQ(progress.constLast(), QStringLiteral("처리 완료!"));
}

// Whatever keeps the vectors from being made leaves the source in "error" with nothing to be found.
TEST_F(SpaceDocumentPipelineTest, WithoutVectorsTheSourceIsRecordedAsAnError) {
    struct Case {
        const char* name;
        std::function<void(SpaceDocumentPipelineTest&)> arrange;
        // False hands the processor a vectorizer made from a null service.
        bool withService = true;
    };
    // All three run in one fixture and nothing is undone between them: the embedding failure set
    // first is still there for the second, and the missing key for the third. A case that needs a
    // working service would have to come before them.
    const Case cases[] = {
        {"embedding service fails", [](auto& t) { t.embeddings.failWhenInputContains = "beta"; }},
        {"no OpenAI key",
         [](auto& t) {
             t.writeKeys({{"UPSTAGE_API_KEY", t.upstage.apiKey}});
         }},
        {"no vector store", [](auto&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const std::shared_ptr<SpaceVectorStoreService> service =
            c.withService ? norv::container().read(spaceVectorStoreServiceProvider) : nullptr;
        const QString fileId = process(SupabaseDocumentProcessor(
            backend(), QStringLiteral("docs"), SupabaseDocumentProcessor::spaceVectorizer(service),
            SupabaseDocumentProcessor::defaultExcelParserBaseUrl(),
            SupabaseDocumentProcessor::defaultUpstageBaseUrl()));
        EXPECT_EQ(spaceFileRow(fileId)["status"].toString(), QStringLiteral("error"));
        EXPECT_EQ(spaceFileRow(fileId)["chunks_count"].toInt(), 0);
        // "beta" stands only in the later part of the document, so in the first case this also
        // shows that no chunks from the earlier part are left behind.
        EXPECT_TRUE(spaceChunks(fileId).isEmpty());
    }
}

}  // namespace
}  // namespace app::test
