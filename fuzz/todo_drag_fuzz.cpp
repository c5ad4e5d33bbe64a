// Reads the input as the payload of a to-do dropped on the calendar: another program may drop data of the
// same type. A payload that is read must carry a to-do id and survive being written and read again.
#include <QByteArray>
#include <QMimeData>
#include <cstddef>
#include <cstdint>

#include "app/features/calendar/views/todo_drag.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using app::TodoDrag;
    QMimeData mime;
    mime.setData(TodoDrag::kMimeType, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const std::optional<TodoDrag> drag = TodoDrag::fromMimeData(&mime);
    if (!drag) return 0;
    NORV_FUZZ_CHECK(!drag->todoId.isEmpty());
    const std::unique_ptr<QMimeData> written = drag->toMimeData();
    const std::optional<TodoDrag> again = TodoDrag::fromMimeData(written.get());
    NORV_FUZZ_CHECK(again.has_value());
    NORV_FUZZ_CHECK(again->projectId == drag->projectId && again->todoId == drag->todoId &&
                    again->grabOffset == drag->grabOffset);
    return 0;
}
