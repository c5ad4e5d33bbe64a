/*
 * Runs chat rooms and their messages through storage and back, by way of the repository and the
 * two view models, and checks who may read or change them. The room tests run against an embedded
 * and a hosted backend and depend on who is signed in at each step, so the order of the sign-ins
 * matters. A separate fixture puts a refusing transport in front of the tables to see what a
 * failed delete leaves behind. The last test needs no storage and checks how the models read and
 * write JSON.
 */
#include "app/features/command/repo/command_repository.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "app/common/backend_time.h"
#include "app/features/command/models/llm_chat_message_model.h"
#include "app/features/command/models/llm_chat_model.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"

namespace app::test {
namespace {

// The id, the creation time and the three lists stay at their defaults. A test that needs lists
// sets them on the result.
LlmChatMessageModel message(const QString& chatId, const QString& userId, const QString& role,
                            const QString& content) {
    LlmChatMessageModel m;
    m.chatId = chatId;
    m.userId = userId;
    m.role = role;
    m.content = content;
    return m;
}

// Keeps the order of the messages, so one comparison checks their number, order and text.
QStringList contents(const QList<LlmChatMessageModel>& messages) {
    QStringList out;
    for (const LlmChatMessageModel& m : messages) out.append(m.content);
    return out;
}

// Rooms carry their creation time to the millisecond; the next one is made in a later millisecond so that
// their order is certain.
void nextMillisecond() {
    const QDateTime now = localNow();
    // A failed ASSERT only leaves this helper: the calling test is marked as failed but carries
    // on. It also needs the void return type.
    ASSERT_TRUE(waitUntil([&] { return localNow() > now; }));
}

// Asks the container on each call instead of keeping the repository, and lets a test reach storage
// without going through a view model.
CommandRepository& repository() {
    return *norv::container().read(commandRepoProvider);
}
// Gives the view model for making changes; the room list it holds is read separately, through
// llmChatRoomProvider.
LlmChatRoomViewModel& rooms() {
    return norv::container().notifier(llmChatRoomProvider);
}
LlmChatMeesageViewModel& messages() {
    return norv::container().notifier(llmChatMessagesProvider);
}

class ChatRoomsTest : public TwoUsersTest {};

TEST_P(ChatRoomsTest, RoomsAreListedNewestFirstAndOnlyToTheirOwner) {
    // The list has finished loading and is empty, so the rooms seen later were made by this test.
    EXPECT_FALSE(norv::container().read(llmChatRoomProvider).isLoading());
    EXPECT_TRUE(norv::container().read(llmChatRoomProvider).value().isEmpty());

    const QString first = wait(rooms().createChatRoom(ann, QStringLiteral("New Chat")));
    nextMillisecond();
    const QString second = wait(rooms().createChatRoom(ann, QStringLiteral("Second")));
    // No reload is asked for here: the view model has to bring its list up to date as part of
    // creating a room.
    const QList<LlmChatModel> listed = norv::container().read(llmChatRoomProvider).value();
    EXPECT_EQ(titles(listed), (QStringList{QStringLiteral("Second"), QStringLiteral("New Chat")}));
    ASSERT_TRUE(listed.first().id.has_value());
    EXPECT_EQ(*listed.first().id, second);
    EXPECT_FALSE(listed.first().isSave);
    EXPECT_EQ(listed.first().userId, ann);

    wait(rooms().updateChatRoomTitle(first, QStringLiteral("Renamed")));
    wait(rooms().updateChatRoomSaveStatus(first, true));
    const QList<LlmChatModel> changed = norv::container().read(llmChatRoomProvider).value();
    // The renamed and saved room keeps its place, because the order follows creation and not the
    // last change.
    EXPECT_EQ(titles(changed), (QStringList{QStringLiteral("Second"), QStringLiteral("Renamed")}));
    EXPECT_TRUE(changed.last().isSave);

    wait(messages().addMessage(message(first, ann, QStringLiteral("Human"), QStringLiteral("q"))));

    // Bob sees none of it and can change none of it.
    signIn(QStringLiteral("bob@example.com"));
    // Bob passes Ann's id and the id of her room and still gets empty lists without an error, so
    // the result depends on the session and not just on the ids in the call.
    EXPECT_TRUE(wait(repository().fetchChatRooms(ann)).isEmpty());
    EXPECT_TRUE(wait(messages().loadMessages(first, ann)).isEmpty());
    // Neither call throws for Bob; they simply change nothing. That shows only once Ann is signed
    // in again and finds the title Renamed and her message q.
    wait(repository().updateChatRoomTitle(first, QStringLiteral("hijacked")));
    wait(repository().deleteChatRoom(first));
    // Unlike the update and the delete, a refused insert throws. Bob fails under his own id
    // because the room is Ann's, and under Ann's id because the session is his.
    EXPECT_THROW(
        wait(repository().saveMessage(message(first, bob, QStringLiteral("Human"), QStringLiteral("x")))),
        norv::backend::BackendError);
    EXPECT_THROW(
        wait(repository().saveMessage(message(first, ann, QStringLiteral("Human"), QStringLiteral("x")))),
        norv::backend::BackendError);
    const QString bobs = wait(repository().createChatRoom(bob, QStringLiteral("bob's")));
    EXPECT_EQ(titles(wait(repository().fetchChatRooms(bob))), QStringList{QStringLiteral("bob's")});
    // Bob may not file his messages under Ann's name either.
    EXPECT_THROW(
        wait(repository().saveMessage(message(bobs, ann, QStringLiteral("Human"), QStringLiteral("x")))),
        norv::backend::BackendError);

    signIn(kEmail);
    EXPECT_EQ(titles(wait(repository().fetchChatRooms(ann))),
              (QStringList{QStringLiteral("Second"), QStringLiteral("Renamed")}));
    EXPECT_EQ(contents(wait(messages().loadMessages(first, ann))), QStringList{QStringLiteral("q")});
}

TEST_P(ChatRoomsTest, MessagesComeBackOldestFirstWithTheirLists) {
    const QString room = wait(repository().createChatRoom(ann, QStringLiteral("New Chat")));
    // The asterisks show that the content is stored as written, Markdown included.
    LlmChatMessageModel answer = message(room, ann, QStringLiteral("AI"), QStringLiteral("**answer**"));
    QJsonObject link;
    link.insert(QStringLiteral("title"), QStringLiteral("t"));
    link.insert(QStringLiteral("url"), QStringLiteral("https://example.com"));
    answer.referencedUrls = QJsonArray{link};
    // An empty list and an unset one must stay distinct in storage: referencedNotes comes back as
    // an empty array, while searchResultUrls, never set, comes back without a value.
    answer.referencedNotes = QJsonArray{};
    wait(messages().addMessage(message(room, ann, QStringLiteral("Human"), QStringLiteral("question"))));
    wait(messages().addMessage(answer));

    const QList<LlmChatMessageModel> stored = wait(messages().loadMessages(room, ann));
    ASSERT_EQ(contents(stored), (QStringList{QStringLiteral("question"), QStringLiteral("**answer**")}));
    EXPECT_EQ(stored[0].role, QStringLiteral("Human"));
    EXPECT_FALSE(stored[0].referencedUrls.has_value());
    EXPECT_FALSE(stored[0].searchResultUrls.has_value());
    EXPECT_EQ(stored[1].referencedUrls, QJsonArray{link});
    EXPECT_EQ(stored[1].referencedNotes, QJsonArray{});
    EXPECT_FALSE(stored[1].searchResultUrls.has_value());
    EXPECT_EQ(stored[1].chatId, room);
    EXPECT_FALSE(stored[1].id.isEmpty());
    // Adding and loading messages leaves the provider's own list empty; callers work with the list
    // that loadMessages returns.
    EXPECT_TRUE(norv::container().read(llmChatMessagesProvider).value().isEmpty());
}

TEST_P(ChatRoomsTest, DeletingARoomTakesItsMessagesWithIt) {
    // This room is created past the view model and the next one through it. That "kept" still
    // appears in the provider's list shows that the list is read from storage and not pieced
    // together from the view model's own calls.
    const QString kept = wait(repository().createChatRoom(ann, QStringLiteral("kept")));
    const QString gone = wait(rooms().createChatRoom(ann, QStringLiteral("gone")));
    wait(messages().addMessage(message(kept, ann, QStringLiteral("Human"), QStringLiteral("stays"))));
    wait(messages().addMessage(message(gone, ann, QStringLiteral("Human"), QStringLiteral("goes"))));

    wait(rooms().deleteChatRoom(gone));
    EXPECT_EQ(titles(norv::container().read(llmChatRoomProvider).value()),
              QStringList{QStringLiteral("kept")});
    EXPECT_TRUE(wait(repository().fetchMessages(gone, ann)).isEmpty());
    // Reads the table without a room filter, so a message left over from the deleted room would
    // show up as a second row.
    const QJsonArray left =
        wait(backend().from(QStringLiteral("llm_chat_messages")).select(QStringLiteral("content")).execute())
            .toArray();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0][QStringLiteral("content")].toString(), QStringLiteral("stays"));
}

