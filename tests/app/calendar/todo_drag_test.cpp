// A to-do's drag payload: what the Tasks panel puts on a drag comes back whole on the calendar, and data that
// is not ours or is malformed is refused rather than read as a to-do.

#include "app/features/calendar/views/todo_drag.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(TodoDragTest, RoundTripsThroughMimeData) {
    const TodoDrag drag{"p-1", "t-7", QPoint(12, 30)};
    const auto data = drag.toMimeData();
    const auto back = TodoDrag::fromMimeData(data.get());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->projectId, "p-1");
    EXPECT_EQ(back->todoId, "t-7");
    EXPECT_EQ(back->grabOffset, QPoint(12, 30));
}

TEST(TodoDragTest, RefusesForeignOrMalformedData) {
    EXPECT_FALSE(TodoDrag::fromMimeData(nullptr));
    QMimeData text;
    text.setText(R"({"projectId":"p","todoId":"t"})");
    EXPECT_FALSE(TodoDrag::fromMimeData(&text));
    for (const QByteArray& payload :
         {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"projectId":"p"})"),
          QByteArray(R"({"projectId":"p","todoId":""})"), QByteArray(R"({"projectId":"p","todoId":7})")}) {
        QMimeData data;
        data.setData(TodoDrag::kMimeType, payload);
        EXPECT_FALSE(TodoDrag::fromMimeData(&data)) << payload.toStdString();
    }
}

}  // namespace
}  // namespace app
