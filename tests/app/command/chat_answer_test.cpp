/*
 * Checks how an answer in progress is written into the chat's display history. A ChatAnswer works
 * on a bare ChatMessageModel: begin() adds the question and the entry that later replaceLast() and
 * fail() calls write to, and finish() or fail() closes the exchange. Between those calls the tests
 * change the history as a screen would, then compare its entries, the answer's own last entry and
 * what the two hooks recorded.
 */
#include "app/features/command/views/chat/chat_answer.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/features/command/views/chat/chat_message_model.h"
#include "tests/support/qt_printers.h"

namespace app::test {
namespace {

// The answer in progress over a bare display history: the hooks count what the view would be told.
class ChatAnswerTest : public ::testing::Test {
protected:
    QStringList texts() const {
        QStringList shown;
        for (const ChatEntry& entry : history.entries()) shown.append(entry.text);
        return shown;
    }

    // Declared first because history and answer are handed its address: members are destroyed in
    // reverse order, so it outlives both.
    QObject owner;
    ChatMessageModel history{&owner};
    int finished = 0;
    QStringList bar;
    ChatAnswer answer{
        &history, {[this] { ++finished; }, [this](const QString& text) { bar.append(text); }}, &owner};
};

TEST_F(ChatAnswerTest, WritesTheAnswerPastTheDisplayLinesThatCameAfterIt) {
    answer.begin(QStringLiteral("q"));
    EXPECT_FALSE(history.isResponseComplete());
    history.append(
        {ChatEntry::system(QStringLiteral("line 1")), ChatEntry::system(QStringLiteral("line 2"))});
    QSignalSpy changed(&history, &ChatMessageModel::dataChanged);
    answer.replaceLast(ChatEntry::ai(QStringLiteral("a")));
    EXPECT_EQ(texts(), (QStringList{"q", "a", "line 1", "line 2"}));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    // The display lines do not count as an exchange: this is still the room's first.
    EXPECT_TRUE(answer.isFirstExchange());
    answer.finish();
    EXPECT_TRUE(history.isResponseComplete());
    EXPECT_EQ(finished, 1);
}

TEST_F(ChatAnswerTest, AnAnswerOfAConversationNoLongerShownIsKeptButNotShown) {
    answer.begin(QStringLiteral("q"));
    const quint64 shown = answer.newConversation();
    history.setEntries(
        {ChatEntry::human(QStringLiteral("other q")), ChatEntry::ai(QStringLiteral("other a"))});
    answer.replaceLast(ChatEntry::ai(QStringLiteral("late")));
    EXPECT_EQ(texts(), (QStringList{"other q", "other a"}));
    EXPECT_EQ(answer.last().text, "late");
    EXPECT_TRUE(answer.isShown(shown));
    // The other room's exchange is not this answer's: it names no room.
    EXPECT_FALSE(answer.isFirstExchange());
}

TEST_F(ChatAnswerTest, AFailureKeepsWhatTheAnswerDrewOnAndGoesToTheBarOnlyWhenAsked) {
    struct Case {
        bool withBar;
        QStringList bar;
    };
    for (const Case& c : {Case{true, {"Error: down"}}, Case{false, {}}}) {
        // Both cases share one fixture, so the recorders and the history start empty again for
        // each.
        bar.clear();
        finished = 0;
        history.clear();
        answer.begin(QStringLiteral("q"));
        ChatEntry partial = ChatEntry::ai(QStringLiteral("half"));
        // The failure passes only a text, so the one chunk found afterwards can only have come
        // from this half-written entry.
        partial.pdfData = {QJsonObject{{QStringLiteral("content"), QStringLiteral("chunk")}}};
        answer.replaceLast(partial);
        answer.fail(QStringLiteral("Error: down"), c.withBar);
        const ChatEntry& shown = history.entries().last();
        EXPECT_TRUE(shown.failed);
        EXPECT_EQ(shown.text, "Error: down");
        EXPECT_EQ(shown.pdfData.size(), 1);
        EXPECT_TRUE(answer.last().failed);
        EXPECT_TRUE(history.isResponseComplete());
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(bar, c.bar);
    }
}

}  // namespace
}  // namespace app::test
