/*
 * Checks the chat's message list by changing its ChatMessageModel and then looking at row
 * rectangles, hit areas, signals, selected text and grabbed pixels. Rows are rendered only near
 * the viewport, while an answer in progress streams into a live markdown view whose documents the
 * finished row takes over. Streaming is played in a fixed order: append a question with an empty
 * answer, mark the response incomplete, replace the last entry with growing text and, where the
 * end matters, mark it complete. Events have to be flushed before geometry is read, and the live
 * view goes a little after completion, so tests wait for that.
 */
#include "app/features/command/views/chat/chat_message_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "app/common/theme.h"
#include "app/common/widgets/source_button.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_stream_view.h"
#include "platform/markdown/markdown_view.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::flushEvents;
using norv::test::waitUntil;

// Question i lands at index 2i and its answer at 2i + 1, so conversation(2) has its second answer
// in row 3. Each answer holds a heading, a link and a code block to give the hit tests something
// to find, and its number in the link and code tells the rows apart; arg() fills every %1 in the
// text.
QList<ChatEntry> conversation(int exchanges) {
    QList<ChatEntry> entries;
    for (int i = 0; i < exchanges; ++i) {
        entries.append(ChatEntry::human(QStringLiteral("question %1").arg(i)));
        entries.append(ChatEntry::ai(
            QStringLiteral("## Answer %1\n\nSome text with a [link](https://example.com/%1).\n\n"
                           "```cpp\nint x = %1;\n```\n")
                .arg(i)));
    }
    return entries;
}

