// The oEmbed endpoint's answers and the video URLs users type come from outside. Reading an answer throws
// nothing but YouTubeReplyError, and an id parsed from any text is 11 characters of the id alphabet that
// the text holds.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/features/command/services/youtube_replies.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    static const int kStatuses[] = {200, 200, 400, 401, 403, 404};
    const int status = kStatuses[data[0] % (sizeof(kStatuses) / sizeof(kStatuses[0]))];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        const app::YouTubeVideoInfo info = app::youtube::readOEmbedReply(status, body);
        NORV_FUZZ_CHECK(status == 200);
        (void)info;
    } catch (const app::YouTubeReplyError& error) {
        NORV_FUZZ_CHECK(!error.message().isEmpty());
    }
    static const QRegularExpression idAlphabet(QStringLiteral("^[0-9A-Za-z_-]{11}$"));
    const QString url = QString::fromUtf8(body);
    if (const std::optional<QString> id = app::youtube::parseVideoId(url)) {
        NORV_FUZZ_CHECK(idAlphabet.match(*id).hasMatch());
        NORV_FUZZ_CHECK(url.contains(*id));
    }
    return 0;
}