TEST_P(ChatRoomsTest, WritesThatNeedTheSignedInUserFailAfterTheWriteWithoutOne) {
    const QString room = wait(rooms().createChatRoom(ann, QStringLiteral("New Chat")));
    wait(auth().signOut());
    // The room was made while Ann was signed in, so the missing session is what raises the error.
    // It has its own type, apart from the BackendError of a refused insert.
    EXPECT_THROW(wait(rooms().updateChatRoomTitle(room, QStringLiteral("x"))), NotSignedInError);
}

// Runs each room test once per backend kind, so ownership, order and deletion have to behave alike
// on both.
INSTANTIATE_TEST_SUITE_P(Transports, ChatRoomsTest,
                         ::testing::Values(BackendKind::Embedded, BackendKind::Hosted),
                         norv::test::CaseName());

// Takes no backend parameter, because its test builds its own embedded services around the
// refusing transport.
class RoomDeleteTest : public AppFixture {};

// A delete that the backend refuses leaves the room and every message of it.
TEST_F(RoomDeleteTest, ARefusedDeleteLeavesTheRoomAndItsMessages) {
    // Lets the workers of the running backend finish before another backend takes its place.
    awaitBackendWorkers();
    norv::backend::BackendServices services =
        norv::backend::createBackend(QStringLiteral("embedded:") + dir.filePath(QStringLiteral("backend")),
                                     norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
    // Takes the real table transport and refuses only deletes on llm_chats, and only while refuse
    // is set. The test keeps the pointer so that it can flip the switch while the client is using
    // the same object.
    auto tables = std::make_shared<RefusingTransport>(services.tables, QStringLiteral("llm_chats"),
                                                      norv::backend::Operation::Delete);
    services.tables = tables;
    // The transport has to be swapped before this call, and the sign-in setup and the new user
    // come after it, so that they use the new client.
    norv::backend::BackendClient::initialize(services);
    wait(auth().initialize());
    const QString ann = addUser(kEmail, QStringLiteral("ann"));

    const QString room = wait(repository().createChatRoom(ann, QStringLiteral("New Chat")));
    wait(repository().saveMessage(message(room, ann, QStringLiteral("Human"), QStringLiteral("q"))));
    wait(repository().saveMessage(message(room, ann, QStringLiteral("AI"), QStringLiteral("a"))));
    tables->refuse = true;
    EXPECT_THROW(wait(repository().deleteChatRoom(room)), norv::backend::BackendError);
    tables->refuse = false;
    EXPECT_EQ(titles(wait(repository().fetchChatRooms(ann))), QStringList{QStringLiteral("New Chat")});
    // This catches a delete that removes the messages first and then fails on the room: the room
    // would still be listed, but q and a would be gone.
    EXPECT_EQ(contents(wait(repository().fetchMessages(room, ann))),
              (QStringList{QStringLiteral("q"), QStringLiteral("a")}));
}

struct MessageRowCase {
    const char* name;
    QJsonObject row;
    QString id;
};

TEST(ChatModelsTest, RowsReadAsTheTablesDescribe) {
    QJsonObject room;
    // A default QJsonValue is null. A null id reads as no id, and toJson then leaves the key out
    // instead of writing null.
    room.insert(QStringLiteral("id"), QJsonValue());
    room.insert(QStringLiteral("user_id"), QStringLiteral("u"));
    room.insert(QStringLiteral("title"), QStringLiteral("t"));
    room.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05.678"));
    const LlmChatModel chat = LlmChatModel::fromJson(room);
    EXPECT_FALSE(chat.id.has_value());
    EXPECT_FALSE(chat.isSave);
    QJsonObject written = chat.toJson();
    EXPECT_FALSE(written.contains(QStringLiteral("id")));
    // A time without a zone comes back unchanged to the millisecond, so it is not shifted on the
    // way through.
    EXPECT_EQ(written.value(QStringLiteral("created_at")).toString(),
              QStringLiteral("2026-01-02T03:04:05.678"));
    // The row had no is_save; it reads as false and is written out explicitly. A missing title, by
    // contrast, is an error.
    EXPECT_EQ(written.value(QStringLiteral("is_save")), QJsonValue(false));
    room.remove(QStringLiteral("title"));
    EXPECT_THROW(LlmChatModel::fromJson(room), LlmChatFormatError);

    // The chat id is the number 12 in each row and has to come back as the text "12", just as the
    // numeric id 42 becomes "42".
    const auto row = [](QJsonValue id) {
        QJsonObject m;
        m.insert(QStringLiteral("id"), id);
        m.insert(QStringLiteral("chat_id"), 12);
        m.insert(QStringLiteral("user_id"), QStringLiteral("u"));
        m.insert(QStringLiteral("role"), QStringLiteral("AI"));
        m.insert(QStringLiteral("content"), QStringLiteral("c"));
        m.insert(QStringLiteral("referenced_urls"), QJsonValue());
        m.insert(QStringLiteral("created_at"), QStringLiteral("2026-01-02T03:04:05Z"));
        return m;
    };
    const QList<MessageRowCase> cases = {
        {"number id", row(42), QStringLiteral("42")},
        {"text id", row(QStringLiteral("abc")), QStringLiteral("abc")},
    };
    for (const MessageRowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LlmChatMessageModel m = LlmChatMessageModel::fromJson(c.row);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.chatId, QStringLiteral("12"));
        EXPECT_FALSE(m.referencedUrls.has_value());
        const QJsonObject json = m.toJson();
        // QJsonObject returns its keys sorted, hence the alphabetical list. The id and created_at
        // are read but not written back, while unset lists keep their keys with null values.
        EXPECT_EQ(json.keys(), (QStringList{"chat_id", "content", "referenced_notes", "referenced_urls",
                                            "role", "search_result_urls", "user_id"}));
        EXPECT_TRUE(json.value(QStringLiteral("referenced_urls")).isNull());
    }
    QJsonObject noRole = row(1);
    noRole.remove(QStringLiteral("role"));
    EXPECT_THROW(LlmChatMessageModel::fromJson(noRole), LlmChatFormatError);
}

}  // namespace
}  // namespace app::test