class ChatMessageListTest : public ::testing::Test {
protected:
    // The fixed size keeps the number of rows in view the same from run to run. A failed assertion
    // here keeps the test body from running against a window that was not exposed.
    void SetUp() override {
        list.resize(900, 700);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // Scans the row's area for a point that lands on `kind`.
    std::optional<QPoint> find(int row, ChatHit::Kind kind) {
        // A row that is not laid out has an empty rectangle, so both loops end at once and nothing
        // is found. The steps of 2 and 4 pixels mean that a smaller target could be missed. The
        // result is the topmost match in viewport coordinates, ready to be clicked, but it is not
        // clipped to the visible part.
        const QRect rect = list.rowRect(row);
        for (int y = rect.top(); y <= rect.bottom(); y += 2)
            for (int x = rect.left(); x <= rect.right(); x += 4)
                if (list.hitAt(QPoint(x, y)).kind == kind) return QPoint(x, y);
        return std::nullopt;
    }

    // Must stay ahead of the list, which holds its address: the list is then destroyed first.
    ChatMessageModel model;
    ChatMessageList list{&model};
};

TEST_F(ChatMessageListTest, AThousandMessagesOpenAtTheNewestRenderingOnlyThoseNearTheViewport) {
    model.setEntries(conversation(500));
    ASSERT_TRUE(flushEvents());
    // 500 exchanges make rows 0 to 999. The 1 added below turns the last pixel inside the row into
    // its lower edge, which stands the bottom padding above the viewport's end.
    const QRect newest = list.rowRect(999);
    ASSERT_FALSE(newest.isEmpty());
    EXPECT_EQ(newest.bottom() + 1, list.viewport()->height() - ChatMessageList::kBottomPadding);
    EXPECT_LT(list.renderedRowCount(), 40);
    EXPECT_TRUE(list.rowRect(0).isEmpty());

    // Scrolling to the very top reaches the oldest message without rendering the whole room.
    QScrollBar* bar = list.verticalScrollBar();
    // One jump to 0 need not be enough, so it is repeated until the bar stands at 0 and the oldest
    // row has a rectangle. The cap of 200 steps makes a list that does not settle fail the next
    // check instead of hanging the test.
    for (int step = 0; step < 200 && !(bar->value() == 0 && !list.rowRect(0).isEmpty()); ++step)
        bar->setValue(0);
    ASSERT_FALSE(list.rowRect(0).isEmpty());
    EXPECT_EQ(list.rowRect(0).top(), ChatMessageList::kTopPadding);
    EXPECT_LT(list.renderedRowCount(), 100);
}

TEST_F(ChatMessageListTest, TheAnswerInProgressStreamsIntoItsOwnViewThenIsPainted) {
    model.setEntries(conversation(3));
    model.append({ChatEntry::human(QStringLiteral("next?")), ChatEntry::ai()});
    model.setResponseComplete(false);
    // While the answer has no text the loading button stands in for it; the first piece swaps the
    // button for the live view.
    ASSERT_TRUE(list.loadingButton());
    EXPECT_TRUE(list.loadingButton()->isLoading());
    EXPECT_FALSE(list.liveView());
    const int rendered = list.renderedRowCount();

    QString answer;
    // The pieces break inside a word and between the bold markers, and the last one leaves a table
    // without its second line, as a stream can. Each replaceLast() gets the whole text so far, not
    // just the new piece.
    for (const QString& piece :
         {QStringLiteral("Hel"), QStringLiteral("lo **wor"), QStringLiteral("ld**\n\n| a |\n")}) {
        answer += piece;
        model.replaceLast(ChatEntry::ai(answer));
    }
    ASSERT_TRUE(list.liveView());
    EXPECT_FALSE(list.loadingButton());
    EXPECT_EQ(list.liveView()->markdown(), answer);
    // No painted row was rendered for the pieces.
    EXPECT_EQ(list.renderedRowCount(), rendered);
    EXPECT_TRUE(list.liveView()->isVisible());

    // A text that no longer extends the last one (reasoning split off) is shown whole.
    model.replaceLast(ChatEntry::ai(QStringLiteral("other")));
    EXPECT_EQ(list.liveView()->markdown(), QStringLiteral("other"));

    model.setResponseComplete(true);
    ASSERT_TRUE(waitUntil([&] { return !list.liveView(); }));
    // The finished answer becomes one painted row, so the count taken before the first piece grows
    // by exactly one.
    EXPECT_EQ(list.renderedRowCount(), rendered + 1);
    EXPECT_TRUE(find(int(model.entries().size()) - 1, ChatHit::Kind::Copy).has_value());
}

// Differs from the default look in the logo, the table rewriting, the answer colours and the
// paragraph size, so the takeover is also checked where the live view has to be drawn with other
// settings.
ChatRowLook darkPanelLook() {
    ChatRowLook look;
    look.logo = false;
    look.rewriteTables = false;
    look.darkAnswers = true;
    look.paragraphPixels = 14;
    return look;
}

// A finished answer takes over what its live view rendered, and shows what a fresh render of its row shows:
// the same document, the same height, the same code to copy; also where the row's rewrites change the text.
TEST_F(ChatMessageListTest, AFinishedAnswerShowsItsLiveRenderingAsAFreshRenderWould) {
    const QString code = QStringLiteral("for i in range(3):\n    print(i)");
    const QString body = QStringLiteral(
                             "# Steps\n\nSome **bold** text and [a link](https://example.com).\n\n"
                             "```python\n") +
                         code + QStringLiteral("\n```\n\n- one\n  - deeper\n\nThe end.");
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| x<br>y | z |\n\nAfter the table.");
    struct Case {
        const char* name;
        ChatRowLook look;
        QString text;
    };
    const Case cases[] = {
        {"chat screen", ChatRowLook{}, body},
        {"dark panel", darkPanelLook(), body},
        {"table rewritten at the end", ChatRowLook{}, table},
        {"dark panel keeps the table", darkPanelLook(), table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.setLook(c.look);
        model.setEntries(conversation(2));
        model.append({ChatEntry::human(QStringLiteral("next?")), ChatEntry::ai()});
        model.setResponseComplete(false);
        // The bound is one step past the text's length so that the last round covers its end. For
        // 20 characters the rounds are 7, 14 and 21, and left(21) gives the whole text.
        for (qsizetype at = 7; at < c.text.size() + 7; at += 7)
            model.replaceLast(ChatEntry::ai(c.text.left(at)));
        ASSERT_TRUE(list.liveView());
        // With a single view there is a single document, so the row's body can be compared with it
        // directly.
        ASSERT_EQ(list.liveView()->views().size(), 1u);
        // Kept only to compare addresses after completion; an equal address shows that the
        // document was handed over and not built again.
        const QTextDocument* live = list.liveView()->views().front()->document();
        model.setResponseComplete(true);
        const int last = int(model.entries().size()) - 1;
        ASSERT_TRUE(list.rowBody(last));
        // The live view's document itself, not one rendered again.
        EXPECT_EQ(list.rowBody(last), live);

        // The reference for the rest of the case: the same entry and look, rendered outside the
        // list without any streaming. It is laid out at the row's own width, as the height depends
        // on where lines wrap.
        ChatMessageRow fresh(model.entries().back(), nullptr, &list.look());
        const QRect rect = list.rowRect(last);
        ASSERT_FALSE(rect.isEmpty());
        const int height = fresh.layout(rect.width(), list.window()->width(), true);
        ASSERT_TRUE(fresh.body());
        EXPECT_EQ(norv::markdown::documentDump(*list.rowBody(last)),
                  norv::markdown::documentDump(*fresh.body()));
        EXPECT_EQ(rect.height(), height);
        EXPECT_EQ(list.rowBody(last)->toPlainText(), fresh.body()->toPlainText());
        // The table rewriting shows up as // in the plain text. The other text cannot add one by
        // accident, because toPlainText() gives a link's label and not its address.
        EXPECT_EQ(list.rowBody(last)->toPlainText().contains(QStringLiteral("//")),
                  c.look.rewriteTables && c.text == table);

        QSignalSpy copies(&list, &ChatMessageList::codeCopyRequested);
        if (c.text == body) {
            const std::optional<QPoint> at = find(last, ChatHit::Kind::CodeCopy);
            ASSERT_TRUE(at);
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
            ASSERT_EQ(copies.size(), 1);
            // The copied code has neither the fences nor the line break before the closing one.
            EXPECT_EQ(copies.at(0).at(0).toString(), code);
        }
        ASSERT_TRUE(waitUntil([&] { return !list.liveView(); }));
        // Laid out again at another width, it reflows as the fresh row does.
        list.resize(list.width() - 200, list.height());
        ASSERT_TRUE(flushEvents());
        EXPECT_EQ(list.rowRect(last).height(),
                  fresh.layout(list.rowRect(last).width(), list.window()->width(), true));
        // The list is shared by the cases, so the next one needs the original width back.
        list.resize(list.width() + 200, list.height());
        ASSERT_TRUE(flushEvents());
    }
}

// An answer long enough to stream into several views: the finished row takes all their documents over and
// shows what a fresh render of it shows, its code and links answering where they stand.
TEST_F(ChatMessageListTest, ALongAnswerStreamedIntoSeveralViewsShowsAsAFreshRenderOfItsRow) {
    QString text;
    // Goes on until the text is 2000 characters past two segments, which is what makes the stream
    // view split it. The part number in each link and variable keeps those apart from the last
    // link and last code block that are searched for below.
    for (int n = 1; text.size() < 2 * norv::markdown::MarkdownStreamView::kSegmentLength + 2000; ++n)
        text += QStringLiteral(
                    "## Part %1\n\nWords with a [link](https://example.com/%1) and **bold** ones.\n\n"
                    "```cpp\nint value%1 = %1;\n```\n\n")
                    .arg(n);
    const QString code = QStringLiteral("int last = 0;");
    text += QStringLiteral("The end and [the last link](https://example.com/last).\n\n```cpp\n") + code +
            QStringLiteral("\n```\n");
    model.setEntries(conversation(1));
    model.append({ChatEntry::human(QStringLiteral("next?")), ChatEntry::ai()});
    model.setResponseComplete(false);
    // Events are flushed after every 500 characters so that the views are built up during the
    // stream, not all at its end. As above, the bound lets the last round take in the whole text.
    for (qsizetype at = 500; at < text.size() + 500; at += 500) {
        model.replaceLast(ChatEntry::ai(text.left(at)));
        ASSERT_TRUE(flushEvents());
    }
    ASSERT_TRUE(list.liveView());
    // The number of views is settled only once no piece is waiting, so it is read after this.
    ASSERT_TRUE(waitUntil([&] { return !list.liveView()->hasPendingPieces(); }));
    ASSERT_TRUE(flushEvents());
    const size_t views = list.liveView()->views().size();
    ASSERT_GE(views, 2u);
    EXPECT_EQ(list.liveView()->markdown(), text);
    const QTextDocument* live = list.liveView()->views().front()->document();

    model.setResponseComplete(true);
    const int last = int(model.entries().size()) - 1;
    EXPECT_EQ(list.rowBody(last), live);
    ChatMessageRow fresh(model.entries().back(), nullptr, &list.look());
    const QRect rect = list.rowRect(last);
    ASSERT_FALSE(rect.isEmpty());
    // Allows one pixel of difference for each view, since the row is stacked from documents that
    // the fresh render has as one. With three views, a row up to 3 pixels off still passes.
    EXPECT_NEAR(rect.height(), fresh.layout(rect.width(), list.window()->width(), true), double(views));

    // The end of the answer, in its last view's document, is what shows at the bottom of the list.
    const auto fromBottom = [&](ChatHit::Kind kind) -> std::optional<ChatHit> {
        for (int y = std::min(rect.bottom(), list.viewport()->height() - 1); y >= std::max(rect.top(), 0);
             y -= 2)
            for (int x = rect.left(); x <= rect.right(); x += 4)
                if (const ChatHit hit = list.hitAt(QPoint(x, y)); hit.kind == kind) return hit;
        return std::nullopt;
    };
    const std::optional<ChatHit> copy = fromBottom(ChatHit::Kind::CodeCopy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text, code);
    const std::optional<ChatHit> link = fromBottom(ChatHit::Kind::Link);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text, QStringLiteral("https://example.com/last"));
}

TEST_F(ChatMessageListTest, ActionsShowOnlyWhileNoAnswerIsProduced) {
    model.setEntries(conversation(1));
    ASSERT_TRUE(find(1, ChatHit::Kind::Copy));
    model.setResponseComplete(false);
    // find() scans the whole row, so an empty result means that the action is gone and not merely
    // moved.
    EXPECT_FALSE(find(1, ChatHit::Kind::Copy));
    EXPECT_FALSE(find(1, ChatHit::Kind::Mindmap));
}

TEST_F(ChatMessageListTest, TheMindMapActionCannotBePressedWhileAMindMapIsMade) {
    model.setEntries(conversation(2));
    QSignalSpy requests(&list, &ChatMessageList::mindmapRequested);
    // Looked up before the list turns busy and used for both clicks, so the busy state is all that
    // differs between them. Row 3 is the second answer.
    const std::optional<QPoint> at = find(3, ChatHit::Kind::Mindmap);
    ASSERT_TRUE(at);
    list.setMindmapBusy(true);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    EXPECT_EQ(requests.size(), 0);
    // Every answer's action shows the progress circle: the icon's place is drawn differently.
    const QImage busy = list.viewport()->grab().toImage();
    list.setMindmapBusy(false);
    const QImage idle = list.viewport()->grab().toImage();
    EXPECT_NE(busy, idle);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).at(0).toInt(), 3);
}

