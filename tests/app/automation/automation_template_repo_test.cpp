/*
 * Puts the template repository, and the notifiers that hold template lists and single operations,
 * to work against the fixture's backend. A test creates templates through create(), switches the
 * signed-in user or makes the backend refuse, then compares the names, counts and error texts that
 * come back. The signed-in user is shared state: whoever is signed in at the moment of a call
 * decides which templates it sees and whose rows it writes. Where the returned model would not
 * prove what was written, storedRow() reads the table itself. The last test leaves the fixture and
 * gives each user a separate client, so that their writes overlap.
 */
#include "app/features/automation/repo/automation_template_repo.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/features/automation/view_models/template_notifiers.h"
#include "platform/state/errors.h"
#include "tests/app/automation/library_fixture.h"
#include "tests/support/console_capture.h"

namespace app::test {
namespace {

class AutomationTemplateRepoTest : public LibraryFixture {
protected:
    // The base set-up has to run first. The repository then comes from the same container that the
    // tests take their notifiers from, not from one built on the side.
    void SetUp() override {
        LibraryFixture::SetUp();
        repo = norv::container().read(automationTemplateRepoProvider);
    }

    // A template created a minute after the one before, by the signed-in user.
    AutomationTemplateModel create(const QString& name, bool isPublic = true) {
        auto node =
            std::make_shared<ScriptNode>("n1", "Node", ScriptNodeOptions{.customScriptCells = {"print(1)"}});
        // The builder is told that "someone-else" made the template. The stored creator must come
        // from the session instead, so this value shows up only inside the template data.
        AutomationTemplateModel model = AutomationTemplateBuilder::createFromScriptNodes(
            QStringLiteral("someone-else"), std::nullopt, isPublic, name, {node},
            QStringLiteral("fork_edit"));
        // Each call moves the time on by one minute: the first template gets 09:00, the second
        // 09:01. With no two times equal, "newest first" is a fixed order the tests can spell out.
        // Only the time of day advances, so more than 900 templates in one test would pass
        // midnight and wrap round to an earlier time.
        model.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0).addSecs(60 * counter++));
        return wait(repo->createTemplate(model));
    }

    // Keeps the order of the list, so one comparison of names checks both which templates came
    // back and how they were sorted.
    static QStringList namesOf(const QList<AutomationTemplateModel>& templates) {
        QStringList names;
        for (const AutomationTemplateModel& model : templates) names.append(model.name);
        return names;
    }

    std::shared_ptr<AutomationTemplateRepo> repo;
    // GoogleTest makes a new fixture object for each test, so the minutes start again from 09:00
    // every time.
    int counter = 0;
};

TEST_F(AutomationTemplateRepoTest, CreatingStoresTheSignedInUserAsCreator) {
    const AutomationTemplateModel stored = create(QStringLiteral("flow"));
    EXPECT_FALSE(stored.id.isEmpty());
    // The row's creator and the "created_by" inside the JSON data are separate values. The first
    // follows the signed-in user, the second stays what the builder was given.
    EXPECT_EQ(stored.createdBy, ann);
    EXPECT_EQ(stored.templateData.value("created_by").toString(), "someone-else");
    EXPECT_EQ(stored.nodeCount(), 1);
}

TEST_F(AutomationTemplateRepoTest, ListsFilterByCreatorVisibilityAndName) {
    // Bob's two templates get 09:00 and 09:01, Ann's private one 09:02 and her public one 09:03.
    // Newest first therefore puts "ann_public" ahead in both of the lists below.
    signIn("bob@example.com");
    create(QStringLiteral("Bob public"));
    create(QStringLiteral("Bob private"), false);
    signIn("ann@example.com");
    create(QStringLiteral("Ann private"), false);
    create(QStringLiteral("ann_public"));
    EXPECT_EQ(namesOf(wait(repo->getMyTemplates())), QStringList({"ann_public", "Ann private"}));
    // The search ignores case and adds to the creator filter: "Bob private" matches the text too
    // but is not Ann's.
    EXPECT_EQ(namesOf(wait(repo->getMyTemplates(QStringLiteral("PRIV")))), QStringList({"Ann private"}));
    EXPECT_EQ(namesOf(wait(repo->getPublicTemplates(0))), QStringList({"ann_public", "Bob public"}));
    // The search text is a pattern: '_' matches any one character.
    EXPECT_EQ(namesOf(wait(repo->getPublicTemplates(0, QStringLiteral("n_p")))), QStringList({"ann_public"}));
    // Ann is still signed in, so the search finds Bob's public template by its lower-case name and
    // leaves out "Bob private", which matches as well.
    EXPECT_EQ(namesOf(wait(repo->getPublicTemplates(0, QStringLiteral("bob")))), QStringList({"Bob public"}));
}

