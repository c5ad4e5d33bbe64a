// The script assistant's drawer with an answer, as the X server shows it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include "app/features/command/views/chat/chat_message_list.h"
#include "tests/app/automation/assistant_drawer_fixture.h"
#include "tests/support/picture.h"

namespace app::test {
namespace {

using norv::test::areaOn;
using norv::test::countIn;
using norv::test::settledPicture;

bool isPillGreen(QColor c) {
    return c.green() > 120 && c.green() > c.red() + 40 && c.green() > c.blue() + 30;
}
bool isLightInk(QColor c) {
    return c.lightness() > 170;
}
// The grey of the icons on the dark ground.
bool isIconGrey(QColor c) {
    return c.lightness() > 100;
}
// The colours of the code's tokens: neither grey nor the drawer's dark ground.
bool isTokenColour(QColor c) {
    return c.hsvSaturation() > 80 && c.value() > 120;
}

using ScriptAssistantScreenshotTest = AssistantDrawerTest;

// A web answer holding a Python code block and its sources: the answer in light ink on the dark drawer, the
// code block with its language header, copy button and coloured tokens, the green source pill, and the
// copy and mind-map actions. The picture is kept beside the program.
TEST_F(ScriptAssistantScreenshotTest, AnAnswerShowsItsColouredCodeBlockAndItsSourcePill) {
    open();
    wait(drawer->_toggleWebSearchMode());
    drawer->field()->setPlainText(QStringLiteral("How do I print a sine table?"));
    drawer->submitField();
    ASSERT_TRUE(chatBackend.waitForChat());
    chatBackend.sendEvent({{"type", "delta"},
                           {"data",
                            "Here is a **short** table:\n\n```python\nimport math\n\nfor i in range(5):\n    "
                            "print(i, round(math.sin(i), 3))\n```\n\n- Run it in a new cell\n- Change "
                            "`range(5)` for more rows"}});
    chatBackend.sendEvent(
        {{"type", "urls"},
         {"data",
          QJsonObject{{"referenced_urls", QJsonArray{}},
                      {"search_result_urls",
                       QJsonArray{QJsonObject{{"title", "math"},
                                              {"url", "https://docs.python.org/3/library/math.html"}}}}}}});
    chatBackend.write("data: [DONE]\n\n");
    chatBackend.finish();
    ASSERT_TRUE(waitUntil([&] { return !drawer->isAnswering(); }));
    ChatMessageList* list = drawer->messageList();
    list->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return !list->rowRect(1).isEmpty(); }));
    const std::optional<QPoint> pill = find(1, ChatHit::Kind::Pill);
    const std::optional<QPoint> copyCode = find(1, ChatHit::Kind::CodeCopy);
    ASSERT_TRUE(pill && copyCode && find(1, ChatHit::Kind::Copy) && find(1, ChatHit::Kind::Mindmap));

    const auto around = [&](const QImage& image, QPoint at, int radius) {
        return areaOn(image, *drawer, list->viewport(),
                      QRect(at - QPoint(radius, radius), QSize(2 * radius, 2 * radius)));
    };
    const QImage image = settledPicture(*drawer, [&](const QImage& picture) {
        return countIn(picture, around(picture, *pill, 20), isPillGreen) > 20;
    });
    image.save(QCoreApplication::applicationDirPath() + QStringLiteral("/script_assistant_answer.png"));

    const QRect answer = areaOn(image, *drawer, list->viewport(), list->rowRect(1));
    EXPECT_GT(countIn(image, answer, isLightInk), 300) << "the answer's text";
    EXPECT_GT(countIn(image, answer, isTokenColour), 60) << "the code's coloured tokens";
    EXPECT_GT(countIn(image, around(image, *pill, 20), isPillGreen), 20) << "the source pill";
    EXPECT_GT(countIn(image, around(image, *copyCode, 10), isIconGrey), 10) << "the code block's copy button";
    // The question in its bubble above.
    EXPECT_GT(countIn(image, areaOn(image, *drawer, list->viewport(), list->rowRect(0)), isLightInk), 50);
}

}  // namespace
}  // namespace app::test