TEST_F(ChatMessageListTest, AWithdrawnEndOfTheAnswerInProgressLeavesItsViewWithoutRenderingARow) {
    model.setEntries(conversation(2));
    model.append({ChatEntry::human(QStringLiteral("next?")), ChatEntry::ai()});
    model.setResponseComplete(false);
    // The text ends inside an open code block, as when a stream has sent only the start of one.
    model.replaceLast(ChatEntry::ai(QStringLiteral("# Plan\n\nFirst words.\n\n```json\n{\"action\": 1")));
    ASSERT_TRUE(list.liveView());
    // Brings the waiting text into the view's document now. Without it the block might not have
    // been drawn yet, and taking it back would prove nothing.
    list.liveView()->flush();
    const int rendered = list.renderedRowCount();

    // The block closed and left the answer; the answer goes on after it.
    model.replaceLast(ChatEntry::ai(QStringLiteral("# Plan\n\nFirst words.")));
    // Trimmed because blank lines that stood before the withdrawn block may be left at the end;
    // only the words matter here.
    EXPECT_EQ(list.liveView()->markdown().trimmed(), QStringLiteral("# Plan\n\nFirst words."));
    model.replaceLast(ChatEntry::ai(QStringLiteral("# Plan\n\nFirst words.\n\nMore words.")));
    list.liveView()->flush();
    ASSERT_EQ(list.liveView()->views().size(), 1u);
    const QString shown = list.liveView()->views().front()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("More words."))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("action"))) << shown.toStdString();
    EXPECT_EQ(list.renderedRowCount(), rendered) << "no painted row was rendered for it";
}

