/*
 * Checks the JSON form of the notes data types and the small in-memory types that go with them.
 * Rows are read with fromJson, compared field by field and written back with toJson, which leaves
 * the id out; malformed rows must throw NoteFormatError. NoteContent is tried in its parsed and
 * its compact form, which must be interchangeable in comparisons. The rest covers equality and
 * hashing of notes, the copy of a note into a reference, and the fork state kept per note id.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "app/common/models/chat_response_with_notes.h"
#include "app/common/models/note_reference.h"
#include "app/features/notes/models/folder_model.h"
#include "app/features/notes/models/note_fork_state.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/models/note_relation_model.h"
#include "platform/async/fake_clock.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using norv::test::jsonObject;

// In a raw literal the \n stays two characters, so the JSON parser sees an escape and makes the
// newline itself. The time carries milliseconds and a Z, and both must survive the round trip.
constexpr char kFullNote[] = R"({"id": "n1", "title": "제목", "content": [{"insert": "hi\n"}],
    "creator_id": "u1", "folder_id": "f1", "is_shared": true, "can_fork": true, "likes_count": 7,
    "created_at": "2026-03-04T05:06:07.089Z"})";

TEST(NoteModel, ReadsAFullRowAndWritesEveryColumnButTheId) {
    const NoteModel note = NoteModel::fromJson(jsonObject(kFullNote));
    EXPECT_EQ(note.id, QStringLiteral("n1"));
    EXPECT_EQ(note.title, QStringLiteral("제목"));
    // jsonObject yields an object, so the expected array is wrapped under a key "c" and taken out
    // again.
    EXPECT_EQ(note.content, jsonObject(R"({"c": [{"insert": "hi\n"}]})").value("c").toArray());
    EXPECT_EQ(note.creator, QStringLiteral("u1"));
    EXPECT_EQ(note.folder, QStringLiteral("f1"));
    EXPECT_TRUE(note.shared);
    EXPECT_TRUE(note.forkable);
    EXPECT_EQ(note.likesCount, 7);
    EXPECT_EQ(note.createdAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));

    const QJsonObject json = note.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical and must stay so when a
    // column is added.
    EXPECT_EQ(json.keys(), (QStringList{"can_fork", "content", "created_at", "creator_id", "folder_id",
                                        "is_shared", "likes_count", "title"}));
    EXPECT_EQ(json.value("created_at").toString(), QStringLiteral("2026-03-04T05:06:07.089Z"));
    EXPECT_EQ(json.value("likes_count").toInteger(), 7);
    // Round trip: everything but the id comes back.
    QJsonObject withId = json;
    withId.insert("id", "n1");
    const NoteModel again = NoteModel::fromJson(withId);
    // Note equality looks at the id and the likes only, so this comparison of the JSON is the one
    // that proves title, content and the other columns came back.
    EXPECT_EQ(again.toJson(), json);
    EXPECT_EQ(again, note);
}

// Both forms of a content read as the same list, compare by what they hold, and give the compact JSON text
// in which the notes workspace compares contents; the compact one holds that text only, deflated.
TEST(NoteContent, TheCompactFormReadsAndComparesAsTheListItHolds) {
    // Four operations of different shapes: plain text, a newline with a nested attribute, an
    // embedded object in place of text, and text with a boolean attribute.
    const QJsonArray operations = jsonObject(R"({"c": [{"insert": "제목"}, {"insert": "\n", "attributes":
        {"header": 1}}, {"insert": {"image": "a.png"}}, {"insert": "끝\n", "attributes": {"bold": true}}]})")
                                      .value("c")
                                      .toArray();
    const QByteArray text = QJsonDocument(operations).toJson(QJsonDocument::Compact);
    const NoteContent parsed = operations;
    const NoteContent compact = NoteContent::compacted(operations);
    EXPECT_FALSE(parsed.isCompact());
    EXPECT_TRUE(compact.isCompact());
    // The loop goes over pointers, so the two objects themselves are checked and not copies of
    // them.
    for (const NoteContent* content : {&parsed, &compact}) {
        EXPECT_EQ(content->toArray(), operations);
        EXPECT_EQ(QJsonArray(*content), operations);
        EXPECT_EQ(content->toJsonText(), text);
        EXPECT_EQ(content->size(), 4);
        EXPECT_FALSE(content->isEmpty());
        EXPECT_TRUE(*content == operations);
    }
    // Mixed comparisons run in both directions, since equality has to be symmetric whichever form
    // stands on the left.
    EXPECT_EQ(parsed, compact);
    EXPECT_EQ(compact, parsed);
    EXPECT_EQ(compact, NoteContent::compacted(operations));

    // A content that differs in one attribute or one operation differs in either form.
    QJsonArray other = operations;
    // The last operation is swapped for one with bold false, so the list keeps its length and text
    // and differs in a single attribute. The other variant keeps only the first operation.
    other.removeLast();
    other.append(QJsonObject{{"insert", "끝\n"}, {"attributes", QJsonObject{{"bold", false}}}});
    const QJsonArray shorter = QJsonArray{operations.first()};
    for (const QJsonArray& changed : {other, shorter}) {
        EXPECT_NE(compact, NoteContent::compacted(changed));
        EXPECT_NE(compact, NoteContent(changed));
        EXPECT_NE(parsed, NoteContent::compacted(changed));
    }

    // An empty list can be compacted too: it still reports the compact form, and equals a
    // default-constructed content.
    const NoteContent empty = NoteContent::compacted(QJsonArray());
    EXPECT_TRUE(empty.isCompact());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.toArray(), QJsonArray());
    EXPECT_EQ(empty, NoteContent());
    EXPECT_TRUE(NoteContent().isEmpty());

    // A long note is held in far fewer bytes than its text, and reads back whole.
    QJsonArray minutes;
    // Forty near-identical lines give deflate much repetition to work on, which is what makes the
    // limit of half the text size below a comfortable one.
    for (int i = 0; i < 40; ++i)
        minutes.append(
            QJsonObject{{"insert", QStringLiteral("회의 %1: 다음 단계와 담당자를 정리합니다.\n").arg(i)}});
    const QByteArray minutesText = QJsonDocument(minutes).toJson(QJsonDocument::Compact);
    const NoteContent held = NoteContent::compacted(minutes);
    EXPECT_LT(held.held().size(), minutesText.size() / 2);
    EXPECT_EQ(held.toJsonText(), minutesText);
    EXPECT_EQ(held.toArray(), minutes);
    EXPECT_EQ(held, NoteContent(minutes));
}

TEST(NoteModel, MissingOptionalColumnsTakeTheirDefaultsAndRequiredOnesFail) {
    // Null and absent are treated alike: is_shared is null while can_fork and likes_count are
    // missing, and all three take their defaults. The id is optional as well.
    const NoteModel plain = NoteModel::fromJson(jsonObject(
        R"({"title": "t", "content": [], "creator_id": "u", "created_at": "2026-01-01T10:00:00",
            "is_shared": null, "folder_id": null})"));
    EXPECT_FALSE(plain.id.has_value());
    EXPECT_FALSE(plain.folder.has_value());
    EXPECT_FALSE(plain.shared);
    EXPECT_FALSE(plain.forkable);
    EXPECT_EQ(plain.likesCount, 0);
    const QJsonObject json = plain.toJson();
    // A note without a folder writes an explicit null; the key is not left out.
    EXPECT_TRUE(json.value("folder_id").isNull());
    EXPECT_TRUE(json.contains("folder_id"));
    // A time without a zone is written back without one.
    EXPECT_EQ(json.value("created_at").toString(), QStringLiteral("2026-01-01T10:00:00.000"));

    // A time with an offset is held in UTC and written back ending in "Z".
    const NoteModel offset = NoteModel::fromJson(jsonObject(
        R"({"title": "t", "content": [], "creator_id": "u", "created_at": "2026-01-01T10:00:00+09:00"})"));
    // 10:00 less the nine hours of offset is 01:00 UTC on the same day.
    EXPECT_EQ(offset.toJson().value("created_at").toString(), QStringLiteral("2026-01-01T01:00:00.000Z"));

    // Each row breaks one rule: a required column is missing, the content is text or an object
    // where an array is needed, or the time cannot be read. The last two show that an optional
    // column may be absent but not of the wrong type: "3" is not turned into 3.
    const char* broken[] = {
        R"({"content": [], "creator_id": "u", "created_at": "2026-01-01T00:00:00"})",
        R"({"title": "t", "creator_id": "u", "created_at": "2026-01-01T00:00:00"})",
        R"({"title": "t", "content": "[]", "creator_id": "u", "created_at": "2026-01-01T00:00:00"})",
        R"({"title": "t", "content": {}, "creator_id": "u", "created_at": "2026-01-01T00:00:00"})",
        R"({"title": "t", "content": [], "created_at": "2026-01-01T00:00:00"})",
        R"({"title": "t", "content": [], "creator_id": "u"})",
        R"({"title": "t", "content": [], "creator_id": "u", "created_at": "someday"})",
        R"({"title": "t", "content": [], "creator_id": "u", "created_at": "2026-01-01T00:00:00", "is_shared": "yes"})",
        R"({"title": "t", "content": [], "creator_id": "u", "created_at": "2026-01-01T00:00:00", "likes_count": "3"})",
    };
    for (const char* row : broken) EXPECT_THROW(NoteModel::fromJson(jsonObject(row)), NoteFormatError) << row;
}

TEST(NoteModel, EqualityAndHashFollowIdAndLikesOnly) {
    NoteModel first = NoteModel::fromJson(jsonObject(kFullNote));
    NoteModel renamed = first;
    renamed.title = QStringLiteral("다른 제목");
    renamed.content = QJsonArray{QJsonObject{{"insert", "other\n"}}};
    renamed.shared = false;
    EXPECT_EQ(first, renamed);
    // Equal notes must hash alike, or a QSet could hold both.
    EXPECT_EQ(qHash(first), qHash(renamed));

    NoteModel liked = first;
    liked.likesCount += 1;
    EXPECT_NE(first, liked);
    NoteModel otherId = first;
    otherId.id = QStringLiteral("n2");
    EXPECT_NE(first, otherId);

    const QSet<NoteModel> set{first, renamed, liked, otherId};
    // first and renamed count as one entry, so four notes leave three. Code that keeps notes in a
    // set therefore does not see a changed title or content as a new element.
    EXPECT_EQ(set.size(), 3);
}

TEST(NoteModel, LocalNowIsWrittenWithoutAZone) {
    // localNow() takes its time from the installed clock, so the value is known in advance and
    // does not move during the test.
    norv::FakeClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    norv::ScopedClock scoped(clock);
    NoteModel note;
    note.createdAt = localNow();
    const QString written = note.toJson().value("created_at").toString();
    // The expected text is derived through toLocalTime(), so the test holds in any time zone. On a
    // machine nine hours ahead of UTC it would be 16:08:09.010.
    EXPECT_EQ(written, clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    EXPECT_FALSE(written.endsWith('Z'));
}

TEST(FolderAndRelationModels, RoundTripAndRequireTheirColumns) {
    const FolderModel folder = FolderModel::fromJson(jsonObject(
        R"({"id": "f1", "creator_id": "u1", "folder_name": "폴더", "created_at": "2026-01-01T00:00:00Z",
            "parent_id": "f0"})"));
    EXPECT_EQ(folder.id, QStringLiteral("f1"));
    EXPECT_EQ(folder.parent, QStringLiteral("f0"));
    const QJsonObject folderJson = folder.toJson();
    // As with notes, the id is read but not written.
    EXPECT_EQ(folderJson.keys(), (QStringList{"created_at", "creator_id", "folder_name", "parent_id"}));
    EXPECT_EQ(folderJson.value("folder_name").toString(), QStringLiteral("폴더"));
    EXPECT_EQ(folderJson.value("created_at").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    FolderModel top = folder;
    // A folder without a parent writes parent_id as null.
    top.parent.reset();
    EXPECT_TRUE(top.toJson().value("parent_id").isNull());

    const NoteRelationModel relation = NoteRelationModel::fromJson(
        jsonObject(R"({"id": "r1", "source_note_id": "a", "target_note_id": "b", "creator_id": "u1"})"));
    EXPECT_EQ(relation.source, QStringLiteral("a"));
    EXPECT_EQ(relation.target, QStringLiteral("b"));
    const QJsonObject relationJson = relation.toJson();
    EXPECT_EQ(relationJson.keys(), (QStringList{"creator_id", "source_note_id", "target_note_id"}));
    // relationJson has no id, so this also shows that a relation can be read without one.
    EXPECT_EQ(NoteRelationModel::fromJson(relationJson).toJson(), relationJson);

    // Each row lacks exactly one required column: creator_id, folder_name, then created_at.
    const char* brokenFolders[] = {
        R"({"folder_name": "x", "created_at": "2026-01-01T00:00:00"})",
        R"({"creator_id": "u", "created_at": "2026-01-01T00:00:00"})",
        R"({"creator_id": "u", "folder_name": "x"})",
    };
    for (const char* row : brokenFolders)
        EXPECT_THROW(FolderModel::fromJson(jsonObject(row)), NoteFormatError) << row;
    const char* brokenRelations[] = {
        R"({"target_note_id": "b", "creator_id": "u"})",
        R"({"source_note_id": "a", "creator_id": "u"})",
        R"({"source_note_id": "a", "target_note_id": "b"})",
    };
    for (const char* row : brokenRelations)
        EXPECT_THROW(NoteRelationModel::fromJson(jsonObject(row)), NoteFormatError) << row;
}

TEST(NoteReference, CopiesANoteWithAnIdAndRefusesOneWithout) {
    const NoteModel note = NoteModel::fromJson(jsonObject(kFullNote));
    const NoteReference reference = NoteReference::fromNoteModel(note);
    EXPECT_EQ(reference.id, QStringLiteral("n1"));
    EXPECT_EQ(reference.title, note.title);
    EXPECT_EQ(reference.content, note.content);
    EXPECT_EQ(reference.creatorId, QStringLiteral("u1"));
    EXPECT_EQ(reference.createdAt, note.createdAt);
    EXPECT_EQ(reference.likesCount, 7);

    // Only the text and the notes are given here, so failed must default to false.
    const ChatResponseWithNotes step{QStringLiteral("answer"), {reference}};
    EXPECT_EQ(step.notes.size(), 1);
    EXPECT_FALSE(step.failed);
    // The stored form is smaller than the reference: content and creation time are left out.
    EXPECT_EQ(reference.toStoredJson(),
              (QJsonObject{{"id", "n1"}, {"title", note.title}, {"creator_id", "u1"}, {"likes_count", 7}}));

    NoteModel unsaved = note;
    // The id is optional in a note but required in a reference, so a note without one is refused
    // with an exception.
    unsaved.id.reset();
    EXPECT_THROW(NoteReference::fromNoteModel(unsaved), NoteFormatError);
}

TEST(NoteForkStates, LookupDoesNotStoreAndUpdateKeepsEarlierContent) {
    NoteForkStates states;
    // Asking for an unknown id returns a default state by value. The size of 0 below proves that
    // the lookup added no entry.
    const NoteForkState fresh = states.stateOf(QStringLiteral("n1"));
    EXPECT_FALSE(fresh.forked);
    EXPECT_FALSE(fresh.tempContent.has_value());
    EXPECT_EQ(states.size(), 0);

    const QJsonArray content{QJsonObject{{"insert", "draft\n"}}};
    states.update(QStringLiteral("n1"), true, content);
    EXPECT_TRUE(states.stateOf(QStringLiteral("n1")).forked);
    EXPECT_EQ(states.stateOf(QStringLiteral("n1")).tempContent, content);

    // Leaving out the content means "keep what is there", not "clear it": the flag changes and the
    // draft stays.
    states.update(QStringLiteral("n1"), false);
    EXPECT_FALSE(states.stateOf(QStringLiteral("n1")).forked);
    EXPECT_EQ(states.stateOf(QStringLiteral("n1")).tempContent, content);

    const QJsonArray replaced{QJsonObject{{"insert", "new\n"}}};
    // Content passed explicitly replaces the earlier draft.
    states.update(QStringLiteral("n1"), true, replaced);
    EXPECT_EQ(states.stateOf(QStringLiteral("n1")).tempContent, replaced);
    // A note first seen without content has none.
    states.update(QStringLiteral("n2"), true);
    EXPECT_FALSE(states.stateOf(QStringLiteral("n2")).tempContent.has_value());
    EXPECT_EQ(states.size(), 2);
}

}  // namespace
}  // namespace app
