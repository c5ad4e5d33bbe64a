/*
 * Runs the PDF view model's pipeline from upload through embedding to the stored rows, against a
 * fake embedding service and a fake clock. The fixture adds a user, points the environment at the
 * fake service and records the processing states as they are published; run() then starts the
 * pipeline and moves the clock until it ends. The tests compare the recorded states, the rows left
 * in the backend and the console lines. The view model and the tables live through a whole test,
 * so a test that starts a second scenario first resets the state and then clears the record.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "platform/async/clock.h"
#include "platform/async/fake_clock.h"
#include "tests/app/shared/fake_embeddings.h"
#include "tests/app/shared/service_keys_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using Status = PdfProcessingStatus;

// Three paragraphs too long to share a chunk.
QString threeChunks() {
    // The paragraphs are 899, 909 and 909 characters long. Any two joined by the blank line reach
    // at least 1,810, so a larger chunk size would merge them and break the "(1/3)" to "(3/3)"
    // steps expected below.
    return QStringLiteral("apple ").repeated(150).trimmed() + QStringLiteral("\n\n") +
           QStringLiteral("banana ").repeated(130).trimmed() + QStringLiteral("\n\n") +
           QStringLiteral("cherry ").repeated(130).trimmed();
}

// The part of a state that expectSteps compares. Ids, storage URLs and error texts are checked on
// the last state instead.
struct Step {
    Status status;
    QString message;
    double progress;
};

class PdfPipelineTest : public ServiceKeysFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        userId = addUser(kEmail, QStringLiteral("ann"));
        useEnv(embeddings.envLine());
        writeKeys({{"OPENAI_API_KEY", "sk-openai"}});
        viewModel = &norv::container().notifier(pdfViewModelProvider);
        // The final false keeps the current state from being delivered on subscribing, so the
        // record begins with the first change the pipeline makes.
        subscription = std::make_unique<norv::ProviderSubscription>(norv::container().listen(
            pdfViewModelProvider, [this](const PdfProcessingState& state) { states.append(state); }, false));
    }
    void TearDown() override {
        // The callback writes to `states`, which is declared after the subscription and therefore
        // destroyed before it. Ending the subscription here means no late change can reach a dead
        // list.
        subscription.reset();
        ServiceKeysFixture::TearDown();
    }

    // Runs the pipeline to its end, moving the program clock through its pauses.
    std::optional<QString> run(const QString& text, const QString& fileName = QStringLiteral("fruit.pdf")) {
        // The outer optional says whether the pipeline has ended, the inner one is its answer. A
        // single optional could not tell a failed run, which gives no id, from one still going.
        std::optional<std::optional<QString>> result;
        // Named: the coroutine reads its captures from the closure until it ends, long after a temporary
        // closure would be gone.
        const auto body = [&]() -> QCoro::Task<void> {
            // The text is passed in already extracted, so a bare header is enough for the file's
            // bytes.
            auto processing =
                viewModel->processPdfToVectorStore(text, fileName, QStringLiteral("/tmp/") + fileName,
                                                   PickedFile{std::nullopt, QByteArray("%PDF-1.4"), {}});
            result = co_await processing;
        };
        auto task = body();
        // The pipeline pauses on the program clock, which stands still unless it is moved. Plain
        // waiting would never get past the first pause, so the clock goes forward 100 ms at a time
        // between checks.
        EXPECT_TRUE(norv::test::waitUntilAdvancing(clock, std::chrono::milliseconds(100),
                                                   [&] { return result.has_value(); }));
        // A run that timed out also gives no id here; the failed expectation above is what tells
        // it from a pipeline that ended in an error.
        return result.value_or(std::nullopt);
    }

    // A state without a message becomes an empty string, so a list of steps cannot tell a missing
    // message from an empty one.
    static std::vector<Step> steps(const QList<PdfProcessingState>& list) {
        std::vector<Step> out;
        for (const PdfProcessingState& s : list)
            out.push_back({s.status, s.message.value_or(QString()), s.progress});
        return out;
    }
    static void expectSteps(const QList<PdfProcessingState>& actual, const std::vector<Step>& expected) {
        const std::vector<Step> got = steps(actual);
        // Stops before the loop could index past the shorter list. It leaves only this helper: the
        // calling test goes on with its next line.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(toString(got[i].status), toString(expected[i].status));
            EXPECT_EQ(got[i].message, expected[i].message);
            // Chunk progress is a sum of fractions such as 0.6 + 0.2 / 3, so exact equality would
            // hang on the order of the arithmetic.
            EXPECT_NEAR(got[i].progress, expected[i].progress, 1e-12);
        }
    }

    // The clock must be declared before the scoped clock that is built from it, so that it also
    // outlives it.
    norv::FakeClock clock;
    norv::ScopedClock scopedClock{clock};
    QString userId;
    FakeEmbeddings embeddings;
    PdfViewModel* viewModel = nullptr;
    std::unique_ptr<norv::ProviderSubscription> subscription;
    QList<PdfProcessingState> states;
};

TEST_F(PdfPipelineTest, StepsThroughEveryStageToCompleted) {
    norv::test::ConsoleCapture console;
    const std::optional<QString> id = run(threeChunks());
    ASSERT_TRUE(id.has_value());
    // Progress is not monotonic. Storing reports 0.8 first, then the embedding of the chunks goes
    // back and fills 0.6 to 0.8 in equal parts: chunk 2 of 3 gives 0.6 + 0.2 * 2 / 3, about 0.733.
    expectSteps(states, {
                            {Status::uploading, "Supabase Storage에 업로드 중...", 0.1},
                            {Status::uploading, "파일 업로드 완료", 0.2},
                            {Status::extracting, "PDF 텍스트 추출 완료", 0.4},
                            {Status::embedding, "AI 임베딩 생성 준비 중...", 0.6},
                            {Status::storing, "Vector Store에 저장 중...", 0.8},
                            {Status::embedding, "AI 임베딩 생성 중... (1/3)", 0.6 + 0.2 / 3},
                            {Status::embedding, "AI 임베딩 생성 중... (2/3)", 0.6 + 0.4 / 3},
                            {Status::embedding, "AI 임베딩 생성 중... (3/3)", 0.8},
                            {Status::completed, "처리 완료!", 1.0},
                        });
    const PdfProcessingState last = states.last();
    EXPECT_EQ(last.pdfId, id);
    EXPECT_TRUE(last.storageUrl.has_value());
    EXPECT_FALSE(last.errorMessage.has_value());
    EXPECT_EQ(storedRow(QStringLiteral("pdf_documents"), *id).value("status").toString(),
              QStringLiteral("completed"));
    EXPECT_EQ(console.lines().first(), QStringLiteral("📄 PDF 처리 시작: fruit.pdf (폴더: 루트)"));
    EXPECT_TRUE(console.contains(QStringLiteral("📄 PDF 저장 중: fruit.pdf")));
    // The pauses between the reported steps run on the program clock: 300 + 300 + 500 ms at least.
    EXPECT_GE(clock.now().toMSecsSinceEpoch() - QDateTime(QDate(2026, 1, 1), QTime(9, 0)).toMSecsSinceEpoch(),
              1100);

    viewModel->resetState();
    EXPECT_EQ(norv::container().read(pdfViewModelProvider), PdfProcessingState{});
    EXPECT_EQ(toString(Status::storing), QStringLiteral("PdfProcessingStatus.storing"));
}

TEST_F(PdfPipelineTest, EachFailingStageEndsInErrorAndKeepsWhatWasKnown) {
    struct Case {
        // Also names the uploaded file, which keeps the rows of the cases apart. The "upload" case
        // plants an object called upload.pdf, so its name and that path have to change together.
        const char* name;
        std::function<void()> arrange;
        QString errorStart;
        // The progress last reported before the failure, which the error state keeps. 0.0 also
        // marks the case refused before any step was reported, and selects the checks below.
        double progress;
        bool uploaded;
        // Document rows expected under the file name: none when the upload itself fails, one when
        // the failure comes after the row was made.
        int errorRows;
    };
    // The last two cases show where in the storing stage a run breaks off. Without a key it ends
    // at storing's own 0.8, before any chunk is reported. With "banana" refused it ends at 0.6 +
    // 0.4 / 3, because a chunk's progress is published before its embedding is requested.
    const Case cases[] = {
        {"signedout", [] { wait(auth().signOut()); }, QStringLiteral("로그인이 필요합니다"), 0.0, false, 0},
        {"upload",
         [&] {
             // The same name again: the object is there already.
             wait(backend()
                      .storage()
                      .from(QStringLiteral("pdf-documents"))
                      .upload(PdfVectorRepository::storagePath(userId, QStringLiteral("upload.pdf")),
                              QByteArray("%PDF")));
         },
         QStringLiteral("파일 업로드 실패: "), 0.1, false, 0},
        {"key", [&] { writeKeys({}); }, QStringLiteral("OpenAI API key not available"), 0.8, true, 1},
        {"chunk", [&] { embeddings.failOn = QStringLiteral("banana"); },
         QStringLiteral("청크 2 임베딩 생성 실패: "), 0.6 + 0.4 / 3, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString fileName = QString::fromLatin1(c.name) + QStringLiteral(".pdf");
        // Undoes what the previous case arranged, such as the sign-out or the emptied keys. The
        // reset comes before the clear so that a state it publishes is not counted, and arrange()
        // comes last because it breaks what these lines have just restored.
        wait(auth().signInWithPassword(kEmail, kPassword));
        writeKeys({{"OPENAI_API_KEY", "sk-openai"}});
        embeddings.failOn.clear();
        viewModel->resetState();
        states.clear();
        c.arrange();
        norv::test::ConsoleCapture console;
        EXPECT_FALSE(run(threeChunks(), fileName).has_value());
        ASSERT_FALSE(states.isEmpty());
        const PdfProcessingState last = states.last();
        EXPECT_EQ(last.status, Status::error);
        ASSERT_TRUE(last.errorMessage.has_value());
        EXPECT_TRUE(last.errorMessage->startsWith(c.errorStart)) << last.errorMessage->toStdString();
        EXPECT_NEAR(last.progress, c.progress, 1e-12);
        EXPECT_EQ(last.storageUrl.has_value(), c.uploaded);
        EXPECT_FALSE(last.pdfId.has_value());
        if (c.progress == 0.0) {
            // Only status and error text change: nothing else was reached.
            EXPECT_EQ(states.size(), 1);
            EXPECT_FALSE(last.message.has_value());
            EXPECT_FALSE(console.contains(QStringLiteral("❌ PDF 처리 실패: ") + *last.errorMessage));
        } else {
            EXPECT_EQ(last.message, QStringLiteral("처리 실패"));
            EXPECT_TRUE(console.contains(QStringLiteral("❌ PDF 처리 실패: ") + *last.errorMessage));
        }
        // A failed store leaves its row marked with the failure, never "completed".
        if (c.progress > 0.0) {
            const QJsonArray rows = wait(backend()
                                             .from(QStringLiteral("pdf_documents"))
                                             .select()
                                             .eq(QStringLiteral("file_name"), fileName)
                                             .execute())
                                        .toArray();
            // The count is checked first because the loop below would pass without testing
            // anything if the row were missing.
            ASSERT_EQ(rows.size(), c.errorRows);
            for (const QJsonValue& row : rows) {
                EXPECT_EQ(row.toObject().value("status").toString(), QStringLiteral("error"));
                EXPECT_EQ(row.toObject().value("error_message").toString(), *last.errorMessage);
            }
            // The query has no filter: no case in this test succeeds, so the whole table must stay
            // empty, including the vector of chunk 1 when chunk 2 fails.
            EXPECT_TRUE(
                wait(backend().from(QStringLiteral("pdf_vectors")).select().execute()).toArray().isEmpty());
        }
    }
}

TEST_F(PdfPipelineTest, DeletesWithoutASignedInUserCheckAndReportsFailure) {
    const std::optional<QString> id = run(QStringLiteral("apple"));
    ASSERT_TRUE(id.has_value());
    viewModel->resetState();
    states.clear();
    EXPECT_TRUE(wait(viewModel->deletePdf(*id)));
    norv::test::ConsoleCapture console;
    // The document is already gone, so the second delete fails. It answers false and logs the
    // reason instead of throwing, and the capture starts after the first delete so that it holds
    // this attempt alone.
    EXPECT_FALSE(wait(viewModel->deletePdf(*id)));
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 삭제 실패: PDF 삭제 실패: ")).size(), 1);
    // The processing state is not touched by deletes.
    EXPECT_TRUE(states.isEmpty());
}

}  // namespace
}  // namespace app::test