TEST_F(ChatMessageListTest, ChipsCodeCopyAndLinksReportTheirRow) {
    QList<ChatEntry> entries = conversation(1);
    // Row 1 gets one web source and one note, so it has a chip of either kind beside the link, the
    // code block and the actions that conversation() already brings.
    entries[1].urlData = ChatResponse{{UrlInfo{"T", "https://a.example", ""}}, {}};
    NoteReference note;
    note.id = QStringLiteral("n1");
    entries[1].noteData = ChatResponseWithNotes{entries[1].text, {note}};
    model.setEntries(entries);

    QSignalSpy sources(&list, &ChatMessageList::sourceChipClicked);
    QSignalSpy notes(&list, &ChatMessageList::noteChipClicked);
    QSignalSpy copies(&list, &ChatMessageList::codeCopyRequested);
    QSignalSpy links(&list, &ChatMessageList::linkActivated);
    QSignalSpy answers(&list, &ChatMessageList::copyRequested);
    // All five targets are clicked in one row while all five signals are watched. The counts of
    // one therefore also show that no click sets off a second signal, for example that copying the
    // code does not copy the answer as well.
    for (const ChatHit::Kind kind : {ChatHit::Kind::SourceChip, ChatHit::Kind::NoteChip,
                                     ChatHit::Kind::CodeCopy, ChatHit::Kind::Link, ChatHit::Kind::Copy}) {
        const std::optional<QPoint> at = find(1, kind);
        ASSERT_TRUE(at) << int(kind);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    }
    EXPECT_EQ(sources.size(), 1);
    EXPECT_EQ(sources.at(0).at(0).toInt(), 1);
    EXPECT_EQ(notes.size(), 1);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.at(0).at(0).toString(), QStringLiteral("int x = 0;"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("https://example.com/0"));
    EXPECT_EQ(answers.size(), 1);
}

