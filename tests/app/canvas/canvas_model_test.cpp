/*
 * Checks how a canvas record is read from a JSON row, written back, copied with changes, and how a
 * scene goes into and out of its content string. Each test runs under a fake clock that stands
 * still until the test moves it, so default times and change stamps are compared exactly. Where a
 * stamp is expected on an existing record, the clock is advanced first and the expected time is
 * taken afterwards; taken before, it would be the old moment. Reading failures differ by kind: a
 * bad row throws, while content that is no scene is printed and answered with none.
 */
#include "app/features/canvas/models/canvas_model.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/async/fake_clock.h"
#include "tests/support/console_capture.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

QJsonObject row(const char* text) {
    return norv::test::jsonObject(text);
}

// The local wall-clock time the app stamps at the fake clock's moment.
QDateTime stampedNow(const norv::FakeClock& clock) {
    const QDateTime local = clock.now().toLocalTime();
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

class CanvasModelTest : public ::testing::Test {
protected:
    // Declared before the member built from it, and so destroyed after it. The 10 milliseconds in
    // the time make a stamp cut to whole seconds show up.
    norv::FakeClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 10), Qt::UTC)};
    norv::ScopedClock scoped{clock};
};

TEST_F(CanvasModelTest, ARowWithOnlyIdTitleAndCreatorTakesTheDefaults) {
    const CanvasModel canvas =
        CanvasModel::fromJson(row(R"({"id": "c1", "title": "그림", "creator_id": "u1"})"));
    EXPECT_EQ(canvas.id, QStringLiteral("c1"));
    EXPECT_EQ(canvas.title, QStringLiteral("그림"));
    EXPECT_EQ(canvas.creatorId, QStringLiteral("u1"));
    EXPECT_EQ(canvas.content, QString());
    EXPECT_EQ(canvas.canvasType, QStringLiteral("excalidraw"));
    EXPECT_FALSE(canvas.isShared);
    EXPECT_FALSE(canvas.folderId.has_value());
    EXPECT_FALSE(canvas.updatedAt.has_value());
    EXPECT_EQ(canvas.createdAt, stampedNow(clock));

    // Nulls read like missing columns.
    const CanvasModel nulls = CanvasModel::fromJson(
        row(R"({"title": "t", "creator_id": "u", "content": null, "canvas_type": null, "is_shared": null,
                "folder_id": null, "updated_at": null, "created_at": null})"));
    // This row has no id column either, and still reads: unlike title and creator, the id is not
    // required.
    EXPECT_EQ(nulls.content, QString());
    EXPECT_EQ(nulls.canvasType, QStringLiteral("excalidraw"));
    EXPECT_FALSE(nulls.updatedAt.has_value());
}

TEST_F(CanvasModelTest, ARowWithoutTitleOrCreatorOrWithABadTimeFails) {
    // In order: no title, no creator, a null creator, which counts as missing, and a creation time
    // that cannot be read. Only an absent or null time falls back to now; a malformed one is an
    // error.
    for (const char* text : {R"({"id": "c1", "creator_id": "u1"})", R"({"id": "c1", "title": "t"})",
                             R"({"title": "t", "creator_id": null})",
                             R"({"title": "t", "creator_id": "u", "created_at": "yesterday"})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(CanvasModel::fromJson(row(text)), CanvasFormatError);
    }
}

TEST_F(CanvasModelTest, WritesTheColumnsAndOnlyTheIdAndUpdateTimeItHas) {
    const CanvasModel read = CanvasModel::fromJson(
        row(R"({"id": "c1", "title": "t", "content": "{}", "canvas_type": "other", "creator_id": "u1",
                "folder_id": "f1", "is_shared": true, "created_at": "2026-03-04T05:06:07.089123+00:00",
                "updated_at": "2026-03-05T01:02:03.004Z"})"));
    QJsonObject json = read.toJson();
    // All nine columns are written here. The new drawing further down has seven, as id and
    // updated_at are left out when there is none.
    EXPECT_EQ(json.size(), 9);
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("c1"));
    EXPECT_EQ(json.value("title").toString(), QStringLiteral("t"));
    EXPECT_EQ(json.value("content").toString(), QStringLiteral("{}"));
    EXPECT_EQ(json.value("canvas_type").toString(), QStringLiteral("other"));
    EXPECT_EQ(json.value("creator_id").toString(), QStringLiteral("u1"));
    EXPECT_EQ(json.value("folder_id").toString(), QStringLiteral("f1"));
    EXPECT_TRUE(json.value("is_shared").toBool());
    // Times read from the backend go back in UTC, with their microseconds.
    EXPECT_EQ(json.value("created_at").toString(), QStringLiteral("2026-03-04T05:06:07.089123Z"));
    // Three fraction digits stay three, while the creation time above keeps its six.
    EXPECT_EQ(json.value("updated_at").toString(), QStringLiteral("2026-03-05T01:02:03.004Z"));
    // Writing and reading again loses nothing, microseconds included.
    EXPECT_EQ(CanvasModel::fromJson(json), read);

    // A new drawing: no id for the backend to choose, no update time, the top level as null.
    const CanvasModel fresh(QStringLiteral("New Drawing"), QStringLiteral("u1"),
                            QStringLiteral("excalidraw"));
    json = fresh.toJson();
    // keys() is sorted, hence the alphabetical list. Comparing it whole also shows that id and
    // updated_at are absent rather than null.
    EXPECT_EQ(json.keys(), (QStringList{"canvas_type", "content", "created_at", "creator_id", "folder_id",
                                        "is_shared", "title"}));
    EXPECT_TRUE(json.value("folder_id").isNull());
    EXPECT_FALSE(json.value("is_shared").toBool());
    EXPECT_EQ(json.value("content").toString(), QString());
    // Stamped here: local time without a zone.
    EXPECT_EQ(json.value("created_at").toString(), stampedNow(clock).toString("yyyy-MM-ddTHH:mm:ss.zzz"));
}

