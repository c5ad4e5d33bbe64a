/*
 * Checks how PDF rows of two users, Ann and Bob, are listed, renamed and moved, through the
 * repository and through the view model above it. The fixture stores one row for Bob and leaves
 * Ann signed in; the tests add her rows, run an operation, then compare the stored row and the
 * captured console lines. Rows are written and read as whoever is signed in, so a test switches
 * user before it looks at Bob's row. A refused change is an exception from the repository but a
 * plain false from the view model.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QUuid>

#include "app/features/command/repo/pdf_vector_repository.h"
#include "app/features/pdfviewer/view_models/pdf_view_model.h"
#include "platform/state/errors.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Every case runs over the embedded transport and over the http transport against the fake hosted project.
class PdfDocumentsTest : public TwoUsersTest {
protected:
    // The order matters: Bob has to be signed in while his row is inserted, and Ann has to be
    // signed in last, because the tests start out as her.
    void SetUp() override {
        TwoUsersTest::SetUp();
        signIn(QStringLiteral("bob@example.com"));
        bobPdf = addPdf(QStringLiteral("bob.pdf"), bob, 0);
        signIn(QStringLiteral("ann@example.com"));
        repo = norv::container().read(pdfVectorRepositoryProvider);
    }

    // A row as the upload pipeline leaves it, created `minute` minutes into the day; the owner is signed in.
    static QString addPdf(const QString& name, const QString& owner, int minute) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The creation time is set explicitly so that sorting doesn't depend on how fast rows are
        // inserted: minute 3 gives 09:03 UTC. The default QJsonValue is a JSON null, which puts
        // the row in no folder.
        QJsonObject row{{"id", id},
                        {"file_name", name},
                        {"file_path", "/tmp/" + name},
                        {"storage_url", "http://127.0.0.1/pdf-documents/" + name},
                        {"user_id", owner},
                        {"folder_id", QJsonValue()},
                        {"created_at",
                         QDateTime(QDate(2026, 1, 1), QTime(9, minute), Qt::UTC).toString(Qt::ISODateWithMs)},
                        {"status", "completed"},
                        {"chunks_count", 3}};
        wait(backend().from(QStringLiteral("pdf_documents")).insert(row).execute());
        return id;
    }

    // The signed-in user's row `id` as stored.
    static QJsonObject storedPdf(const QString& id) { return storedRow(QStringLiteral("pdf_documents"), id); }

    // Keeps the order of the list, so comparing names also checks the sorting.
    static QStringList names(const QList<QVariantMap>& pdfs) {
        QStringList out;
        for (const QVariantMap& pdf : pdfs) out.append(pdf.value(QStringLiteral("file_name")).toString());
        return out;
    }

    // Id of Bob's only row, made anew by SetUp for each test; the target for changes that must be
    // refused.
    QString bobPdf;
    std::shared_ptr<PdfVectorRepository> repo;
};

// The rows go in with minutes 1, 3, 2, so neither insertion order, its reverse nor sorting by name
// would give the expected newest, middle, older.
TEST_P(PdfDocumentsTest, ListsOnlyTheUsersOwnRowsNewestFirst) {
    const QString older = addPdf(QStringLiteral("older.pdf"), ann, 1);
    addPdf(QStringLiteral("newest.pdf"), ann, 3);
    addPdf(QStringLiteral("middle.pdf"), ann, 2);

    const QList<QVariantMap> pdfs = wait(repo->getUserPdfs(ann));
    EXPECT_EQ(names(pdfs), (QStringList{"newest.pdf", "middle.pdf", "older.pdf"}));
    const QVariantMap last = pdfs.last();
    EXPECT_EQ(last.value("id").toString(), older);
    EXPECT_EQ(last.value("status").toString(), QStringLiteral("completed"));
    EXPECT_EQ(last.value("chunks_count").toInt(), 3);
    // Presence is checked apart from null, because value() on a missing key also gives a null
    // QVariant.
    EXPECT_TRUE(last.contains("folder_id"));
    EXPECT_TRUE(last.value("folder_id").isNull());
    // Bob's rows stay his, also when asked for by his id.
    EXPECT_TRUE(wait(repo->getUserPdfs(bob)).isEmpty());
    // The same request made as Bob finds his row, which shows that the empty list above came from
    // who was signed in and not from a missing row.
    signIn(QStringLiteral("bob@example.com"));
    EXPECT_EQ(names(wait(repo->getUserPdfs(bob))), (QStringList{"bob.pdf"}));
}

TEST_P(PdfDocumentsTest, RenamesAndMovesOnlyOwnRows) {
    const QString mine = addPdf(QStringLiteral("mine.pdf"), ann, 1);
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    norv::test::ConsoleCapture console;

    wait(repo->renamePdf(QStringLiteral("보고서.pdf"), mine, ann));
    wait(repo->movePdfToFolder(folder, mine, ann));
    QJsonObject row = storedPdf(mine);
    EXPECT_EQ(row.value("file_name").toString(), QStringLiteral("보고서.pdf"));
    EXPECT_EQ(row.value("folder_id").toString(), folder);
    // An empty folder id moves the PDF back to the root, stored as null and printed as 루트.
    wait(repo->movePdfToFolder(std::nullopt, mine, ann));
    EXPECT_TRUE(storedPdf(mine).value("folder_id").isNull());
    EXPECT_EQ(console.startingWith(QStringLiteral("✅ PDF 파일명 변경 완료: 보고서.pdf")).size(), 1);
    EXPECT_EQ(console.startingWith(QStringLiteral("✅ PDF 폴더 이동 완료: ") + folder).size(), 1);
    EXPECT_EQ(console.startingWith(QStringLiteral("✅ PDF 폴더 이동 완료: 루트")).size(), 1);

    // Bob's row, by Ann and in Bob's name: nothing changes, and that is a failure, not a success.
    console.clear();
    // With ann the owner passed doesn't match the row; with bob it does, but Ann is still the one
    // signed in. Both have to be refused, and the two passes account for the two printed lines of
    // each kind.
    for (const QString& owner : {ann, bob}) {
        EXPECT_THROW(wait(repo->renamePdf(QStringLiteral("taken.pdf"), bobPdf, owner)), PdfRepositoryError);
        EXPECT_THROW(wait(repo->movePdfToFolder(folder, bobPdf, owner)), PdfRepositoryError);
    }
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 파일명 변경 실패: ")).size(), 2);
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 폴더 이동 실패: ")).size(), 2);
    signIn(QStringLiteral("bob@example.com"));
    row = storedPdf(bobPdf);
    EXPECT_EQ(row.value("file_name").toString(), QStringLiteral("bob.pdf"));
    EXPECT_TRUE(row.value("folder_id").isNull());
}

// An id that is no UUID makes each operation fail. The error text has to start with the
// operation's own prefix, and the console has to show that same text after the cross mark.
TEST_P(PdfDocumentsTest, FailuresArePrintedAndThrownWithTheirOperation) {
    const QString bad = QStringLiteral("not-a-uuid");
    struct Case {
        const char* failure;
        // Held as a function so that the operation starts inside the try block with the capture
        // already in place; a ready-made task would have started while the table was being built.
        std::function<QCoro::Task<void>()> run;
    };
    const Case cases[] = {
        {"PDF 목록 조회 실패: ",
         [&]() -> QCoro::Task<void> {
             // Awaits the list and drops it, so that the entry fits Task<void>. The coroutine uses
             // the lambda's captures, which stay valid because the lambda lives in the table until
             // the loop is over.
             auto listing = repo->getUserPdfs(bad);
             co_await listing;
         }},
        {"PDF 파일명 변경 실패: ", [&] { return repo->renamePdf(QStringLiteral("x.pdf"), bad, ann); }},
        {"PDF 폴더 이동 실패: ", [&] { return repo->movePdfToFolder(std::nullopt, bad, ann); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        norv::test::ConsoleCapture console;
        const QString failure = QString::fromUtf8(c.failure);
        try {
            wait(c.run());
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test by itself.
            ADD_FAILURE() << "no failure";
        } catch (const PdfRepositoryError& error) {
            EXPECT_TRUE(norv::describeError(error).startsWith(failure)) << error.what();
            // Comparing the whole list also proves that the failure is printed once, with nothing
            // beside it.
            EXPECT_EQ(console.lines(), (QStringList{QStringLiteral("❌ ") + norv::describeError(error)}));
        }
    }
}

// No owner is passed to the view model, so what it may change depends on who is signed in: Ann,
// then nobody.
TEST_P(PdfDocumentsTest, TheViewModelRenamesAndMovesForTheSignedInUser) {
    const QString mine = addPdf(QStringLiteral("mine.pdf"), ann, 1);
    const QString folder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    PdfViewModel& viewModel = norv::container().notifier(pdfViewModelProvider);
    EXPECT_EQ(norv::container().read(pdfViewModelProvider), PdfProcessingState{});

    EXPECT_TRUE(wait(viewModel.renamePdf(QStringLiteral("renamed.pdf"), mine)));
    EXPECT_TRUE(wait(viewModel.movePdfToFolder(folder, mine)));
    EXPECT_EQ(storedPdf(mine).value("file_name").toString(), QStringLiteral("renamed.pdf"));
    EXPECT_EQ(storedPdf(mine).value("folder_id").toString(), folder);
    EXPECT_TRUE(wait(viewModel.movePdfToFolder(std::nullopt, mine)));
    EXPECT_TRUE(storedPdf(mine).value("folder_id").isNull());

    // Another user's row: printed, false.
    norv::test::ConsoleCapture console;
    EXPECT_FALSE(wait(viewModel.renamePdf(QStringLiteral("taken.pdf"), bobPdf)));
    EXPECT_FALSE(wait(viewModel.movePdfToFolder(folder, bobPdf)));
    // The prefix appears twice because the repository's error text already starts with it and the
    // outer report puts it in front again. The repository's own line has it once and so isn't
    // counted.
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 파일명 변경 실패: PDF 파일명 변경 실패: ")).size(),
              1);
    EXPECT_EQ(console.startingWith(QStringLiteral("❌ PDF 폴더 이동 실패: PDF 폴더 이동 실패: ")).size(), 1);

    // Nobody signed in: false, nothing written, nothing printed.
    wait(auth().signOut());
    // Drops the lines of the refused calls and anything signing out printed, so that the emptiness
    // check covers just the two calls below.
    console.clear();
    EXPECT_FALSE(wait(viewModel.renamePdf(QStringLiteral("gone.pdf"), mine)));
    EXPECT_FALSE(wait(viewModel.movePdfToFolder(folder, mine)));
    EXPECT_TRUE(console.lines().isEmpty());
    // Ann signs in again so that her row can be read; it still has the name and the empty folder
    // from before she signed out.
    signIn(QStringLiteral("ann@example.com"));
    EXPECT_EQ(storedPdf(mine).value("file_name").toString(), QStringLiteral("renamed.pdf"));
    EXPECT_TRUE(storedPdf(mine).value("folder_id").isNull());
    // Neither the successful nor the refused calls may leave the processing state changed.
    EXPECT_EQ(norv::container().read(pdfViewModelProvider).status, PdfProcessingStatus::idle);
}

// Runs each of the four tests once per transport, 8 cases in all.
INSTANTIATE_TEST_SUITE_P(Transports, PdfDocumentsTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
