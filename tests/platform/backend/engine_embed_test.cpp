/*
 * Checks selects that embed related rows through their column string, by comparing whole JSON
 * results or the error code and status. Before each test the set-up writes one folder, a note
 * inside it that both users like, and a second note with neither folder nor likes. Nearly every
 * expectation rests on that contrast: one parent has related rows, the other has none. Successful
 * reads go through rows() or the notes() helper, refused ones through failure(), all as Alice.
 */
#include "tests/platform/backend/engine_fixture.h"

namespace norv::test {
namespace {

using backend::BackendError;
using backend::Query;

class EngineEmbedTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The last argument asks for the inserted row back, which is where the generated id is
        // read from.
        folder = run(insertQuery("folders", {QJsonObject{{"name", "일"}, {"owner_id", kAlice}}}, true))
                     .data.toArray()
                     .first()
                     .toObject()
                     .value("id")
                     .toString();
        // The creation times are fixed so that ordering by created_at puts this note before the
        // lonely one on every run.
        liked = addNote({{"title", "liked"},
                         {"folder_id", folder},
                         {"is_shared", true},
                         {"created_at", "2026-01-01T00:00:00Z"}});
        lonely = addNote({{"title", "lonely"}, {"created_at", "2026-01-02T00:00:00Z"}});
        // The user is switched before each insert, so each like is written by the person it names.
        // One from each makes the count of 2 expected below.
        for (const QString& user : {kAlice, kBob}) {
            as(user);
            run(insertQuery("note_likes", {QJsonObject{{"note_id", liked}, {"user_id", user}}}));
        }
        // The loop ends as Bob; the tests read as Alice.
        as(kAlice);
    }

    // The default order, oldest first, gives liked and then lonely. The expected arrays depend on
    // it, because JSON arrays compare by position.
    QJsonArray notes(const QString& columns, const QList<backend::FilterNode>& filters = {},
                     const QList<backend::OrderTerm>& order = {{"created_at", true, std::nullopt, {}}}) {
        Query q = selectQuery("notes", columns);
        q.filters = filters;
        q.order = order;
        return rows(q);
    }

    QString folder, liked, lonely;
};

TEST_F(EngineEmbedTest, CountsChildListsAndParents) {
    struct Case {
        const char* columns;
        const char* expected;
    };
    // A parent without related rows stays in the result: a list becomes [], a single row null and
    // a count 0. With !inner that parent is dropped, so only the liked note is left. A leading ...
    // lifts the related row's columns into the parent object, where they are null if there is no
    // such row.
    const Case cases[] = {
        {"title,note_likes(count)", R"j([{"title": "liked", "note_likes": [{"count": 2}]},
                                         {"title": "lonely", "note_likes": [{"count": 0}]}])j"},
        {"title,likes:note_likes(count)", R"j([{"title": "liked", "likes": [{"count": 2}]},
                                               {"title": "lonely", "likes": [{"count": 0}]}])j"},
        {"title,folders(name)", R"j([{"title": "liked", "folders": {"name": "일"}},
                                     {"title": "lonely", "folders": null}])j"},
        {"title,folder:folder_id(name)", R"j([{"title": "liked", "folder": {"name": "일"}},
                                              {"title": "lonely", "folder": null}])j"},
        {"title,folders!inner(name)", R"j([{"title": "liked", "folders": {"name": "일"}}])j"},
        {"title,note_likes!inner(count)", R"j([{"title": "liked", "note_likes": [{"count": 2}]}])j"},
        {"title,note_likes(users(name))",
         R"j([{"title": "liked", "note_likes": [{"users": {"name": "alice"}}, {"users": {"name": "bob"}}]},
                                              {"title": "lonely", "note_likes": []}])j"},
        {"title,...folders(folder_name:name)", R"j([{"title": "liked", "folder_name": "일"},
                                                   {"title": "lonely", "folder_name": null}])j"},
        {"title,...users!creator_id(name)",
         R"j([{"title": "liked", "name": "alice"}, {"title": "lonely", "name": "alice"}])j"},
        {"title,is_shared::text,first:content->0::text",
         R"j([{"title": "liked", "is_shared": "true", "first": null},
                                                            {"title": "lonely", "is_shared": "false", "first": null}])j"},
        {"title,author:users!creator_id(name,folders(name))",
         R"j([{"title": "liked", "author": {"name": "alice", "folders": [{"name": "일"}]}},
              {"title": "lonely", "author": {"name": "alice", "folders": [{"name": "일"}]}}])j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        QJsonArray got = notes(QString::fromUtf8(c.columns));
        EXPECT_EQ(got, QJsonDocument::fromJson(c.expected).array());
    }
}