TEST_F(AutomationTemplateRepoTest, TheLikedFlagIsTheSignedInUsersOwn) {
    const AutomationTemplateModel model = create(QStringLiteral("liked by bob"));
    signIn("bob@example.com");
    // The toggle answers with the new state: true when the like now exists, false when it has been
    // taken back.
    EXPECT_TRUE(wait(repo->toggleTemplateLike(model.id)));
    const QList<AutomationTemplateModel> bobs = wait(repo->getPublicTemplates(0));
    ASSERT_EQ(bobs.size(), 1);
    EXPECT_TRUE(bobs.first().isLikedByCurrentUser);
    EXPECT_EQ(bobs.first().likesCount, 1);
    signIn("ann@example.com");
    // Ann reads through the popular list while Bob read through the public one, so the flag is
    // checked on both queries. The count of 1 is common to all users; only the flag depends on who
    // asks.
    const QList<AutomationTemplateModel> anns = wait(repo->getPopularTemplates());
    ASSERT_EQ(anns.size(), 1);
    EXPECT_FALSE(anns.first().isLikedByCurrentUser);
    EXPECT_EQ(anns.first().likesCount, 1);
    // The public list can still be read with nobody signed in. There is no user whose like could
    // match, so the flag has to be false.
    wait(auth().signOut());
    const QList<AutomationTemplateModel> nobodys = wait(repo->getPublicTemplates(0));
    ASSERT_EQ(nobodys.size(), 1);
    EXPECT_FALSE(nobodys.first().isLikedByCurrentUser);
}

TEST_F(AutomationTemplateRepoTest, PopularOrdersByLikesThenNewest) {
    const AutomationTemplateModel older = create(QStringLiteral("older"));
    create(QStringLiteral("newer"));
    const AutomationTemplateModel liked = create(QStringLiteral("liked"));
    create(QStringLiteral("mine only"), false);
    wait(repo->toggleTemplateLike(liked.id));
    // "liked" has one like. The other two have none, so their times decide: "newer" from 09:01
    // comes before "older" from 09:00. The private template is missing although its owner is the
    // one asking.
    EXPECT_EQ(namesOf(wait(repo->getPopularTemplates())), QStringList({"liked", "newer", "older"}));
    signIn("bob@example.com");
    wait(repo->toggleTemplateLike(older.id));
    signIn("ann@example.com");
    wait(repo->toggleTemplateLike(older.id));
    // Bob's and Ann's likes give "older" two, against one for "liked" and none for "newer". The
    // oldest template now leads, which shows that likes outrank the time.
    EXPECT_EQ(namesOf(wait(repo->getPopularTemplates())), QStringList({"older", "liked", "newer"}));
}