TEST_F(CanvasModelTest, CopiesReplaceWhatIsGivenAndAreStampedAsChanged) {
    CanvasModel original(QStringLiteral("title"), QStringLiteral("u1"), QStringLiteral("other"));
    original.id = QStringLiteral("c1");
    original.content = QStringLiteral("{\"elements\":[]}");
    original.folderId = QStringLiteral("f1");
    original.isShared = true;
    original.createdAt = QDateTime(QDate(2026, 1, 1), QTime(1, 0), Qt::UTC);
    original.updatedAt = QDateTime(QDate(2026, 1, 2), QTime(1, 0), Qt::UTC);
    // Moves the time to 08:08:09.010 UTC. The record's own times lie in January, so a stamp cannot
    // be mistaken for a value that was kept.
    clock.advance(std::chrono::hours(1));
    const QDateTime now = stampedNow(clock);
    const QDateTime given(QDate(2026, 2, 2), QTime(2, 2), Qt::UTC);

    struct Case {
        const char* name;
        CanvasChanges changes;
        CanvasModel expected;
    };
    // The expected records start from this one, the original with a new update time, and differ
    // from it just in the fields the case gives. The case with its own update time starts from the
    // original instead.
    CanvasModel stamped = original;
    stamped.updatedAt = now;
    CanvasModel topLevel = stamped;
    // A folder has three cases: not mentioned keeps f1, given as none clears it, given as f2
    // replaces it. That is why the change holds an optional inside an optional.
    topLevel.folderId.reset();
    CanvasModel renamed = stamped;
    renamed.title = QStringLiteral("renamed");
    CanvasModel moved = stamped;
    moved.folderId = QStringLiteral("f2");
    // An update time that is given wins over the stamp.
    CanvasModel dated = original;
    dated.updatedAt = given;
    CanvasModel everything = stamped;
    everything.id = QStringLiteral("c2");
    everything.content = QStringLiteral("{}");
    everything.creatorId = QStringLiteral("u2");
    const Case cases[] = {
        {"nothing given", {}, stamped},
        {"folder given as none", {.folderId = std::optional<QString>()}, topLevel},
        {"only a title", {.title = QStringLiteral("renamed")}, renamed},
        {"another folder", {.folderId = QStringLiteral("f2")}, moved},
        {"an update time", {.updatedAt = given}, dated},
        {"id, content and creator",
         {.id = QStringLiteral("c2"), .content = QStringLiteral("{}"), .creatorId = QStringLiteral("u2")},
         everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasModel copy = original.copyWith(c.changes);
        // Compares whole records, so a field changed by mistake fails the case too.
        EXPECT_EQ(copy, c.expected);
        // Type, creation time and sharing are always kept.
        EXPECT_EQ(copy.canvasType, QStringLiteral("other"));
        EXPECT_EQ(copy.createdAt, original.createdAt);
        EXPECT_TRUE(copy.isShared);
    }
}

TEST_F(CanvasModelTest, ReadsTheSceneAndPrintsContentThatIsNoScene) {
    struct Case {
        const char* content;
        std::optional<QJsonObject> expected;
        int printed;
    };
    // Empty content is a canvas without a scene, which is no error and prints nothing. "{}" is a
    // scene with nothing in it, not none. Broken JSON and JSON that is not an object each print
    // one line.
    const Case cases[] = {
        {"", std::nullopt, 0},
        {"{}", QJsonObject(), 0},
        {R"({"type": "excalidraw", "elements": [{"id": "e1"}]})",
         row(R"({"type": "excalidraw", "elements": [{"id": "e1"}]})"), 0},
        {"not json {", std::nullopt, 1},
        {"[1, 2]", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        CanvasModel canvas(QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("excalidraw"));
        canvas.content = QString::fromUtf8(c.content);
        // Made anew in each round, so that lines from an earlier case are not counted.
        norv::test::ConsoleCapture console;
        EXPECT_EQ(canvas.getExcalidrawContent(), c.expected);
        // The total shows that nothing else was printed, the count below that the line is the
        // expected one.
        EXPECT_EQ(console.lines().size(), c.printed);
        EXPECT_EQ(console.count(QStringLiteral("Error parsing Excalidraw content: ")), c.printed);
    }
}

TEST_F(CanvasModelTest, StoringASceneWritesItsJsonAndStampsTheChange) {
    CanvasModel canvas(QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("excalidraw"));
    const QJsonObject scene = row(R"({"type": "excalidraw", "version": 2, "elements": [], "appState": {}})");
    // Sets the change stamp five minutes apart from the creation time the constructor took.
    clock.advance(std::chrono::minutes(5));
    canvas.setExcalidrawContent(scene);
    EXPECT_EQ(canvas.updatedAt, stampedNow(clock));
    // Parsed again before comparing, so the order of keys and the spacing of the stored text do
    // not matter.
    EXPECT_EQ(QJsonDocument::fromJson(canvas.content.toUtf8()).object(), scene);
    EXPECT_EQ(canvas.getExcalidrawContent(), scene);
}

}  // namespace
}  // namespace app
