/*
 * Drives the space list's view model against a running backend and checks both the rows stored
 * there and the state the providers hold afterwards. A case signs a user in or out, changes rows
 * through the view model or directly in the backend, then reads providers from the shared
 * container. The list provider is read through settled(), which waits out loading first. The
 * stream and file-info providers change on their own time, so they are polled until the expected
 * state shows up.
 */
#include "app/features/command/view_models/spaces_view_model.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include "tests/app/command/space_rows.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// Every case runs over the embedded transport and over the http transport against the fake hosted project.
class SpacesViewModelTest : public TwoUsersTest {
protected:
    // The state once it is no longer loading.
    static norv::AsyncValue<QList<SpaceModel>> settled() {
        // The provider is read anew in each poll. A timeout is recorded as a failure but does not
        // stop here, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE(waitUntil([] { return !norv::container().read(spacesProvider).isLoading(); }));
        return norv::container().read(spacesProvider);
    }
    // Keeps the provider's order, so the comparisons below check the order of the list as well as
    // its content.
    static QStringList titles() {
        QStringList out;
        for (const SpaceModel& space : settled().value()) out.append(space.title);
        return out;
    }
    static SpacesViewModel& viewModel() { return norv::container().notifier(spacesProvider); }
};

TEST_P(SpacesViewModelTest, SignedOutTheListIsEmptyAndStaysSo) {
    wait(auth().signOut());
    EXPECT_TRUE(settled().value().isEmpty());
    // wait() rethrows what a task throws, so this also shows that refreshing without a user ends
    // normally.
    wait(viewModel().refreshUserSpaces());
    EXPECT_TRUE(settled().value().isEmpty());
}

TEST_P(SpacesViewModelTest, UpdatesWriteAllFourColumnsAndRefreshTheList) {
    signIn(QStringLiteral("ann@example.com"));
    const QString id = addSpaceRow(ann, QStringLiteral("first"), QStringLiteral("private"));
    // Loads the list with the old title first. Without this read the list might first be loaded
    // after the update and show the new title with no refresh at all.
    EXPECT_EQ(titles(), QStringList{"first"});
    wait(viewModel().updateSpace(id, QStringLiteral("renamed"), QStringLiteral("about"),
                                 QStringLiteral("public"), QStringLiteral("공부")));
    // The row is read from the backend, so an update that only touched the view model's own state
    // would fail here.
    const QJsonObject row = storedRow(QStringLiteral("spaces"), id);
    EXPECT_EQ(row.value("title").toString(), QStringLiteral("renamed"));
    EXPECT_EQ(row.value("description").toString(), QStringLiteral("about"));
    EXPECT_EQ(row.value("visibility").toString(), QStringLiteral("public"));
    EXPECT_EQ(row.value("category").toString(), QStringLiteral("공부"));
    EXPECT_EQ(titles(), QStringList{"renamed"});
}

TEST_P(SpacesViewModelTest, DeletingTakesTheSpaceOutAtOnceAndAFailureBringsItBack) {
    // Bob's space is public so that it appears in ann's list. That gives her a row she can see but
    // may not delete, which the second half needs.
    signIn(QStringLiteral("bob@example.com"));
    addSpaceRow(bob, QStringLiteral("bobs"), QStringLiteral("public"));
    signIn(QStringLiteral("ann@example.com"));
    const QString mine = addSpaceRow(ann, QStringLiteral("mine"), QStringLiteral("private"));
    EXPECT_EQ(titles(), (QStringList{"mine", "bobs"}));

    // The task is kept instead of waited for, so the next check sees the list while the deletion
    // is still open. It is moved into wait() afterwards.
    auto deleting = viewModel().deleteSpace(mine);
    EXPECT_EQ(titles(), QStringList{"bobs"});  // before the backend was asked
    wait(std::move(deleting));
    EXPECT_EQ(titles(), QStringList{"bobs"});

    // Not ann's to delete: the list is read again and the error reaches the caller.
    const QString bobs = settled().value().first().id;
    // Capturing starts after the deletion that succeeded, so the error line can only come from the
    // refused one.
    norv::test::ConsoleCapture console;
    EXPECT_ANY_THROW(wait(viewModel().deleteSpace(bobs)));
    EXPECT_TRUE(console.contains(QStringLiteral("공간 삭제 오류: ")));
    EXPECT_EQ(titles(), QStringList{"bobs"});
}

