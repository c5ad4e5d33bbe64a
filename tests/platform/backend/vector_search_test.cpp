// Spaces, their chunks and PDF chunks under the embedded engine: exact cosine search by the procedures
// against a brute-force reading of every chunk, the row rules of the space tables for several users, the
// in-memory vectors following every kind of write, and deleting a whole space.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/vector_procedures.h"
#include "tests/platform/backend/vector_reference.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace norv::backend {
namespace {

// The expected message "different vector dimensions 24 and 3" depends on this number.
constexpr int kDimensions = 24;

using StoredChunk = norv::test::VectorRow;

// Every float is exactly representable as a double, so the components do not change on their way
// into JSON.
QJsonArray toJson(const std::vector<float>& values) {
    QJsonArray out;
    for (float v : values) out.append(double(v));
    return out;
}

// The keys of the brute-force matches, and their similarities.
QStringList bruteForce(const QList<StoredChunk>& chunks, const QSet<QString>& groups,
                       const std::vector<double>& query, double threshold, qint64 count,
                       QList<double>* similarities = nullptr) {
    QStringList keys;
    for (const auto& [key, similarity] :
         norv::test::bruteForceMatches(chunks, groups, query, threshold, count)) {
        keys.append(key);
        // Appends without clearing, so the caller has to pass an empty list for the positions to
        // match the keys.
        if (similarities) similarities->append(similarity);
    }
    return keys;
}

// Runs requests through a BackendClient on an embedded transport as one of three users. The
// current user is state of the transport: a request runs as whoever was last set with as(), and
// space() and addChunks() switch to the owner and leave it so. The list chunks repeats what
// addChunks() stored and is the input of the brute-force reading; a test that changes chunks in
// another way has to change the list as well.
class VectorSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        transport_ = openTransport();
        client_ = std::make_unique<BackendClient>(transport_);
        // Each user is made current before the insert, so everyone creates their own row. The id
        // doubles as the user name, which keeps the names distinct.
        for (QString* user : {&alice, &bob, &carol}) {
            *user = QUuid::createUuid().toString(QUuid::WithoutBraces);
            as(*user);
            insert("users", {{"id", *user}, {"user_name", *user}});
        }
    }

    // Every call gives a separate transport on the same folder, with the vector procedures
    // registered on it, so a test can open a second one beside the first.
    std::shared_ptr<EmbeddedTransport> openTransport() {
        auto transport = std::make_shared<EmbeddedTransport>(
            dir_.path(), norv::test::sourcePath(QStringLiteral("backend/schema")));
        registerVectorProcedures(*transport);
        return transport;
    }

    // Stays in force until the next call. An empty string stands for a caller who is not signed
    // in.
    void as(const QString& user) { transport_->setUserId(user); }
    QJsonValue run(const FilterBuilder& builder) { return norv::test::wait(builder.execute()); }
    // Asks for the stored row back, so callers can read values they did not send, such as the id.
    QJsonObject insert(const QString& table, const QJsonObject& row) {
        return run(client_->from(table).insert(row).select().single()).toObject();
    }
    // The code and message of a request's failure; empty when it succeeded.
    std::pair<QString, QString> failure(const FilterBuilder& builder) {
        // Only a BackendError counts as a refusal; any other exception passes through and fails
        // the test.
        try {
            run(builder);
        } catch (const BackendError& error) {
            return {error.code, error.message};
        }
        return {};
    }
    // Gives an empty string on success, which is why some tests compare it with "".
    QString errorCode(const FilterBuilder& builder) { return failure(builder).first; }
    struct Spaces {
        QString privateOne, publicOne, membersOnly;
    };
    // The tests unpack the result by position, so the order private, public, members only has to
    // stay.
    Spaces threeSpaces(const QString& owner) {
        return {space(owner, "private"), space(owner, "public"), space(owner, "members_only")};
    }
    // Leaves the owner as the current user; a caller who wants to go on as someone else has to
    // call as() afterwards.
    QString space(const QString& owner, const QString& visibility) {
        as(owner);
        return insert("spaces", {{"title", visibility + "-" + owner.left(4)},
                                 {"owner_id", owner},
                                 {"visibility", visibility},
                                 {"storage_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}})["id"]
            .toString();
    }
    std::vector<float> randomVector() {
        std::normal_distribution<float> normal;
        std::vector<float> v(kDimensions);
        for (float& x : v) x = normal(random_);
        return v;
    }
    // Chunks written as the space's owner (or the PDF's), in one insert.
    void addChunks(const QString& table, const QString& owner, const QString& groupColumn,
                   const QString& group, const QList<std::vector<float>>& vectors) {
        as(owner);
        QJsonArray rows;
        for (int i = 0; i < vectors.size(); ++i) {
            QJsonObject row{{groupColumn, group},
                            {"content", QStringLiteral("chunk %1").arg(i)},
                            {"embedding", toJson(vectors[i])}};
            // Space chunks carry their position inside the metadata object, PDF chunks in a column
            // of their own.
            if (table == QLatin1String("space_documents"))
                row.insert("metadata", QJsonObject{{"chunk_index", i}});
            else
                row.insert("chunk_index", i);
            rows.append(row);
        }
        // The answer is taken to list the ids in the order of the inserted rows. The loop below
        // pairs them with the vectors by position, so another order would attach keys to the wrong
        // vectors and spoil every comparison.
        const QJsonArray made = run(client_->from(table).insert(rows).select("id")).toArray();
        for (int i = 0; i < made.size(); ++i)
            chunks.append({made[i].toObject()["id"].toString(), group, vectors[i]});
    }
    // Searches as the current user. A null spaceIds sets no filter, while an array limits the
    // search to the spaces it names.
    QJsonArray matchSpaces(const QJsonValue& spaceIds, const std::vector<double>& query, double threshold,
                           qint64 count) {
        QJsonArray embedding;
        for (double v : query) embedding.append(v);
        return run(client_->rpc("match_space_documents", {{"query_embedding", embedding},
                                                          {"match_threshold", threshold},
                                                          {"match_count", count},
                                                          {"space_ids", spaceIds}}))
            .toArray();
    }
    // Keeps the order of the rows, so comparing two of these lists also checks the ranking.
    static QStringList ids(const QJsonArray& rows) {
        QStringList out;
        for (const QJsonValue& row : rows) out.append(row.toObject()["id"].toString());
        return out;
    }
    std::vector<double> asQuery(const std::vector<float>& v) {
        return std::vector<double>(v.begin(), v.end());
    }

    // Declared first and so destroyed last, after the transport that works in this folder.
    QTemporaryDir dir_;
    std::shared_ptr<EmbeddedTransport> transport_;
    std::unique_ptr<BackendClient> client_;
    // A fixed seed keeps the vectors the same from run to run on one standard library.
    std::mt19937 random_{20261215};
    QString alice, bob, carol;
    QList<StoredChunk> chunks;
};

// The sets of visible spaces are written out by hand below. The brute-force reading over just
// those spaces has to agree with what the procedure returns to that caller, in ids, order and
// similarity.
TEST_F(VectorSearchTest, SpaceMatchesEqualABruteForceReadingForEveryCaller) {
    const auto [alicePrivate, alicePublic, aliceMembers] = threeSpaces(alice);
    const QString bobPrivate = space(bob, "private");
    const QString bobMembers = space(bob, "members_only");
    as(alice);
    insert("space_members", {{"space_id", aliceMembers}, {"user_id", bob}});
    // A membership does not open a private space.
    insert("space_members", {{"space_id", alicePrivate}, {"user_id", carol}});
    as(bob);
    // Added while bob is current, since this space is his; it is what lets alice see one space she
    // does not own.
    insert("space_members", {{"space_id", bobMembers}, {"user_id", alice}});

    const std::vector<float> twin = randomVector();
    // Five spaces with 63 chunks each: 60 random ones, two copies of the twin and one zero vector.
    for (const auto& [owner, id] :
         {std::pair{alice, alicePrivate}, std::pair{alice, alicePublic}, std::pair{alice, aliceMembers},
          std::pair{bob, bobPrivate}, std::pair{bob, bobMembers}}) {
        QList<std::vector<float>> vectors;
        for (int i = 0; i < 60; ++i) vectors.append(randomVector());
        vectors.append(twin);  // equal rows in several spaces: ties, broken by id
        vectors.append(twin);
        vectors.append(std::vector<float>(kDimensions, 0.0f));  // no direction: never a match
        addChunks("space_documents", owner, "space_id", id, vectors);
    }

    // Alice sees her own three and the space bob let her into; bob sees his own two, the public
    // one and the one alice let him into. Carol's membership of the private space adds nothing, so
    // she sees the same as a caller without a user.
    const QSet<QString> aliceSees{alicePrivate, alicePublic, aliceMembers, bobMembers};
    const QSet<QString> bobSees{alicePublic, aliceMembers, bobPrivate, bobMembers};
    const QSet<QString> othersSee{alicePublic};
    const QJsonValue all = QJsonValue::Null;
    // Names spaces that are partly hidden from either caller. The hidden ones drop out of the
    // result without an error.
    const QJsonArray mixed{alicePrivate, bobPrivate, alicePublic};
    struct Case {
        QString caller;
        QJsonValue spaceIds;
        QSet<QString> visible;
        double threshold;
        qint64 count;
    };
    // Covers the edges of the parameters: a count of 0 gives no rows, 1000 is more than any caller
    // can reach, and an empty array means no space at all, unlike null. For the twin query, 0.99
    // leaves alice the 8 copies in her four spaces, fewer than the 10 allowed.
    const QList<Case> cases = {
        {alice, all, aliceSees, 0.05, 6},
        {alice, all, aliceSees, -1.0, 1000},
        {alice, all, aliceSees, 0.3, 1000},
        {alice, all, aliceSees, 0.99, 10},
        {alice, all, aliceSees, 0.05, 0},
        {alice, all, aliceSees, 0.05, 1},
        {alice, mixed, {alicePrivate, alicePublic}, 0.05, 6},
        {alice, QJsonArray{bobPrivate}, {}, -1.0, 50},
        {alice, QJsonArray{}, {}, -1.0, 50},
        {bob, mixed, {bobPrivate, alicePublic}, 0.1, 7},
        {bob, all, bobSees, 0.05, 20},
        {carol, all, othersSee, 0.0, 100},
        {carol, QJsonArray{alicePrivate}, {}, -1.0, 100},
        {QString(), all, othersSee, 0.05, 6},
    };
    // The twin itself is the first query, so its copies all tie at the top. Alice sees 8 of them,
    // and with a count of 6 only the order by id decides which two are left out.
    QList<std::vector<double>> queries{asQuery(twin)};
    for (int i = 0; i < 4; ++i) queries.append(asQuery(randomVector()));
    for (const Case& c : cases) {
        for (const std::vector<double>& query : queries) {
            SCOPED_TRACE(QStringLiteral("caller %1, threshold %2, count %3")
                             .arg(c.caller)
                             .arg(c.threshold)
                             .arg(c.count)
                             .toStdString());
            // Set for every search, because the procedure judges visibility by the current user.
            as(c.caller);
            const QJsonArray rows = matchSpaces(c.spaceIds, query, c.threshold, c.count);
            QList<double> similarities;
            const QStringList expected =
                bruteForce(chunks, c.visible, query, c.threshold, c.count, &similarities);
            // Stops on a difference, since the loop below uses the same positions in both lists.
            ASSERT_EQ(ids(rows), expected);
            for (int i = 0; i < rows.size(); ++i) {
                const QJsonObject row = rows[i].toObject();
                // Exact equality is intended: the similarity must survive the procedure and its
                // JSON answer unchanged.
                EXPECT_EQ(row["similarity"].toDouble(), similarities[i]);
                EXPECT_TRUE(row["content"].toString().startsWith("chunk "));
                EXPECT_TRUE(row["metadata"].toObject().contains("chunk_index"));
                EXPECT_FALSE(row["space_title"].toString().isEmpty());
            }
        }
    }
}

// Unlike spaces, PDFs have no sharing here: a chunk is found only by the user who owns its
// document.
TEST_F(VectorSearchTest, PdfMatchesFollowTheDocumentsOwnerAndTheFilter) {
    as(alice);
    const QString first =
        insert("pdf_documents", {{"user_id", alice}, {"file_name", "a.pdf"}})["id"].toString();
    const QString second =
        insert("pdf_documents", {{"user_id", alice}, {"file_name", "b.pdf"}})["id"].toString();
    as(bob);
    const QString bobs = insert("pdf_documents", {{"user_id", bob}, {"file_name", "c.pdf"}})["id"].toString();
    for (const auto& [owner, pdf] :
         {std::pair{alice, first}, std::pair{alice, second}, std::pair{bob, bobs}}) {
        QList<std::vector<float>> vectors;
        for (int i = 0; i < 40; ++i) vectors.append(randomVector());
        addChunks("pdf_vectors", owner, "pdf_id", pdf, vectors);
    }
    struct Case {
        QString caller;
        QJsonValue filter;
        QSet<QString> visible;
    };
    // Bob asking for alice's document and a caller without a user both get an empty result and no
    // error. Without a filter, alice gets both of her documents but not bob's.
    const QList<Case> cases = {
        {alice, first, {first}}, {alice, QJsonValue::Null, {first, second}},
        {bob, first, {}},        {bob, bobs, {bobs}},
        {QString(), bobs, {}},
    };
    const std::vector<double> query = asQuery(randomVector());
    QJsonArray embedding;
    for (double v : query) embedding.append(v);
    for (const Case& c : cases) {
        as(c.caller);
        const QJsonArray rows = run(client_->rpc("match_pdf_documents", {{"query_embedding", embedding},
                                                                         {"match_threshold", 0.1},
                                                                         {"match_count", 5},
                                                                         {"pdf_id_filter", c.filter}}))
                                    .toArray();
        // The chunks of all three documents are in the list, so a row leaking in from a document
        // the caller does not own would show up here.
        EXPECT_EQ(ids(rows), bruteForce(chunks, c.visible, query, 0.1, 5));
        for (const QJsonValue& row : rows) {
            EXPECT_GE(row.toObject()["similarity"].toDouble(), 0.1);
            EXPECT_TRUE(row.toObject().contains("chunk_index"));
        }
    }
    // Deleting a document takes its chunks along; only the owner can.
    as(bob);
    // Does not fail for bob; it just removes nothing, as the next count shows.
    run(client_->from("pdf_documents").remove().eq("id", first));
    as(alice);
    // Counted as alice, because the chunks are not visible to bob and he would count 0 either way.
    EXPECT_EQ(run(client_->from("pdf_vectors").select("id").eq("pdf_id", first)).toArray().size(), 40);
    run(client_->from("pdf_documents").remove().eq("id", first));
    EXPECT_EQ(run(client_->from("pdf_vectors").select("id").eq("pdf_id", first)).toArray().size(), 0);
}

// Both procedures: a copy of the query scores exactly 1 and is found at threshold 1, an opposite row
// exactly -1 and is found at threshold -1, and every similarity comes back with all its digits.
TEST_F(VectorSearchTest, CopiesAndOppositesOfTheQueryScoreExactlyOneAndMinusOneAtFullPrecision) {
    const QString spaceId = space(alice, "private");
    as(alice);
    const QString pdfId =
        insert("pdf_documents", {{"user_id", alice}, {"file_name", "a.pdf"}})["id"].toString();
    const std::vector<float> query = randomVector();
    // Changing the sign of a float is exact, so this is the true opposite and its score can be
    // exactly -1.
    std::vector<float> opposite = query;
    for (float& x : opposite) x = -x;
    // The copy and the opposite have to stay in the first two places, where their ids are looked
    // up below.
    QList<std::vector<float>> vectors{query, opposite};
    for (int i = 0; i < 20; ++i) vectors.append(randomVector());
    // Lets one test body serve both procedures; they differ in table, group column and the name of
    // the filter parameter.
    const struct {
        const char* function;
        const char* table;
        const char* groupColumn;
        const char* filterParam;
        QString group;
    } kinds[] = {{"match_space_documents", "space_documents", "space_id", "space_ids", spaceId},
                 {"match_pdf_documents", "pdf_vectors", "pdf_id", "pdf_id_filter", pdfId}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.function);
        // Without this, the first two entries would still be the space's chunks when the PDF round
        // looks up its copy and its opposite.
        chunks.clear();
        addChunks(kind.table, alice, kind.groupColumn, kind.group, vectors);
        const QString copyId = chunks[0].key, oppositeId = chunks[1].key;
        // The space procedure takes an array of ids, the PDF procedure a single id.
        const QJsonValue filter = kind.filterParam == QLatin1String("space_ids")
                                      ? QJsonValue(QJsonArray{kind.group})
                                      : QJsonValue(kind.group);
        auto match = [&](double threshold) {
            return run(client_->rpc(kind.function, {{"query_embedding", toJson(query)},
                                                    {"match_threshold", threshold},
                                                    {"match_count", 100},
                                                    {kind.filterParam, filter}}))
                .toArray();
        };

        // A score only a rounding step below 1 would miss this threshold, so finding the copy
        // proves that it is exactly 1.
        const QJsonArray best = match(1.0);
        ASSERT_EQ(ids(best), QStringList{copyId});
        EXPECT_EQ(best[0].toObject()["similarity"].toDouble(), 1.0);

        // The lowest possible threshold returns all 22 rows, the copy first and the opposite last.
        const QJsonArray every = match(-1.0);
        ASSERT_EQ(every.size(), vectors.size());
        EXPECT_EQ(every.first().toObject()["id"].toString(), copyId);
        EXPECT_EQ(every.last().toObject()["id"].toString(), oppositeId);
        EXPECT_EQ(every.last().toObject()["similarity"].toDouble(), -1.0);

        // The others to the last digit: 15 digits would change most of them.
        QList<double> expected;
        ASSERT_EQ(ids(every), bruteForce(chunks, {kind.group}, asQuery(query), -1.0, 100, &expected));
        // Counts the scores that do not survive a round trip through 15 digits. If there were
        // none, the comparison would pass even with shortened numbers, so at least one is demanded
        // after the loop.
        int needSeventeen = 0;
        for (int i = 0; i < every.size(); ++i) {
            const double similarity = every[i].toObject()["similarity"].toDouble();
            // Seventeen significant digits are enough to tell any two doubles apart.
            EXPECT_EQ(QString::number(similarity, 'g', 17), QString::number(expected[i], 'g', 17))
                << "at " << i;
            if (QString::number(expected[i], 'g', 15).toDouble() != expected[i]) ++needSeventeen;
        }
        EXPECT_GT(needSeventeen, 0);
    }
}

TEST_F(VectorSearchTest, MalformedVectorsAndParametersAreRefusedWithTheirReason) {
    const QString id = space(alice, "private");
    // Stored rows are needed for the dimension check: a query of three components fails only
    // because there are 24-component chunks to compare it with.
    addChunks("space_documents", alice, "space_id", id, {randomVector(), randomVector()});
    as(alice);
    const QJsonArray good = toJson(randomVector());
    struct Case {
        QJsonObject params;
        const char* code;
        const char* message;
    };
    // The rows separate three kinds of refusal: text or elements that are not a vector or uuid
    // (22P02), a vector with impossible contents or size (22000), and a missing or unusable
    // parameter (22023). The value 1e60 is finite as a double but beyond the range of a float, so
    // it counts as infinite.
    const QList<Case> cases = {
        {{{"query_embedding", "[1,2"}, {"match_threshold", 0}, {"match_count", 5}},
         "22P02",
         "invalid input syntax for type vector"},
        {{{"query_embedding", QJsonArray{1, "x"}}, {"match_threshold", 0}, {"match_count", 5}},
         "22P02",
         "invalid input syntax for type vector"},
        {{{"query_embedding", QJsonArray{}}, {"match_threshold", 0}, {"match_count", 5}},
         "22000",
         "vector must have at least 1 dimension"},
        {{{"query_embedding", "[1,nan,3]"}, {"match_threshold", 0}, {"match_count", 5}},
         "22000",
         "NaN not allowed in vector"},
        {{{"query_embedding", "[1,1e60]"}, {"match_threshold", 0}, {"match_count", 5}},
         "22000",
         "infinite value not allowed in vector"},
        {{{"query_embedding", QJsonArray{1, 2, 3}}, {"match_threshold", 0}, {"match_count", 5}},
         "22000",
         "different vector dimensions 24 and 3"},
        {{{"match_threshold", 0}, {"match_count", 5}},
         "22023",
         "match_space_documents: query_embedding is required"},
        {{{"query_embedding", good}, {"match_count", 5}},
         "22023",
         "match_space_documents: match_threshold is required"},
        {{{"query_embedding", good}, {"match_threshold", "high"}},
         "22023",
         "match_space_documents: match_threshold must be a number"},
        {{{"query_embedding", good}, {"match_threshold", 0}, {"match_count", -1}},
         "22023",
         "match_space_documents: match_count must not be negative"},
        {{{"query_embedding", good}, {"match_threshold", 0}, {"space_ids", QJsonArray{"not-a-uuid"}}},
         "22P02",
         "invalid input syntax for type uuid"},
    };
    for (const Case& c : cases) {
        const auto [code, message] = failure(client_->rpc("match_space_documents", c.params));
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << message.toStdString();
        // Only the start of the message is fixed, so details may follow the reason.
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
    }
    // The same values are refused when written, and a good one reads back in the hosted text form.
    for (const QJsonValue& bad :
         {QJsonValue("[1,2"), QJsonValue(QJsonArray{}), QJsonValue(QJsonArray{true}), QJsonValue(7)})
        EXPECT_FALSE(
            errorCode(
                client_->from("space_documents").insert(QJsonObject{{"space_id", id}, {"embedding", bad}}))
                .isEmpty());
    // Three components are accepted although the other rows of this table have 24; the count is
    // checked when vectors are compared, not when they are written.
    const QJsonObject row =
        insert("space_documents", {{"space_id", id}, {"embedding", QJsonArray{0.5, -1, 3.25}}});
    // The text has no spaces and writes -1 without a fraction. The filter below uses the same text
    // to find the row.
    EXPECT_EQ(row["embedding"].toString(), "[0.5,-1,3.25]");
    EXPECT_EQ(
        run(client_->from("space_documents").select("id").eq("embedding", "[0.5,-1,3.25]")).toArray().size(),
        1);
}

// First counts what each user sees in the four tables, then tries changes as a member who is not
// the owner, and last tries names and values that even the owner may not store.
TEST_F(VectorSearchTest, SpaceTablesShowEachUserWhatTheVisibilityAllows) {
    const auto [alicePrivate, alicePublic, aliceMembers] = threeSpaces(alice);
    as(alice);
    insert("space_members", {{"space_id", aliceMembers}, {"user_id", bob}});
    // A membership of a private space: bob will see the membership row itself but not the space or
    // what it holds.
    insert("space_members", {{"space_id", alicePrivate}, {"user_id", bob}});
    for (const QString& id : {alicePrivate, alicePublic, aliceMembers}) {
        insert("space_files", {{"file_id", "f-" + id}, {"space_id", id}, {"file_name", "a.txt"}});
        addChunks("space_documents", alice, "space_id", id, {randomVector()});
    }
    struct Case {
        QString viewer;
        const char* table;
        int visible;
    };
    // Every space holds one file and one chunk, so those counts equal the number of visible
    // spaces: 3 for alice, 2 for bob, 1 for anyone else. Bob's 2 in space_members are his own
    // memberships, one of them in the private space he cannot see.
    const QList<Case> cases = {
        {alice, "spaces", 3},
        {alice, "space_files", 3},
        {alice, "space_documents", 3},
        {alice, "space_members", 2},
        {bob, "spaces", 2},
        {bob, "space_files", 2},
        {bob, "space_documents", 2},
        {bob, "space_members", 2},
        {carol, "spaces", 1},
        {carol, "space_files", 1},
        {carol, "space_documents", 1},
        {carol, "space_members", 0},
        {QString(), "spaces", 1},
        {QString(), "space_documents", 1},
    };
    for (const Case& c : cases) {
        as(c.viewer);
        EXPECT_EQ(run(client_->from(c.table).select()).toArray().size(), c.visible) << c.table;
    }
    // Only the owner changes a space and what it holds; a member cannot, nor can anyone else.
    as(bob);
    // A forbidden insert is an error, while the forbidden updates and deletes further down succeed
    // and touch no rows. That is why those are checked by counting the returned rows.
    EXPECT_EQ(
        errorCode(client_->from("spaces").insert(QJsonObject{{"title", "forged"}, {"owner_id", alice}})),
        "42501");
    EXPECT_EQ(errorCode(client_->from("space_documents")
                            .insert(QJsonObject{{"space_id", aliceMembers},
                                                {"embedding", toJson(randomVector())}})),
              "42501");
    // Bob can see the public space but cannot make himself a member of it.
    EXPECT_EQ(
        errorCode(
            client_->from("space_members").insert(QJsonObject{{"space_id", alicePublic}, {"user_id", bob}})),
        "42501");
    // Without a filter this would rename every space bob is allowed to change; the empty answer
    // shows there is none. The two removals below work the same way.
    EXPECT_EQ(run(client_->from("spaces").update(QJsonObject{{"title", "taken"}}).select()).toArray().size(),
              0);
    EXPECT_EQ(run(client_->from("space_documents").remove().select()).toArray().size(), 0);
    EXPECT_EQ(run(client_->from("space_files").remove().select()).toArray().size(), 0);
    // A member may leave.
    EXPECT_EQ(
        run(client_->from("space_members").remove().eq("space_id", aliceMembers).select()).toArray().size(),
        1);
    // Only the public space is left: leaving took the members-only one from bob's view, and his
    // membership of the private one never showed it.
    EXPECT_EQ(run(client_->from("spaces").select()).toArray().size(), 1);
    // Folder names stay one path segment, so a space's objects stay in its own folder.
    as(alice);
    // Alice would own these spaces, so ownership cannot be the reason for the refusal; the folder
    // name is.
    for (const char* storage : {"a/b", "..", "", "../other"})
        EXPECT_EQ(errorCode(client_->from("spaces").insert(QJsonObject{
                      {"title", "t"}, {"owner_id", alice}, {"storage_id", QString::fromUtf8(storage)}})),
                  "42501")
            << storage;
    // The same rule for file ids, tried in a space that alice owns.
    for (const char* file : {"x/y", "..", ""})
        EXPECT_EQ(errorCode(client_->from("space_files")
                                .insert(QJsonObject{{"file_id", QString::fromUtf8(file)},
                                                    {"space_id", alicePublic}})),
                  "42501")
            << file;
    EXPECT_EQ(
        errorCode(
            client_->from("spaces").update(QJsonObject{{"visibility", "everyone"}}).eq("id", alicePublic)),
        "42501");
}

// Each step changes the table and then the list chunks in the same way, and compares the full
// ranking. Searching between the steps matters: the vectors are already in memory when the next
// write happens, so a write that is not followed shows up at once.
TEST_F(VectorSearchTest, MatchesFollowInsertsUpdatesDeletesAndOtherConnections) {
    const QString id = space(alice, "private");
    QList<std::vector<float>> vectors;
    for (int i = 0; i < 50; ++i) vectors.append(randomVector());
    addChunks("space_documents", alice, "space_id", id, vectors);
    const std::vector<float> probe = randomVector();
    const QJsonArray spaces{id};
    // Reads chunks by reference, so the list must be brought up to date before each call. It also
    // switches back to alice.
    auto expectReference = [&](const char* step) {
        SCOPED_TRACE(step);
        as(alice);
        EXPECT_EQ(ids(matchSpaces(spaces, asQuery(probe), -1.0, 1000)),
                  bruteForce(chunks, {id}, asQuery(probe), -1.0, 1000));
    };
    expectReference("loaded");

    addChunks("space_documents", alice, "space_id", id, {probe});
    expectReference("inserted");
    // The chunk just added is a copy of the probe and scores 1, so it has to win the single place.
    EXPECT_EQ(ids(matchSpaces(spaces, asQuery(probe), 0.999, 1)), QStringList{chunks.last().key});

    const std::vector<float> moved = randomVector();
    run(client_->from("space_documents")
            .update(QJsonObject{{"embedding", toJson(moved)}})
            .eq("id", chunks.last().key));
    // The list is corrected by hand because this write did not go through addChunks().
    chunks.last().values = moved;
    expectReference("updated");

    run(client_->from("space_documents").remove().eq("id", chunks.first().key));
    chunks.removeFirst();
    expectReference("deleted");

    // Another connection on the same data folder, as a second process would write.
    auto other = openTransport();
    // The current user belongs to a transport, so the second one needs its own.
    other->setUserId(alice);
    BackendClient otherClient(other);
    const std::vector<float> fromElsewhere = probe;
    const QJsonObject written =
        norv::test::wait(
            otherClient.from("space_documents")
                .insert(QJsonObject{
                    {"space_id", id}, {"content", "elsewhere"}, {"embedding", toJson(fromElsewhere)}})
                .select("id")
                .single()
                .execute())
            .toObject();
    chunks.append({written["id"].toString(), id, fromElsewhere});
    // The key is read before the entry leaves the list. After the removal the later entries move
    // up by one, so chunks[5] below is the entry that was at 6.
    norv::test::wait(otherClient.from("space_documents").remove().eq("id", chunks[3].key).execute());
    chunks.removeAt(3);
    const std::vector<float> changed = randomVector();
    norv::test::wait(otherClient.from("space_documents")
                         .update(QJsonObject{{"embedding", toJson(changed)}})
                         .eq("id", chunks[5].key)
                         .execute());
    chunks[5].values = changed;
    expectReference("written elsewhere");

    // A chunk moved to another space leaves this space's results.
    const QString second = space(alice, "public");
    // Changes only the space and leaves the embedding alone, so following nothing but new vectors
    // would keep this chunk in the old space's results.
    run(client_->from("space_documents").update(QJsonObject{{"space_id", second}}).eq("id", chunks[7].key));
    chunks[7].group = second;
    expectReference("moved");
    EXPECT_EQ(ids(matchSpaces(QJsonArray{second}, asQuery(probe), -1.0, 10)), QStringList{chunks[7].key});
}

// The space is public and bob is a member of it, so the refusals show that neither seeing a space
// nor belonging to it is enough to delete it.
TEST_F(VectorSearchTest, OnlyTheOwnerDeletesASpaceCompletely) {
    const QString id = space(alice, "public");
    // A second space that has to come through the deletion untouched.
    const QString kept = space(alice, "public");
    as(alice);
    insert("space_members", {{"space_id", id}, {"user_id", bob}});
    insert("space_files", {{"file_id", "file-1"}, {"space_id", id}, {"file_name", "a.txt"}});
    addChunks("space_documents", alice, "space_id", id, {randomVector(), randomVector()});
    addChunks("space_documents", alice, "space_id", kept, {randomVector()});
    // Counts as alice, who sees everything here, and leaves her as the current user; the loop
    // below therefore sets its caller anew each time.
    auto counts = [&] {
        as(alice);
        QList<int> out;
        for (const char* table : {"spaces", "space_members", "space_files", "space_documents"})
            out.append(run(client_->from(table).select()).toArray().size());
        return out;
    };
    const QList<int> before = counts();
    // Two spaces, one membership, one file and 2 + 1 chunks.
    EXPECT_EQ(before, (QList<int>{2, 1, 1, 3}));
    struct Case {
        QString caller;
        const char* code;
    };
    for (const Case& c : {Case{bob, "42501"}, Case{carol, "42501"}, Case{QString(), "42501"}}) {
        as(c.caller);
        EXPECT_EQ(errorCode(client_->rpc("delete_space_complete", {{"space_id_param", id}})), c.code);
        // A refused call must not have deleted a part before it failed.
        EXPECT_EQ(counts(), before);
    }
    as(alice);
    EXPECT_EQ(errorCode(client_->rpc("delete_space_complete", {{"space_id_param", id}})), "");
    // What remains is the kept space with its one chunk.
    EXPECT_EQ(counts(), (QList<int>{1, 0, 0, 1}));
    // Searches everything alice can see, so vectors of the deleted space still held in memory
    // would appear here. The last entry of the list is the chunk of the kept space.
    EXPECT_EQ(ids(matchSpaces(QJsonValue::Null, asQuery(randomVector()), -1.0, 10)),
              QStringList{chunks.last().key});
    // The space is gone now, so even its former owner gets the code for something not found and
    // not the one for a refusal.
    EXPECT_EQ(errorCode(client_->rpc("delete_space_complete", {{"space_id_param", id}})), "P0002");
}

TEST_F(VectorSearchTest, OnlyTheOwnerDeletesAStoredSourceWithItsChunksTogether) {
    const QString id = space(alice, "public");
    as(alice);
    insert("space_members", {{"space_id", id}, {"user_id", bob}});
    // Two files with two chunks each in the same space, so that deleting one shows whether the
    // other is left alone.
    for (const char* file : {"file-1", "file-2"}) {
        insert("space_files", {{"file_id", file}, {"space_id", id}, {"file_name", file}});
        for (int i = 0; i < 2; ++i) {
            // Inserted directly, because addChunks() does not set file_id. The list chunks stays
            // empty in this test.
            QJsonArray embedding;
            for (float x : randomVector()) embedding.append(double(x));
            insert("space_documents",
                   {{"space_id", id}, {"file_id", file}, {"content", "c"}, {"embedding", embedding}});
        }
    }
    // Gives the file row and the chunks of file-1, then the same for file-2, so a complete set
    // reads 1, 2, 1, 2.
    auto counts = [&] {
        as(alice);
        QList<int> out;
        for (const char* file : {"file-1", "file-2"}) {
            out.append(run(client_->from("space_files").select().eq("file_id", file)).toArray().size());
            out.append(run(client_->from("space_documents").select().eq("file_id", file)).toArray().size());
        }
        return out;
    };
    const QJsonObject params{{"space_id_param", id}, {"file_id_param", "file-1"}};
    for (const QString& caller : {bob, carol, QString()}) {
        as(caller);
        EXPECT_EQ(errorCode(client_->rpc("delete_space_file", params)), "42501");
        // Neither the file nor any of its chunks may go when the caller is refused.
        EXPECT_EQ(counts(), (QList<int>{1, 2, 1, 2}));
    }
    as(alice);
    EXPECT_EQ(errorCode(client_->rpc("delete_space_file", params)), "");
    // The file and both of its chunks went together; file-2 keeps its own.
    EXPECT_EQ(counts(), (QList<int>{0, 0, 1, 2}));
    // A random id names no space. The answer is "not found", although a file called file-2 still
    // exists in another space.
    EXPECT_EQ(errorCode(client_->rpc("delete_space_file",
                                     {{"space_id_param", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                      {"file_id_param", "file-2"}})),
              "P0002");
}

}  // namespace
}  // namespace norv::backend
