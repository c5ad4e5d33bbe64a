/*
 * Exercises saving, reading, listing and deleting canvases through the repository and the view
 * model on top of it, with Ann and Bob as users. Tests save canvases as one user, sign in as the
 * other where needed, and check what each may see or change; wait() turns each asynchronous call
 * into its result or exception. Creation times rise with each canvas built, which gives the lists
 * a known order. Failed reads and saves are printed and answer empty or none, whereas a failed
 * delete throws. Console captures start after the setup saves, so they count only the calls under
 * test.
 */
#include "app/features/canvas/repo/canvas_repository.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include "app/common/not_signed_in_error.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/canvas/view_models/canvas_view_model.h"
#include "platform/state/errors.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Every case runs over the embedded transport and over the http transport against the fake hosted project.
class CanvasRepositoryTest : public TwoUsersTest {
protected:
    void SetUp() override {
        TwoUsersTest::SetUp();
        // Taken anew for each test, and only after the base fixture is set up.
        repo = norv::container().read(canvasRepositoryProvider);
    }

    // A canvas created a minute after the one before.
    CanvasModel canvas(const QString& title, const QString& creator, bool shared = false) {
        CanvasModel c(title, creator, QStringLiteral("excalidraw"));
        c.isShared = shared;
        // The first canvas of a test is created at 09:00, the second at 09:01. QTime wraps at
        // midnight, so the order holds for 900 canvases; the next would get 00:00 of the same day.
        c.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++), Qt::UTC);
        return c;
    }

    QString save(const CanvasModel& c) {
        const std::optional<QString> id = wait(repo->saveCanvas(c));
        // ASSERT cannot be used in a function that returns a value, so after a failed save the
        // test goes on with an empty id.
        EXPECT_TRUE(id.has_value());
        return id.value_or(QString());
    }

    // The rows as the backend holds them, for the signed-in user.
    static QJsonArray storedRows() {
        // Asks the backend directly, past the repository, so a save is checked by what was stored
        // and not by what the repository says of it.
        return wait(backend()
                        .from(QStringLiteral("canvases"))
                        .select()
                        .order(QStringLiteral("title"))
                        .execute())
            .toArray();
    }

    std::shared_ptr<CanvasRepository> repo;
    int counter = 0;
};

TEST_P(CanvasRepositoryTest, SavingANewCanvasAnswersItsIdAndSavingAgainUpdatesThatRow) {
    CanvasModel drawing = canvas(QStringLiteral("draft"), ann);
    // A random id with no folder row made for it. QUuid adds braces unless told otherwise.
    drawing.folderId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString id = save(drawing);
    ASSERT_FALSE(id.isEmpty());

    std::optional<CanvasModel> read = wait(repo->getCanvas(id));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->id, id);
    EXPECT_EQ(read->title, QStringLiteral("draft"));
    EXPECT_EQ(read->folderId, drawing.folderId);
    EXPECT_EQ(read->createdAt.toUTC(), drawing.createdAt.toUTC());
    // A first save through the repository does not stamp an update time; the view model's create,
    // tested below, does.
    EXPECT_FALSE(read->updatedAt.has_value());

    // The copy keeps the id that was read, which makes the next save an update. The folder is
    // given as none, which clears it; leaving it out would keep it.
    CanvasModel edited =
        read->copyWith({.title = QStringLiteral("final"), .folderId = std::optional<QString>()});
    // Stamps the update time once more after copyWith, so the stored time is compared with the one
    // in edited.
    edited.setExcalidrawContent(QJsonObject{{"type", "excalidraw"}, {"elements", QJsonArray()}});
    EXPECT_EQ(wait(repo->saveCanvas(edited)), id);

    const QJsonArray rows = storedRows();
    // Still one row: the second save changed it and added none.
    ASSERT_EQ(rows.size(), 1);
    read = CanvasModel::fromJson(rows.first().toObject());
    EXPECT_EQ(read->title, QStringLiteral("final"));
    EXPECT_FALSE(read->folderId.has_value());
    EXPECT_EQ(read->getExcalidrawContent(),
              (QJsonObject{{"type", "excalidraw"}, {"elements", QJsonArray()}}));
    ASSERT_TRUE(read->updatedAt.has_value());
    EXPECT_EQ(read->updatedAt->toUTC(), edited.updatedAt->toUTC());
    EXPECT_EQ(read->createdAt.toUTC(), drawing.createdAt.toUTC());
}