TEST_F(AutomationTemplateRepoTest, LikesAndUsesWriteOnlyTheirRowsAndTheBackendCounts) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create(QStringLiteral("bob's"));
    // Kept to compare "updated_at" at the end: likes and uses change the counts, but they must not
    // make the template look edited.
    const QJsonObject before = storedRow("automation_templates", model.id);
    signIn("ann@example.com");
    EXPECT_TRUE(wait(repo->toggleTemplateLike(model.id)));
    // A failed use is printed and not thrown, so the console has to be watched to notice one. The
    // second use by the same user must be silent as well as uncounted.
    const norv::test::ConsoleCapture console;
    wait(repo->recordTemplateUsage(model.id));
    wait(repo->recordTemplateUsage(model.id));
    EXPECT_TRUE(console.startingWith("Failed to record template usage").isEmpty());
    QJsonObject after = storedRow("automation_templates", model.id);
    EXPECT_EQ(after.value("likes_count").toInteger(), 1);
    EXPECT_EQ(after.value("usage_count").toInteger(), 1);  // one use per user
    // Bob owns the template, and his own use counts like anyone else's: one from Ann and one from
    // Bob make 2.
    signIn("bob@example.com");
    wait(repo->recordTemplateUsage(model.id));
    signIn("ann@example.com");
    after = storedRow("automation_templates", model.id);
    EXPECT_EQ(after.value("usage_count").toInteger(), 2);
    EXPECT_EQ(after.value("updated_at"), before.value("updated_at"));
    // Ann's second toggle takes her like back, so the answer is false and the stored count goes
    // from 1 to 0.
    EXPECT_FALSE(wait(repo->toggleTemplateLike(model.id)));
    after = storedRow("automation_templates", model.id);
    EXPECT_EQ(after.value("likes_count").toInteger(), 0);
    // Nobody writes another user's template, not even its counts.
    const QJsonArray written = wait(backend()
                                        .from("automation_templates")
                                        .update(QJsonObject{{"name", "taken"}, {"likes_count", 99}})
                                        .eq("id", model.id)
                                        .select()
                                        .execute())
                                   .toArray();
    // The refused update raises no error. It simply matches no row, so the empty answer and the
    // unchanged name are what prove that nothing was written.
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(storedRow("automation_templates", model.id).value("name").toString(), "bob's");
}

TEST_F(AutomationTemplateRepoTest, AnotherUsersPrivateTemplateIsHiddenAndItsLoadFails) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create(QStringLiteral("bob's secret"), false);
    signIn("ann@example.com");
    // A hidden template reads as an empty optional, just as if it did not exist. It is
    // loadTemplate() that turns the empty answer into an error in the operation's state.
    EXPECT_FALSE(wait(repo->getTemplate(model.id)).has_value());
    auto& operations = norv::container().notifier(templateOperationsProvider);
    EXPECT_FALSE(wait(operations.loadTemplate(model.id)).has_value());
    const TemplateOperationState state = norv::container().read(templateOperationsProvider);
    ASSERT_TRUE(state.hasError());
    EXPECT_EQ(norv::describeError(state.error()), "Template not found");
    // Ann cannot see the template, so the refusal says "not found" and does not reveal that it
    // exists. For a public template of Bob's, the next test expects "Permission denied" instead.
    EXPECT_EQ(failureOf<norv::MessageError>(repo->deleteTemplate(model.id)).message(),
              "Failed to delete template: Template not found");
    // The first 32 characters are exactly the prefix, its last space included. The reason that
    // follows is not pinned down here.
    EXPECT_EQ(failureOf<norv::MessageError>(repo->toggleTemplateLike(model.id)).message().left(32),
              "Failed to toggle template like: ");
}

TEST_F(AutomationTemplateRepoTest, DeletingAnotherUsersPublicTemplateIsRefused) {
    signIn("bob@example.com");
    const AutomationTemplateModel model = create(QStringLiteral("bob's"));
    signIn("ann@example.com");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->deleteTemplate(model.id)).message(),
              "Failed to delete template: Permission denied to delete this template");
    signIn("bob@example.com");
    // The like gives the template a dependent row, so that the deletion has something to take with
    // it.
    wait(repo->toggleTemplateLike(model.id));
    wait(repo->deleteTemplate(model.id));
    EXPECT_FALSE(wait(repo->getTemplate(model.id)).has_value());
    // The select has no filter. Bob made the only like, so an empty answer means that it went
    // together with the template.
    EXPECT_TRUE(wait(backend().from("automation_template_likes").select().execute()).toArray().isEmpty());
}

