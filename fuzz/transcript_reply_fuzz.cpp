// The transcript service's answers come from outside. Whatever their bytes and status, reading one throws
// nothing but YouTubeReplyError, and every chunk time of a transcript read prints as "mm:ss".
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "app/features/command/services/youtube_replies.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    // The first byte picks the status the body came with.
    static const int kStatuses[] = {200, 200, 200, 404, 422, 500, 502};
    const int status = kStatuses[data[0] % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        const app::YouTubeTranscriptResponse reply =
            app::youtube::readChunkedTranscriptReply(status, body, "Reason");
        NORV_FUZZ_CHECK(status == 200);
        for (const app::YouTubeTranscriptChunk& chunk : reply.chunks) {
            for (const double time : {chunk.startTime, chunk.endTime}) {
                const QString text = app::youtube::formatDuration(time);
                const qsizetype colon = text.indexOf(u':');
                NORV_FUZZ_CHECK(colon >= 2 && text.size() - colon - 1 == 2);
            }
        }
    } catch (const app::YouTubeReplyError& error) {
        NORV_FUZZ_CHECK(!error.message().isEmpty());
        if (status != 200)
            NORV_FUZZ_CHECK(error.message().startsWith(QStringLiteral("서버 오류 (")) ||
                            error.message().startsWith(QStringLiteral("FormatException")));
    }
    const QString text = QString::fromUtf8(body);
    if (app::youtube::isValidYouTubeUrl(text)) NORV_FUZZ_CHECK(text.size() >= 19);
    return 0;
}