TEST_P(CanvasRepositoryTest, ACanvasWithoutCreatorIsNotSent) {
    norv::test::ConsoleCapture console;
    EXPECT_EQ(wait(repo->saveCanvas(canvas(QStringLiteral("nobody's"), QString()))), std::nullopt);
    EXPECT_EQ(console.startingWith(QStringLiteral("Error saving canvas: Creator ID cannot be empty")).size(),
              1);
    // The refusal is more than a printed line: no row was stored.
    EXPECT_TRUE(storedRows().isEmpty());
}

TEST_P(CanvasRepositoryTest, OthersSeeOnlySharedCanvasesNewestFirstAndChangeNone) {
    const QString annPrivate = save(canvas(QStringLiteral("ann private"), ann));
    const QString annShared = save(canvas(QStringLiteral("ann shared"), ann, true));
    signIn(QStringLiteral("bob@example.com"));
    save(canvas(QStringLiteral("bob private"), bob));
    save(canvas(QStringLiteral("bob shared"), bob, true));

    // Creation times so far: ann private 09:00, ann shared 09:01, bob private 09:02, bob shared
    // 09:03. Newest first puts Bob's shared canvas on top and Ann's last.
    EXPECT_EQ(titles(wait(repo->fetchMyCanvases(bob))), (QStringList{"bob shared", "bob private"}));
    EXPECT_EQ(titles(wait(repo->fetchAllAccessibleCanvases(bob))),
              (QStringList{"bob shared", "bob private", "ann shared"}));
    // Ann's list as Bob may read it: only what she shares.
    EXPECT_EQ(titles(wait(repo->fetchMyCanvases(ann))), (QStringList{"ann shared"}));

    norv::test::ConsoleCapture console;
    // A canvas Bob may not see answers none, as a failed read does.
    EXPECT_EQ(wait(repo->getCanvas(annPrivate)), std::nullopt);
    EXPECT_EQ(console.startingWith(QStringLiteral("Error getting canvas: ")).size(), 1);
    EXPECT_TRUE(wait(repo->getCanvas(annShared)).has_value());

    // Bob can neither rewrite nor delete Ann's canvases; a save that reached no row answers none.
    for (const QString& id : {annPrivate, annShared}) {
        // Each of Ann's canvases is tried first with her as the creator, then with Bob, so neither
        // naming the owner nor claiming the row gets through.
        CanvasModel forged = canvas(QStringLiteral("hijacked"), ann);
        forged.id = id;
        EXPECT_EQ(wait(repo->saveCanvas(forged)), std::nullopt);
        forged.creatorId = bob;
        EXPECT_EQ(wait(repo->saveCanvas(forged)), std::nullopt);
        // Deleting a row out of reach does not throw, whichever creator is named. That nothing was
        // removed shows only when Ann lists her canvases again.
        wait(repo->deleteCanvas(id, bob));
        wait(repo->deleteCanvas(id, ann));
    }
    // Two canvases with two attempts each make four refused saves.
    EXPECT_EQ(console.startingWith(QStringLiteral("Error saving canvas: ")).size(), 4);

    signIn(QStringLiteral("ann@example.com"));
    // Both titles are as Ann saved them, neither "hijacked" nor gone.
    EXPECT_EQ(titles(wait(repo->fetchMyCanvases(ann))), (QStringList{"ann shared", "ann private"}));
    wait(repo->deleteCanvas(annPrivate, ann));
    EXPECT_EQ(titles(wait(repo->fetchAllAccessibleCanvases(ann))), (QStringList{"bob shared", "ann shared"}));
}