TEST_F(AutomationTemplateRepoTest, SignedOutWritesFailAndAFailedUseIsOnlyPrinted) {
    // Created while Ann is still signed in, because the calls below need a real id and a complete
    // model to fail on the missing user alone.
    const AutomationTemplateModel model = create(QStringLiteral("flow"));
    wait(auth().signOut());
    EXPECT_EQ(failureOf<norv::MessageError>(repo->getMyTemplates()).message(),
              "Failed to fetch my templates: User not authenticated");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->createTemplate(model)).message(),
              "Failed to create template: User not authenticated");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->toggleTemplateLike(model.id)).message(),
              "Failed to toggle template like: User not authenticated");
    const norv::test::ConsoleCapture console;
    // The task has to end normally, as a use that cannot be recorded must not stop whoever is
    // loading the template. The single console line is its only trace.
    wait(repo->recordTemplateUsage(model.id));
    EXPECT_EQ(console.startingWith("Failed to record template usage: User not authenticated").size(), 1);
}

TEST_F(AutomationTemplateRepoTest, AFailingBackendGivesEachReadsPrefix) {
    // From here on the backend refuses its requests. Each read must put its own prefix before the
    // backend's text, so that a message tells which read went wrong.
    tables->refuse = true;
    EXPECT_EQ(failureOf<norv::MessageError>(repo->getPublicTemplates(0)).message(),
              "Failed to fetch public templates: backend is down");
    EXPECT_EQ(failureOf<norv::MessageError>(repo->getPopularTemplates()).message(),
              "Failed to fetch popular templates: backend is down");
    // No template has the id "x", yet the answer is an error and not an empty optional: a refused
    // read must not look like a missing template.
    EXPECT_EQ(failureOf<norv::MessageError>(repo->getTemplate("x")).message(),
              "Failed to fetch template: backend is down");
}

TEST_F(AutomationTemplateRepoTest, LoadingATemplateRecordsOneUseAndGivesItsNodes) {
    const AutomationTemplateModel model = create(QStringLiteral("flow"));
    auto& operations = norv::container().notifier(templateOperationsProvider);
    const std::optional<QList<ScriptNodePtr>> nodes = wait(operations.loadTemplate(model.id));
    ASSERT_TRUE(nodes.has_value());
    ASSERT_EQ(nodes->size(), 1);
    EXPECT_EQ(nodes->first()->customScriptCells, QStringList({"print(1)"}));
    // The count is read from the table row, which shows that loading wrote the use to the backend
    // and did not just raise a number in memory.
    EXPECT_EQ(storedRow("automation_templates", model.id).value("usage_count").toInteger(), 1);
    EXPECT_TRUE(norv::container().read(templateOperationsProvider).hasValue());
}

TEST_F(AutomationTemplateRepoTest, ATemplateWithBadDataFailsItsLoad) {
    const AutomationTemplateModel model = create(QStringLiteral("odd"));
    // Ann owns the row, so this direct update goes through. It leaves a single node whose id is a
    // number and which has none of the other fields.
    wait(backend()
             .from("automation_templates")
             .update(
                 QJsonObject{{"template_data", QJsonObject{{"nodes", QJsonArray{QJsonObject{{"id", 5}}}}}}})
             .eq("id", model.id)
             .execute());
    auto& operations = norv::container().notifier(templateOperationsProvider);
    // The bad data does not escape as an exception: the caller gets an empty optional, and the
    // state keeps the error.
    EXPECT_FALSE(wait(operations.loadTemplate(model.id)).has_value());
    EXPECT_TRUE(norv::container().read(templateOperationsProvider).hasError());
}