TEST_P(SpacesViewModelTest, FileInfosReadTheirRowsNewestFirst) {
    signIn(QStringLiteral("ann@example.com"));
    const QString id = addSpaceRow(ann, QStringLiteral("files"), QStringLiteral("private"));
    // The rows go in oldest first, so getting f2 before f1 shows that the result is ordered by
    // created_at, descending. Each row also leaves something out: f1 has an empty url and no
    // title, f2 has no file_ext.
    for (const QJsonObject& row : {QJsonObject{{"file_id", "f1"},
                                               {"space_id", id},
                                               {"file_name", "a.pdf"},
                                               {"file_ext", "pdf"},
                                               {"url", ""},
                                               {"created_at", "2026-01-01T09:00:00Z"}},
                                   QJsonObject{{"file_id", "f2"},
                                               {"space_id", id},
                                               {"file_name", "talk"},
                                               {"url", "https://example.com/v"},
                                               {"title", "Talk"},
                                               {"created_at", "2026-01-02T09:00:00Z"}}})
        wait(backend().from(QStringLiteral("space_files")).insert(row).execute());
    const QList<SpaceFileInfo> infos = wait(viewModel().getSpaceFileInfos(id));
    ASSERT_EQ(infos.size(), 2);
    EXPECT_EQ(infos[0].fileId, QStringLiteral("f2"));
    EXPECT_TRUE(infos[0].hasUrl());
    // A missing column reads as an empty string here, while the missing author below reads as no
    // value.
    EXPECT_EQ(infos[0].fileExt, QString());
    EXPECT_EQ(infos[0].title, QStringLiteral("Talk"));
    EXPECT_FALSE(infos[1].hasUrl());
    EXPECT_EQ(infos[1].author, std::nullopt);
    // The provider is keyed by the space's id and loads by itself, so it is polled instead of read
    // once after the direct call.
    EXPECT_TRUE(waitUntil([&] { return norv::container().read(spaceFileInfosProvider(id)).hasValue(); }));
    EXPECT_EQ(norv::container().read(spaceFileInfosProvider(id)).value().size(), 2);
}

TEST_P(SpacesViewModelTest, StreamsReadTheSpacesAgainAfterEveryChange) {
    wait(auth().signOut());
    EXPECT_TRUE(waitUntil([] { return norv::container().read(spacesStreamProvider).hasValue(); }));
    EXPECT_TRUE(norv::container().read(spacesStreamProvider).value().isEmpty());
    // The stream already holds the empty list of the signed-out state. It is invalidated before
    // ann signs in so that the next read starts it again.
    norv::container().invalidate(spacesStreamProvider);

    signIn(QStringLiteral("ann@example.com"));
    const QString id = addSpaceRow(ann, QStringLiteral("first"), QStringLiteral("private"));
    // Gives an empty list while the stream has no value, so a poll simply goes on through loading
    // or an error.
    auto listTitles = [] {
        const auto state = norv::container().read(spacesStreamProvider);
        QStringList out;
        if (state.hasValue())
            for (const SpaceModel& space : state.value()) out.append(space.title);
        return out;
    };
    auto detailTitle = [&] {
        const auto state = norv::container().read(spaceDetailStreamProvider(id));
        return state.hasValue() ? state.value().title : QString();
    };
    // The streamed text is evaluated only on failure and then shows the titles as they stood after
    // the timeout.
    EXPECT_TRUE(waitUntil([&] { return listTitles() == QStringList{"first"}; }))
        << listTitles().join(u',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return detailTitle() == QStringLiteral("first"); }));
    addSpaceRow(ann, QStringLiteral("second"), QStringLiteral("public"));
    // This goes straight to the backend, past the view model, so only the stream itself can bring
    // the new title in.
    wait(backend()
             .from(QStringLiteral("spaces"))
             .update(QJsonObject{{"title", "renamed"}})
             .eq("id", id)
             .execute());
    // Waits for the insert and the rename together, since a state with only one of them may be
    // seen in between.
    EXPECT_TRUE(waitUntil([&] {
        return listTitles() == (QStringList{"renamed", "second"});
    })) << listTitles().join(u',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return detailTitle() == QStringLiteral("renamed"); }));
    // The space goes: its detail turns to an error.
    wait(backend()
             .rpc(QStringLiteral("delete_space_complete"), QJsonObject{{"space_id_param", id}})
             .execute());
    EXPECT_TRUE(waitUntil([&] { return norv::container().read(spaceDetailStreamProvider(id)).hasError(); }));
    EXPECT_TRUE(waitUntil([&] { return listTitles() == QStringList{"second"}; }));
}

INSTANTIATE_TEST_SUITE_P(Transports, SpacesViewModelTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
