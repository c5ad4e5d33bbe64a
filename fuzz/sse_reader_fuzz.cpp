// Server-sent events come from outside services, cut into reads wherever the network cuts them. The
// first byte picks where the rest is cut; reading it in those pieces must give exactly what reading it in
// one piece gives, and nothing read may hold more bytes than it was fed.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/net/sse_reader.h"

namespace {

QList<norv::SseEvent> readAll(QByteArrayView bytes, int step) {
    norv::SseReader reader;
    QList<norv::SseEvent> events;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        const qsizetype size = std::min<qsizetype>(step, bytes.size() - at);
        events += reader.feed(bytes.sliced(at, size));
        NORV_FUZZ_CHECK(reader.pendingSize() <= bytes.size());
    }
    events += reader.finish();
    NORV_FUZZ_CHECK(reader.pendingSize() == 0);
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int step = 1 + data[0] % 17;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QList<norv::SseEvent> whole = readAll(bytes, int(bytes.size()) + 1);
    NORV_FUZZ_CHECK(readAll(bytes, step) == whole);
    for (const norv::SseEvent& event : whole)
        NORV_FUZZ_CHECK(!event.event.contains(u'\n') && !event.id.contains(u'\r'));
    return 0;
}