TEST_F(ChatMessageListTest, ThePaintedActionsSayWhatTheyDo) {
    model.setEntries(conversation(1));
    ASSERT_TRUE(flushEvents());
    // Copy and code copy share a tip, so the mind map stands between them: each case expects
    // another text than the one before it, and a tip left over from the previous case cannot pass.
    const std::pair<ChatHit::Kind, QString> cases[] = {
        {ChatHit::Kind::Copy, QStringLiteral("복사하기")},
        {ChatHit::Kind::Mindmap, QStringLiteral("마인드맵으로 보기")},
        {ChatHit::Kind::CodeCopy, QStringLiteral("복사하기")},
    };
    for (const auto& [kind, tip] : cases) {
        SCOPED_TRACE(tip.toStdString());
        const std::optional<QPoint> at = find(1, kind);
        ASSERT_TRUE(at);
        // The help event is sent by hand, which spares the hover delay. It takes the point twice,
        // in the viewport's coordinates and in the screen's.
        QHelpEvent help(QEvent::ToolTip, *at, list.viewport()->mapToGlobal(*at));
        QApplication::sendEvent(list.viewport(), &help);
        EXPECT_EQ(QToolTip::text(), tip);
    }
}

TEST_F(ChatMessageListTest, AQuestionsBubbleTakesTheLooksFillAndTextSize) {
    struct Case {
        const char* name;
        std::optional<QColor> fill;
        int pixels;
        QColor seen;
    };
    // A look without a fill falls back to white, so the first case expects white although it names
    // no colour.
    const Case cases[] = {{"the chat screen's white bubble", std::nullopt, 16, theme::color::white},
                          {"the note panel's grey bubble", theme::color::grey200, 14, theme::color::grey200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRowLook look;
        look.questionFill = c.fill;
        look.questionPixels = c.pixels;
        list.setLook(look);
        model.setEntries({ChatEntry::human(QStringLiteral("a question"))});
        ASSERT_TRUE(flushEvents());
        ASSERT_TRUE(list.rowBody(0));
        EXPECT_EQ(list.rowBody(0)->defaultFont().pixelSize(), c.pixels);
        const QImage image = list.viewport()->grab().toImage();
        // Inside the bubble, left of its text.
        const QPoint inside = list.rowTextRect(0).topLeft() + QPoint(-8, 2);
        EXPECT_EQ(image.pixelColor(inside).rgb(), c.seen.rgb());
    }
}

// A mouse event of the list's viewport, with the left button held from the press to the release.
void sendMouse(ChatMessageList& list, QEvent::Type type, const QPoint& at) {
    // Qt tells apart the button that caused an event and the buttons down after it. A press has
    // left for both, a move has no cause but left held, and a release has left as its cause with
    // nothing held.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), list.viewport()->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &event);
}

// Stops half way so that the list sees a drag under way before it reaches the target, then moves
// to the exact end point before the release.
void drag(ChatMessageList& list, const QPoint& from, const QPoint& to) {
    sendMouse(list, QEvent::MouseButtonPress, from);
    sendMouse(list, QEvent::MouseMove, (from + to) / 2);
    sendMouse(list, QEvent::MouseMove, to);
    sendMouse(list, QEvent::MouseButtonRelease, to);
}

TEST_F(ChatMessageListTest, ASelectionMadeWhileAnAnswerStreamsOutlivesTheAnswersEnd) {
    model.setEntries({ChatEntry::human(QStringLiteral("first question")),
                      ChatEntry::ai(QStringLiteral("The answer text"))});
    // Starts another exchange and leaves it streaming, so that the drag can be made while the live
    // view is there. The caller ends it with setResponseComplete(true).
    const auto stream = [&](const QString& text) {
        model.append({ChatEntry::human(QStringLiteral("next?")), ChatEntry::ai()});
        model.setResponseComplete(false);
        model.replaceLast(ChatEntry::ai(text));
        ASSERT_TRUE(flushEvents());
        ASSERT_TRUE(list.liveView());
    };

    // Within the rows above the answer.
    stream(QStringLiteral("Hello"));
    // Starts 1 pixel into the first letter and ends 4 pixels below the answer's text, which takes
    // in both messages whole.
    drag(list, list.rowTextRect(0).topLeft() + QPoint(1, 4), list.rowTextRect(1).bottomLeft() + QPoint(0, 4));
    const QString selected = list.selectedText();
    ASSERT_EQ(selected, QStringLiteral("first question\n\nThe answer text"));
    model.setResponseComplete(true);
    ASSERT_TRUE(waitUntil([&] { return !list.liveView(); }));
    EXPECT_EQ(list.selectedText(), selected);

    // From above into the answer as it streams: it reaches to the end of the finished answer.
    stream(QStringLiteral("Streamed words"));
    const int last = int(model.entries().size()) - 1;
    // Ends on the row of the streaming answer. The events go straight to the list's viewport, so
    // the list handles the drag even where the live view covers it.
    drag(list, list.rowTextRect(0).topLeft() + QPoint(1, 4), list.rowRect(last).center());
    ASSERT_TRUE(list.hasSelection());
    // The answer grows after the drag was made. The expected end, "and more", was not there to be
    // dragged over, so the selection has to stretch with the text.
    model.replaceLast(ChatEntry::ai(QStringLiteral("Streamed words and more")));
    model.setResponseComplete(true);
    ASSERT_TRUE(waitUntil([&] { return !list.liveView(); }));
    EXPECT_TRUE(list.selectedText().startsWith(QStringLiteral("first question\n\n")));
    EXPECT_TRUE(list.selectedText().endsWith(QStringLiteral("next?\n\nStreamed words and more")));
}

TEST_F(ChatMessageListTest, AnAnswersPictureIsFetchedOnlyOnceItsPlaceholderIsClicked) {
    norv::test::FakeHttpServer server;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // 40 by 30 pixels is the mark by which the fetched picture is told from the placeholder held
    // under the same name.
    QImage red(QSize(40, 30), QImage::Format_ARGB32);
    red.fill(Qt::red);
    red.save(&buffer, "PNG");
    norv::test::FakeHttpServer::Response answer;
    answer.headers = {{"content-type", "image/png"}};
    answer.body = png;
    server.route("GET", QStringLiteral("/p.png"), answer);
    const QString url = server.url(QStringLiteral("/p.png")).toString();
    model.setEntries({ChatEntry::human(QStringLiteral("q")),
                      ChatEntry::ai(QStringLiteral("Look:\n\n![pic](") + url + QStringLiteral(")"))});
    ASSERT_TRUE(flushEvents());
    // The placeholder stands where the picture goes, and nothing was asked of its host.
    const std::optional<QPoint> picture = find(1, ChatHit::Kind::Picture);
    ASSERT_TRUE(picture);
    EXPECT_EQ(list.hitAt(*picture).text, url);
    // The document keeps the picture under its address, percent-encoded behind a scheme of its
    // own: "/p.png" becomes "%2Fp.png" in it. The name must match exactly, or resource() finds no
    // image.
    const QUrl name(QStringLiteral("norv-image:") + QString::fromLatin1(QUrl::toPercentEncoding(url)));
    const QImage held = list.rowBody(1)->resource(QTextDocument::ImageResource, name).value<QImage>();
    EXPECT_NE(held.size(), QSize(40, 30));
    EXPECT_TRUE(server.requests().isEmpty());

    // A press and release at one point, without a move between them, count as a click and not as
    // the start of a selection.
    sendMouse(list, QEvent::MouseButtonPress, *picture);
    sendMouse(list, QEvent::MouseButtonRelease, *picture);
    ASSERT_TRUE(waitUntil([&] {
        // Fetched again at each try and checked for null, because the row's document may be
        // replaced or absent while the picture comes in.
        const QTextDocument* body = list.rowBody(1);
        return body &&
               body->resource(QTextDocument::ImageResource, name).value<QImage>().size() == QSize(40, 30);
    }));
    EXPECT_EQ(server.requests().size(), 1);
}

struct SelectionCase {
    const char* name;
    // The note panel's look: no logo, a row of source pills.
    bool panelLook;
};

// Runs the selection tests once for each look, on the same two messages, as the logo and the pills
// change where the text stands in a row.
class ChatMessageListSelectionTest : public ChatMessageListTest,
                                     public ::testing::WithParamInterface<SelectionCase> {
protected:
    void SetUp() override {
        // The base set-up comes first: it sizes and exposes the list, which the row rectangles
        // checked below depend on.
        ChatMessageListTest::SetUp();
        if (GetParam().panelLook) {
            ChatRowLook look;
            look.logo = false;
            // Gives one pill whatever the entry is. The rows then hold more than their message,
            // and the selected text must still be the message alone.
            look.pills = [](const ChatEntry&) {
                return QList<SourcePill>{{0, QStringLiteral("노트"), Qt::blue, {}}};
            };
            list.setLook(look);
        }
        model.setEntries({ChatEntry::human(QStringLiteral("first question")),
                          ChatEntry::ai(QStringLiteral("The **answer** text\n\nsecond paragraph"))});
        ASSERT_TRUE(flushEvents());
        // The drags are worked out from these rectangles; with an empty one they would start and
        // end at meaningless points.
        ASSERT_FALSE(list.rowTextRect(0).isEmpty());
        ASSERT_FALSE(list.rowTextRect(1).isEmpty());
    }
};

TEST_P(ChatMessageListSelectionTest, ADragAcrossTwoMessagesSelectsTheirTextAndCtrlCCopiesIt) {
    // The documents and the render count are noted before the drag, to be compared once the
    // selection has been made, painted and copied.
    const QTextDocument* question = list.rowBody(0);
    const QTextDocument* answer = list.rowBody(1);
    const int rendered = list.renderedRowCount();
    // Emptied so that text copied earlier cannot pass for the result of Ctrl+C.
    QApplication::clipboard()->clear();

    // From the question's first letter to below the answer's text.
    drag(list, list.rowTextRect(0).topLeft() + QPoint(1, 4), list.rowTextRect(1).bottomLeft() + QPoint(0, 4));
    ASSERT_TRUE(list.hasSelection());
    // A blank line parts two messages, a single line break two paragraphs of one message, and the
    // bold markers are gone: the selection gives the text as shown, not its markdown.
    EXPECT_EQ(list.selectedText(), QStringLiteral("first question\n\nThe answer text\nsecond paragraph"));
    // Paints at once, so the selection has really been drawn before the checks that no row was
    // rendered again.
    list.viewport()->repaint();
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("first question\n\nThe answer text\nsecond paragraph"));
    // Painted over the rows as they were: nothing was rendered again.
    EXPECT_EQ(list.rowBody(0), question);
    EXPECT_EQ(list.rowBody(1), answer);
    EXPECT_EQ(list.renderedRowCount(), rendered);

    // Backwards from the end of the answer's first line into the question: the same text either way round.
    const QRect answerText = list.rowTextRect(1);
    // 4 pixels below the top is still in the answer's first line, so the second paragraph stays
    // out of the selection.
    drag(list, answerText.topRight() + QPoint(-1, 4), list.rowTextRect(0).topLeft() + QPoint(1, 4));
    EXPECT_EQ(list.selectedText(), QStringLiteral("first question\n\nThe answer text"));

    // A click without a drag drops the selection and presses what is under it.
    sendMouse(list, QEvent::MouseButtonPress, answerText.center());
    sendMouse(list, QEvent::MouseButtonRelease, answerText.center());
    EXPECT_FALSE(list.hasSelection());
}