TEST_F(AutomationTemplateRepoTest, SavingAScenarioStoresItsNodes) {
    auto& operations = norv::container().notifier(templateOperationsProvider);
    auto a = std::make_shared<ScriptNode>("a", "A", ScriptNodeOptions{.customScriptCells = {"x"}});
    const std::optional<AutomationTemplateModel> stored = wait(
        operations.saveTemplate(ann, QStringLiteral("d"), false, QStringLiteral("saved"), {a}, "private"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->name, "saved");
    EXPECT_EQ(stored->toScriptNodes().first()->customScriptCells, QStringList({"x"}));
    // The call below still passes Ann's id, but that does not replace a session. With nobody
    // signed in the save gives an empty optional and leaves an error in the state.
    wait(auth().signOut());
    EXPECT_FALSE(wait(operations.saveTemplate(ann, std::nullopt, false, "x", {a}, "private")).has_value());
    EXPECT_TRUE(norv::container().read(templateOperationsProvider).hasError());
}

TEST_F(AutomationTemplateRepoTest, PublicPagesEndAfterAShortPage) {
    // The numbers are padded to two digits, giving "t00" to "t19". The last one made is the
    // newest, so "t19" heads the first page.
    for (int i = 0; i < 20; ++i) create(QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0')));
    auto& notifier = norv::container().notifier(publicTemplatesProvider);
    wait(notifier.loadTemplates(true));
    TemplateListState state = norv::container().read(publicTemplatesProvider);
    EXPECT_EQ(state.templates.size(), 20);
    // The 20 templates fill the page exactly, so the notifier cannot know yet that nothing
    // follows. Only the next page, which comes back empty, turns hasMore off.
    EXPECT_TRUE(state.hasMore);
    EXPECT_EQ(state.templates.first().name, "t19");
    wait(notifier.loadTemplates());
    state = norv::container().read(publicTemplatesProvider);
    EXPECT_EQ(state.templates.size(), 20);
    EXPECT_FALSE(state.hasMore);
    // No page is left: nothing is asked for.
    tables->requests.clear();
    wait(notifier.loadTemplates());
    EXPECT_EQ(tables->requests.value("automation_templates"), 0);
    // Passing true starts the list afresh, so it asks again although hasMore is false, and it
    // replaces the 20 templates shown. The text "t0" fits "t00" to "t09", which makes 10.
    wait(notifier.loadTemplates(true, QStringLiteral("t0")));
    EXPECT_EQ(norv::container().read(publicTemplatesProvider).templates.size(), 10);
}

TEST_F(AutomationTemplateRepoTest, AFailedLoadKeepsTheListAndTheNextLoadClearsTheError) {
    create(QStringLiteral("one"));
    auto& notifier = norv::container().notifier(myTemplatesProvider);
    wait(notifier.loadMyTemplates());
    tables->refuse = true;
    // The refused load ends normally. Its failure is found only in the state, next to the list
    // from the load before.
    wait(notifier.loadMyTemplates());
    TemplateListState state = norv::container().read(myTemplatesProvider);
    EXPECT_EQ(state.error, "Failed to fetch my templates: backend is down");
    EXPECT_EQ(state.templates.size(), 1);
    EXPECT_FALSE(state.isLoading);
    tables->refuse = false;
    // The next load shows itself loading with the error cleared; it may end before the caller looks again
    // (its read can be done when it is awaited), so its states are watched as they are set.
    bool loadingWithoutError = false;
    // The listener writes to the flag by reference, so the flag is declared first and outlives the
    // subscription, which in turn has to stay in scope until the load has ended.
    norv::ProviderSubscription watching =
        norv::container().listen(myTemplatesProvider, [&](const TemplateListState& next) {
            if (next.isLoading && !next.error.has_value()) loadingWithoutError = true;
        });
    wait(notifier.loadMyTemplates());
    EXPECT_TRUE(loadingWithoutError);
    EXPECT_FALSE(norv::container().read(myTemplatesProvider).error.has_value());
    EXPECT_EQ(norv::container().read(myTemplatesProvider).templates.size(), 1);
}

TEST_F(AutomationTemplateRepoTest, ListLikesMoveTheLocalCountNeverBelowZero) {
    const AutomationTemplateModel model = create(QStringLiteral("flow"));
    auto& mine = norv::container().notifier(myTemplatesProvider);
    wait(mine.loadMyTemplates());
    // The list is not loaded again after this: the notifier itself raises the shown count from 0
    // to 1 and sets the flag.
    wait(mine.toggleLike(model.id));
    EXPECT_EQ(norv::container().read(myTemplatesProvider).templates.first().likesCount, 1);
    EXPECT_TRUE(norv::container().read(myTemplatesProvider).templates.first().isLikedByCurrentUser);
    // A list that showed 0 while the like existed (read before it) shows 0 after the unlike, not -1.
    auto& everyone = norv::container().notifier(publicTemplatesProvider);
    // Takes the like away behind the notifiers' backs, so that the public list loads with a count
    // of 0 and no like. The insert further down then puts the like back without that list knowing.
    wait(backend().from("automation_template_likes").remove().eq("template_id", model.id).execute());
    wait(everyone.loadTemplates(true));
    wait(backend()
             .from("automation_template_likes")
             .insert(QJsonObject{{"template_id", model.id}, {"user_id", ann}})
             .execute());
    // The backend finds the like and removes it, so the answer is "not liked". Lowering the shown
    // 0 by one would give -1, which is why the local count stops at zero.
    wait(everyone.toggleLike(model.id));
    const AutomationTemplateModel shown = norv::container().read(publicTemplatesProvider).templates.first();
    EXPECT_FALSE(shown.isLikedByCurrentUser);
    EXPECT_EQ(shown.likesCount, 0);
    EXPECT_TRUE(wait(mine.deleteTemplate(model.id)));
    EXPECT_TRUE(norv::container().read(myTemplatesProvider).templates.isEmpty());
    // The template is already gone, so the second deletion answers false and leaves its error in
    // the list's state instead of throwing.
    EXPECT_FALSE(wait(mine.deleteTemplate(model.id)));
    EXPECT_TRUE(norv::container().read(myTemplatesProvider).error.has_value());
}

TEST(AutomationTemplateConcurrency, ConcurrentLikesOfOneTemplateAreAllCounted) {
    QTemporaryDir dir;
    HostedUsers users(dir.path());
    // The owner is user 0, so the likers added below are users 1 to 8. The reference is used again
    // after those eight additions, so add() has to leave earlier clients in place.
    norv::backend::BackendClient& owner = users.add(QStringLiteral("owner"));
    AutomationTemplateRepo ownerRepo(owner);
    const AutomationTemplateModel model =
        wait(ownerRepo.createTemplate(AutomationTemplateBuilder::createFromScriptNodes(
            users.id(0), std::nullopt, true, "shared", {}, "fork_edit")));
    constexpr int kLikers = 8;
    for (int i = 0; i < kLikers; ++i) users.add(QStringLiteral("liker%1").arg(i));
    // Declared before the task lists and therefore destroyed after them: a task that is still
    // running uses its repository.
    std::vector<std::unique_ptr<AutomationTemplateRepo>> repos;
    std::vector<QCoro::Task<bool>> likes;
    std::vector<QCoro::Task<void>> uses;
    for (int i = 1; i <= kLikers; ++i) {
        repos.push_back(std::make_unique<AutomationTemplateRepo>(users.client(std::size_t(i))));
        // QCoro tasks start when they are called. All eight likes and eight uses are thus under
        // way before the first one is awaited, which is what makes them compete for the same
        // template row.
        likes.push_back(repos.back()->toggleTemplateLike(model.id));
        uses.push_back(repos.back()->recordTemplateUsage(model.id));
    }
    for (QCoro::Task<bool>& like : likes) EXPECT_TRUE(wait(like));
    for (QCoro::Task<void>& use : uses) wait(use);
    const QJsonObject row = wait(owner.from("automation_templates")
                                     .select("likes_count, usage_count")
                                     .eq("id", model.id)
                                     .single()
                                     .execute())
                                .toObject();
    // Each user adds one like and one use, so both counts must be exactly 8. Counting by reading
    // the number and writing it back plus one would lose some of them when two users read the same
    // value.
    EXPECT_EQ(row.value("likes_count").toInteger(), kLikers);
    EXPECT_EQ(row.value("usage_count").toInteger(), kLikers);
}

}  // namespace
}  // namespace app::test
