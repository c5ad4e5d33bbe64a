/*
 * Checks how PdfVectorRepository uploads a PDF, stores its text as embedded chunks, searches them
 * and deletes them again, with a fake embeddings server behind it. An upload gives an address,
 * which the store call takes along with the text; the pdf_documents row it makes has an id, and
 * the chunks in pdf_vectors carry that id. Search and delete start from the same id, so the tests
 * store first and then act on it. The signed-in user is shared state: tests begin as ann and
 * switch with signIn to show what bob can reach.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "app/features/command/repo/pdf_vector_repository.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/service_keys_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Three paragraphs too long to share a chunk: about apples, bananas and cherries.
QString threeTopics() {
    // Trimmed, the paragraphs are 899, 909 and 909 characters long (150 times 6 less one space,
    // then 130 times 7 less one). The tests below rely on three chunks that begin with apple,
    // banana and cherry, in that order.
    return QStringLiteral("apple ").repeated(150).trimmed() + QStringLiteral("\n\n") +
           QStringLiteral("banana ").repeated(130).trimmed() + QStringLiteral("\n\n") +
           QStringLiteral("cherry ").repeated(130).trimmed();
}

class PdfVectorStoreTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
        // The server's address and the key are in place before the repository is read from the
        // container, so a store in a test that changes neither reaches the fake server with
        // sk-openai.
        useEnv(embeddings.envLine());
        writeKeys({{"OPENAI_API_KEY", "sk-openai"}});
        repo = norv::container().read(pdfVectorRepositoryProvider);
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    // The order by chunk_index lets a test compare position i with chunk i; a select without it
    // promises no order.
    static QJsonArray chunksOf(const QString& pdfId) {
        return wait(backend()
                        .from(QStringLiteral("pdf_vectors"))
                        .select()
                        .eq(QStringLiteral("pdf_id"), pdfId)
                        .order(QStringLiteral("chunk_index"))
                        .execute())
            .toArray();
    }
    static QJsonArray pdfRows() {
        return wait(backend().from(QStringLiteral("pdf_documents")).select().execute()).toArray();
    }
    static QStringList storedObjects(const QString& folder) {
        QStringList names;
        for (const auto& object :
             wait(backend().storage().from(QStringLiteral("pdf-documents")).list(folder)))
            names.append(object.name);
        return names;
    }
    // Turns the exception that wait rethrows into text. A success comes back as the words "no
    // failure", so a prefix check on the result fails visibly when the call went through. The task
    // is moved because a QCoro task cannot be copied.
    static std::string failureOf(QCoro::Task<QString> task) {
        try {
            wait(std::move(task));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }

    // Returns the task without waiting, so that failureOf can catch what it throws while
    // storeThreeTopics takes the id. The callback keeps the raw progress pointer, so the list must
    // outlive the task; with null the reports are dropped.
    QCoro::Task<QString> storing(QList<std::pair<int, int>>* progress = nullptr) {
        return repo->storePdfInVectorStore(
            threeTopics(), QStringLiteral("fruit.pdf"), QStringLiteral("/home/ann/fruit.pdf"),
            [progress](int current, int total) {
                if (progress) progress->append({current, total});
            },
            QStringLiteral("http://127.0.0.1/pdf-documents/x"), ann);
    }
    QString storeThreeTopics(QList<std::pair<int, int>>* progress = nullptr) {
        return wait(storing(progress));
    }

    QString bob, ann;
    FakeEmbeddings embeddings;
    std::shared_ptr<PdfVectorRepository> repo;
};

// The path is the user's id as folder, then the id again, an underscore and the cleaned name. With
// slashes replaced, the one slash left is the folder's own, and a name of two dots becomes an
// ordinary file name behind the id.
TEST_F(PdfVectorStoreTest, UploadNamesStayInTheUsersFolder) {
    // One underscore stands for one UTF-16 unit: three Hangul syllables give three, and the emoji,
    // a surrogate pair, gives two, so émoji😀.pdf becomes _moji__.pdf. Dots, spaces, hyphens and
    // the tab stay.
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"report 2024-v1.pdf", "report 2024-v1.pdf"},
        {"보고서.pdf", "___.pdf"},
        {"../../other/x.pdf", ".._.._other_x.pdf"},
        {"a/b\\c:d?.pdf", "a_b_c_d_.pdf"},
        {"..", ".."},
        {"tab\tname.pdf", "tab\tname.pdf"},
        {"émoji😀.pdf", "_moji__.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(PdfVectorRepository::safeFileName(name), QString::fromUtf8(c.safe));
        const QString path = PdfVectorRepository::storagePath(ann, name);
        EXPECT_EQ(path, ann + QLatin1Char('/') + ann + QLatin1Char('_') + QString::fromUtf8(c.safe));
        EXPECT_EQ(path.count(QLatin1Char('/')), 1);
    }
    // A name that would climb out is stored inside the folder, and the address serves the bytes.
    const QString url = wait(repo->uploadPdfToStorage(
        QStringLiteral("../../x.pdf"), PickedFile{std::nullopt, QByteArray("%PDF-1 a"), {}}, ann));
    EXPECT_EQ(storedObjects(ann), (QStringList{ann + QStringLiteral("_.._.._x.pdf")}));
    EXPECT_TRUE(url.contains(QStringLiteral("pdf-documents")));
}

TEST_F(PdfVectorStoreTest, UploadReadsBytesOrThePathAndRefusesDuplicates) {
    QTemporaryDir files;
    const QString local = files.filePath(QStringLiteral("local.pdf"));
    {
        // The inner scope closes the file, which flushes the write, before the upload reads it by
        // path.
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1 from disk");
    }
    wait(repo->uploadPdfToStorage(QStringLiteral("disk.pdf"), PickedFile{local, std::nullopt, {}}, ann));
    EXPECT_EQ(wait(backend()
                       .storage()
                       .from(QStringLiteral("pdf-documents"))
                       .download(PdfVectorRepository::storagePath(ann, QStringLiteral("disk.pdf")))),
              QByteArray("%PDF-1 from disk"));

    norv::test::ConsoleCapture console;
    // A name already taken, a path with no file behind it, and neither path nor bytes. The first
    // case lists just the fixed prefix, because the storage error follows it; hence startsWith
    // below and not equality.
    const struct {
        QString name;
        PickedFile file;
        QString failure;
    } cases[] = {
        {QStringLiteral("disk.pdf"),
         {std::nullopt, QByteArray("other"), {}},
         QStringLiteral("파일 업로드 실패: ")},
        {QStringLiteral("gone.pdf"),
         {files.filePath("gone.pdf"), std::nullopt, {}},
         QStringLiteral("파일 업로드 실패: 파일을 찾을 수 없습니다: ") + files.filePath("gone.pdf")},
        {QStringLiteral("none.pdf"), {}, QStringLiteral("파일 업로드 실패: 파일 데이터를 읽을 수 없습니다")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString failure =
            QString::fromStdString(failureOf(repo->uploadPdfToStorage(c.name, c.file, ann)));
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
        EXPECT_TRUE(console.contains(QStringLiteral("❌ ") + failure));
    }
    // The first upload stays as it was; no row was made by any of them.
    EXPECT_EQ(storedObjects(ann), (QStringList{ann + QStringLiteral("_disk.pdf")}));
    EXPECT_TRUE(pdfRows().isEmpty());
}

TEST_F(PdfVectorStoreTest, StoresChunksInOrderAndCompletesTheRow) {
    QList<std::pair<int, int>> progress;
    const QString id = storeThreeTopics(&progress);
    // Progress counts from 1 while chunk_index counts from 0: the banana chunk is reported as 2 of
    // 3 and stored with index 1.
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const QJsonObject row = storedRow(QStringLiteral("pdf_documents"), id);
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("completed"));
    EXPECT_EQ(row.value("chunks_count").toInt(), 3);
    EXPECT_EQ(row.value("file_name").toString(), QStringLiteral("fruit.pdf"));
    EXPECT_EQ(row.value("file_path").toString(), QStringLiteral("/home/ann/fruit.pdf"));
    // An absent key would read as undefined, for which isNull is false, so this also proves that
    // the row has the column.
    EXPECT_TRUE(row.value("folder_id").isNull());
    EXPECT_FALSE(row.value("updated_at").toString().isEmpty());
    const QJsonArray chunks = chunksOf(id);
    ASSERT_EQ(chunks.size(), 3);
    const QStringList starts{"apple", "banana", "cherry"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject chunk = chunks.at(i).toObject();
        EXPECT_EQ(chunk.value("chunk_index").toInt(), i);
        EXPECT_TRUE(chunk.value("content").toString().startsWith(starts.at(i)));
    }
    // One key fetch per document: three embeddings with it.
    EXPECT_EQ(embeddings.server.requestCount(QStringLiteral("/v1/embeddings")), 3);
    EXPECT_EQ(embeddings.server.requests().first().header("authorization"), QByteArray("Bearer sk-openai"));
}

// The store call fails at the key lookup in two cases and at the second chunk in the third. A row
// must remain each time, so it has to exist before the key is looked up.
TEST_F(PdfVectorStoreTest, AFailedStoreLeavesAnErrorRowWithoutChunks) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failure;
    };
    const Case cases[] = {
        {"no key", [&] { writeKeys({}); }, "OpenAI API key not available"},
        {"empty key",
         [&] {
             writeKeys({{"OPENAI_API_KEY", ""}});
         },
         "OpenAI API key not available"},
        {"second chunk", [&] { embeddings.failOn = QStringLiteral("banana"); }, "청크 2 임베딩 생성 실패: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before. Without a fresh key the banana case would still end at the key
        // lookup.
        writeKeys({{"OPENAI_API_KEY", "sk-openai"}});
        embeddings.failOn.clear();
        c.arrange();
        norv::test::ConsoleCapture console;
        const std::string failure = failureOf(storing());
        // rfind from position 0 can match at the start alone, so 0 means the failure begins with
        // the expected text. In the third case the embedding error follows that prefix.
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_TRUE(console.contains(QStringLiteral("❌ PDF Vector Store 저장 실패: ") +
                                     QString::fromStdString(failure)));
    }
    // Every attempt left its row, marked with its own failure and holding no chunk.
    const QJsonArray rows = pdfRows();
    // One row per case. The count has to come before the throwing progress call further down,
    // which is one more store attempt.
    ASSERT_EQ(rows.size(), 3);
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.value("status").toString(), QStringLiteral("error"));
        EXPECT_FALSE(row.value("error_message").toString().isEmpty());
        EXPECT_TRUE(chunksOf(row.value("id").toString()).isEmpty());
    }
    EXPECT_TRUE(wait(backend().from(QStringLiteral("pdf_vectors")).select().execute()).toArray().isEmpty());

    // A progress function that throws ends the call at its chunk too.
    embeddings.failOn.clear();
    // failOn still held banana from the last case; left there, chunk 2 would fail before the
    // callback sees 3. What the callback throws gets the same prefix as an embedding error.
    const std::string failure = failureOf(repo->storePdfInVectorStore(
        threeTopics(), QStringLiteral("x.pdf"), {},
        [](int current, int) {
            if (current == 3) throw std::runtime_error("stop");
        },
        {}, ann));
    EXPECT_EQ(failure, "청크 3 임베딩 생성 실패: stop");
}

TEST_F(PdfVectorStoreTest, SearchFindsTheNearestChunksOfOnePdf) {
    const QString fruit = storeThreeTopics();
    // A second PDF about apples, so a search without its pdf_id filter would return the pie among
    // the matches for the fruit.
    const QString other = wait(
        repo->storePdfInVectorStore(QStringLiteral("apple pie"), QStringLiteral("pie.pdf"), {}, {}, {}, ann));
    const QList<QVariantMap> matches = wait(repo->searchSimilarContent(fruit, QStringLiteral("an apple?")));
    ASSERT_FALSE(matches.isEmpty());
    EXPECT_LE(matches.size(), PdfVectorRepository::kMatchCount);
    EXPECT_TRUE(matches.first().value("content").toString().startsWith(QStringLiteral("apple")));
    EXPECT_EQ(matches.first().value("chunk_index").toInt(), 0);
    for (const QVariantMap& match : matches) {
        EXPECT_EQ(match.value("pdf_id").toString(), fruit);
        EXPECT_GE(match.value("similarity").toDouble(), PdfVectorRepository::kMatchThreshold);
    }
    EXPECT_EQ(wait(repo->searchSimilarContent(other, QStringLiteral("apple"))).size(), 1);

    // Bob sees nothing of Ann's PDF.
    signIn(QStringLiteral("bob@example.com"));
    // The key is written again so that the empty result comes from the search itself; a missing
    // key throws, as the next step shows.
    writeKeys({{"OPENAI_API_KEY", "sk-openai"}});
    EXPECT_TRUE(wait(repo->searchSimilarContent(fruit, QStringLiteral("apple"))).isEmpty());
    writeKeys({});
    norv::test::ConsoleCapture console;
    EXPECT_THROW(wait(repo->searchSimilarContent(fruit, QStringLiteral("apple"))), PdfRepositoryError);
    EXPECT_TRUE(console.contains(QStringLiteral("❌ PDF 검색 실패: OpenAI API key not available")));
}

TEST_F(PdfVectorStoreTest, DeleteRemovesObjectChunksAndRowOnlyForTheOwner) {
    const QString url = wait(repo->uploadPdfToStorage(QStringLiteral("fruit.pdf"),
                                                      PickedFile{std::nullopt, QByteArray("%PDF"), {}}, ann));
    const QString id =
        wait(repo->storePdfInVectorStore(threeTopics(), QStringLiteral("fruit.pdf"), {}, {}, url, ann));
    // A second row whose address lacks the bucket: its object is found by the rebuilt path.
    wait(repo->uploadPdfToStorage(QStringLiteral("보고서.pdf"),
                                  PickedFile{std::nullopt, QByteArray("%PDF"), {}}, ann));
    const QString odd =
        wait(repo->storePdfInVectorStore(QStringLiteral("apple"), QStringLiteral("보고서.pdf"), {}, {},
                                         QStringLiteral("http://elsewhere/file"), ann));
    ASSERT_EQ(storedObjects(ann).size(), 2);

    // Bob cannot delete Ann's PDF: nothing of it goes.
    signIn(QStringLiteral("bob@example.com"));
    norv::test::ConsoleCapture console;
    // For bob the call throws, prints one line and changes nothing. The counts are taken after ann
    // has signed in again.
    EXPECT_THROW(wait(repo->deletePdf(id)), PdfRepositoryError);
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 삭제 실패: ")).size(), 1);
    signIn(QStringLiteral("ann@example.com"));
    EXPECT_EQ(chunksOf(id).size(), 3);
    EXPECT_EQ(storedObjects(ann).size(), 2);

    wait(repo->deletePdf(id));
    // What is left belongs to the odd row: 보고서.pdf is cleaned to three underscores and .pdf, and
    // the underscore after the id makes four.
    EXPECT_EQ(storedObjects(ann), (QStringList{ann + QStringLiteral("____.pdf")}));
    EXPECT_TRUE(chunksOf(id).isEmpty());
    wait(repo->deletePdf(odd));
    EXPECT_TRUE(storedObjects(ann).isEmpty());
    EXPECT_TRUE(pdfRows().isEmpty());
    // A row that is gone fails.
    EXPECT_THROW(wait(repo->deletePdf(id)), PdfRepositoryError);
}

// The row's address leads to bob's b.pdf while its file name is a.pdf. Deleting must take the
// object in ann's own folder, found by her id and the file name, and leave bob's in place.
TEST_F(PdfVectorStoreTest, DeleteNeverFollowsAnAddressOutOfTheOwnersFolder) {
    // Bob's object, and a row of Ann's whose address was pointed at it.
    signIn(QStringLiteral("bob@example.com"));
    const QString bobUrl = wait(repo->uploadPdfToStorage(
        QStringLiteral("b.pdf"), PickedFile{std::nullopt, QByteArray("%PDF"), {}}, bob));
    signIn(QStringLiteral("ann@example.com"));
    wait(repo->uploadPdfToStorage(QStringLiteral("a.pdf"), PickedFile{std::nullopt, QByteArray("%PDF"), {}},
                                  ann));
    const QString id = wait(
        repo->storePdfInVectorStore(QStringLiteral("apple"), QStringLiteral("a.pdf"), {}, {}, bobUrl, ann));
    wait(repo->deletePdf(id));
    EXPECT_TRUE(storedObjects(ann).isEmpty());
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(storedObjects(bob), (QStringList{bob + QStringLiteral("_b.pdf")}));
}

}  // namespace
}  // namespace app::test