TEST_P(ChatMessageListSelectionTest, ADoubleClickSelectsAWordAndCtrlASelectsEverything) {
    const QRect text = list.rowTextRect(0);
    // 8 pixels in and 6 down lies within the first word.
    const QPoint word = text.topLeft() + QPoint(8, 6);
    // sendEvent() delivers events as they are and does not make a double click out of two presses,
    // so the sequence is spelled out with its own double-click event.
    sendMouse(list, QEvent::MouseButtonPress, word);
    sendMouse(list, QEvent::MouseButtonRelease, word);
    sendMouse(list, QEvent::MouseButtonPress, word);
    sendMouse(list, QEvent::MouseButtonDblClick, word);
    sendMouse(list, QEvent::MouseButtonRelease, word);
    EXPECT_EQ(list.selectedText(), QStringLiteral("first"));

    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list.selectedText(), QStringLiteral("first question\n\nThe answer text\nsecond paragraph"));
}

// Two tests with two looks make four runs. The TEST_F tests belong to the base fixture and are not
// repeated here.
INSTANTIATE_TEST_SUITE_P(Looks, ChatMessageListSelectionTest,
                         ::testing::Values(SelectionCase{"ChatScreen", false},
                                           SelectionCase{"NotePanel", true}),
                         norv::test::CaseName());

}  // namespace
}  // namespace app::test