TEST_F(EngineEmbedTest, FiltersOrderAndRangeInsideResources) {
    Query q = selectQuery("notes", "title,note_likes(user_id)");
    // A filter with a dotted name narrows the embedded list and not the notes: the liked note
    // keeps only Bob's like, and the lonely one stays with an empty list.
    q.filters = {filter("note_likes.user_id", "eq." + kBob)};
    q.order = {{"created_at", true, std::nullopt, {}}};
    EXPECT_EQ(rows(q),
              QJsonDocument::fromJson(QString(R"j([{"title": "liked", "note_likes": [{"user_id": "%1"}]},
                                                           {"title": "lonely", "note_likes": []}])j")
                                          .arg(kBob)
                                          .toUtf8())
                  .array());

    Query inner = selectQuery("notes", "title,note_likes!inner(user_id)");
    // The same filter with !inner does reach the parents: a note with no like left after filtering
    // goes, so one row remains.
    inner.filters = {filter("note_likes.user_id", "eq." + kBob)};
    EXPECT_EQ(rows(inner).size(), 1);

    Query ordered = selectQuery("notes", "title,note_likes(users(name))");
    ordered.filters = {filter("id", "eq." + liked)};
    // Order and range both name note_likes, so they act inside the note's list and not on the
    // notes. Of its two likes, sorted by user_id descending, the range leaves Bob's alone.
    ordered.order = {{"user_id", false, std::nullopt, "note_likes"}};
    ordered.resourceRanges = {{"note_likes", {1, std::nullopt}}};
    EXPECT_EQ(rows(ordered).first().toObject().value("note_likes"),
              QJsonDocument::fromJson(R"j([{"users": {"name": "bob"}}])j").array());

    // Empty parentheses embed the folder without putting anything in the output, yet filters can
    // still test whether it exists: not.is.null keeps the liked note, is.null the lonely one.
    Query present = selectQuery("notes", "title,folders()");
    present.filters = {filter("folders", "not.is.null")};
    EXPECT_EQ(rows(present), QJsonDocument::fromJson(R"j([{"title": "liked"}])j").array());
    present.filters = {filter("folders", "is.null")};
    EXPECT_EQ(rows(present), QJsonDocument::fromJson(R"j([{"title": "lonely"}])j").array());
}

TEST_F(EngineEmbedTest, MissingOrAmbiguousRelationships) {
    struct Case {
        const char* table;
        const char* columns;
        const char* code;
        int status;
    };
    // Likes point to notes and not to folders, so the first case has no direct relationship to
    // follow. Two foreign keys join note_relations to notes, source and target, which makes the
    // second ambiguous. The last would spread a list, and several likes cannot become columns of
    // one note.
    const Case cases[] = {
        {"folders", "*,note_likes(*)", "PGRST200", 400},
        {"notes", "*,note_relations(*)", "PGRST201", 300},
        {"notes", "*,nowhere(*)", "PGRST200", 400},
        {"notes", "*,...note_likes(user_id)", "PGRST119", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        const BackendError error = failure(selectQuery(c.table, c.columns));
        EXPECT_EQ(error.code, QString::fromUtf8(c.code));
        EXPECT_EQ(error.status, c.status);
    }
    // The filter names a resource that the column string does not embed.
    Query stray = selectQuery("notes", "title");
    stray.filters = {filter("note_likes.user_id", "eq." + kBob)};
    EXPECT_EQ(failure(stray).code, "PGRST108");
    // The hint spells out a form that settles the ambiguity, with the foreign key's name after the
    // exclamation mark.
    EXPECT_TRUE(failure(selectQuery("notes", "*,note_relations(*)"))
                    .hint.contains("'note_relations!note_relations_source_id_fkey'"));
    // Either the key's column or its constraint name is enough to choose between the two
    // relationships.
    EXPECT_NO_THROW(run(selectQuery("notes", "*,note_relations!source_id(*)")));
    EXPECT_NO_THROW(run(selectQuery("notes", "*,note_relations!note_relations_target_id_fkey(*)")));
}

}  // namespace
}  // namespace norv::test