TEST_P(CanvasRepositoryTest, FailedReadsAnswerEmptyAndFailedDeletesThrow_EachIsPrinted) {
    save(canvas(QStringLiteral("kept"), ann));
    // Ids are UUIDs, so this one makes the request itself fail instead of matching no row.
    const QString bad = QStringLiteral("not-a-uuid");
    norv::test::ConsoleCapture console;
    EXPECT_TRUE(wait(repo->fetchMyCanvases(bad)).isEmpty());
    EXPECT_TRUE(wait(repo->fetchAllAccessibleCanvases(bad)).isEmpty());
    EXPECT_EQ(wait(repo->getCanvas(bad)), std::nullopt);
    // A failed delete is printed and passed on, so that nobody takes it for done.
    EXPECT_ANY_THROW(wait(repo->deleteCanvas(bad, ann)));
    // Four failed calls, four lines; the loop below finds one of each kind, so nothing else was
    // printed.
    EXPECT_EQ(console.lines().size(), 4);
    for (const char* line : {"Error fetching canvases: ", "Error fetching accessible canvases: ",
                             "Error getting canvas: ", "Error deleting canvas: "})
        EXPECT_EQ(console.startingWith(QString::fromUtf8(line)).size(), 1) << line;
    // No row, no failure of the request: none as well.
    EXPECT_EQ(wait(repo->getCanvas(QUuid::createUuid().toString(QUuid::WithoutBraces))), std::nullopt);
    // The canvas saved at the start has outlived the failed delete.
    EXPECT_EQ(storedRows().size(), 1);
}

TEST_P(CanvasRepositoryTest, TheViewModelActsForTheSignedInUser) {
    CanvasViewModel& viewModel = norv::container().notifier(canvasProvider);
    // Whoever the record names, the signed-in user creates it.
    const std::optional<QString> id = wait(viewModel.createCanvas(canvas(QStringLiteral("mine"), bob)));
    ASSERT_TRUE(id.has_value());
    std::optional<CanvasModel> read = wait(repo->getCanvas(*id));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->creatorId, ann);
    EXPECT_TRUE(read->updatedAt.has_value());

    // copyWith takes the invalid time as given and does not stamp, so a valid time in the stored
    // row must come from updateCanvas.
    CanvasModel renamed = read->copyWith({.title = QStringLiteral("renamed"), .updatedAt = QDateTime()});
    EXPECT_EQ(wait(viewModel.updateCanvas(renamed)), id);
    read = wait(repo->getCanvas(*id));
    EXPECT_EQ(read->title, QStringLiteral("renamed"));
    // Stamped by the update, not the invalid time it was handed.
    ASSERT_TRUE(read->updatedAt.has_value());
    EXPECT_TRUE(read->updatedAt->isValid());

    wait(viewModel.deleteCanvas(*id));
    EXPECT_TRUE(wait(repo->fetchMyCanvases(ann)).isEmpty());
    // The operations leave the state as built: done, with no value to speak of.
    EXPECT_TRUE(waitUntil([] { return norv::container().read(canvasProvider).hasValue(); }));
}

TEST_P(CanvasRepositoryTest, WithNobodySignedInCreatingAndDeletingFailBeforeAnyRequest) {
    // Saved while Ann is signed in, so that the delete below has a real row to spare.
    const QString id = save(canvas(QStringLiteral("left"), ann));
    wait(auth().signOut());
    CanvasViewModel& viewModel = norv::container().notifier(canvasProvider);
    EXPECT_THROW(wait(viewModel.createCanvas(canvas(QStringLiteral("orphan"), ann))), NotSignedInError);
    EXPECT_THROW(wait(viewModel.deleteCanvas(id)), NotSignedInError);
    signIn(QStringLiteral("ann@example.com"));
    // Just the first canvas is listed: the refused create left no "orphan", and the refused delete
    // removed nothing.
    EXPECT_EQ(titles(wait(repo->fetchMyCanvases(ann))), (QStringList{"left"}));
}

// A further TEST_P of this fixture runs on both backends without being listed here.
INSTANTIATE_TEST_SUITE_P(Transports, CanvasRepositoryTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
