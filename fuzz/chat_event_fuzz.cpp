// The chat backend's event stream comes from the network in reads of any size. The first byte picks where
// the body is cut into two reads; the events must not depend on the cut, a body that is not UTF-8 must fail
// the same way for every cut, and every event's data must read as exactly one item (or none for "done").
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/common/services/chat_event_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

// The events of `body` read in two pieces cut at `cut`; none when the body is not UTF-8.
std::optional<QStringList> eventsOf(const QByteArray& body, qsizetype cut) {
    app::ChatEventReader reader;
    try {
        QStringList events = reader.feed(body.left(cut));
        events += reader.feed(body.mid(cut));
        if (!reader.stopped()) events += reader.finish();
        return events;
    } catch (const app::ChatStreamDecodeError&) {
        return std::nullopt;
    }
}

int setFields(const app::StreamedResponseData& item) {
    return int(item.content.has_value()) + int(item.urlData.has_value()) + int(item.error.has_value()) +
           int(item.progress.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = body.isEmpty() ? 0 : qsizetype(data[0]) % (body.size() + 1);

    const std::optional<QStringList> whole = eventsOf(body, body.size());
    const std::optional<QStringList> split = eventsOf(body, cut);
    // A bad line after "data: [DONE]" is never read, so both must agree on failing too.
    NORV_FUZZ_CHECK(whole.has_value() == split.has_value());
    if (!whole) return 0;
    NORV_FUZZ_CHECK(*whole == *split);
    for (const QString& event : *whole) {
        NORV_FUZZ_CHECK(!event.isEmpty());
        const std::optional<app::StreamedResponseData> item = app::readChatEvent(event);
        if (item) NORV_FUZZ_CHECK(setFields(*item) == 1);
    }
    return 0;
}
