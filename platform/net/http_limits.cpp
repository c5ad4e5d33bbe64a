#include "platform/net/http_limits.h"

#include <QChar>
#include <algorithm>

namespace norv {

namespace {

std::optional<HttpLimits>& ceiling() {
    static std::optional<HttpLimits> limits;
    return limits;
}

// The smaller of two limits, 0 standing for none.
template <typename T>
T lower(T asked, T most) {
    if (most <= T{}) return asked;
    if (asked <= T{}) return most;
    return std::min(asked, most);
}

}  // namespace

HttpLimits HttpLimits::capped() const {
    const std::optional<HttpLimits>& most = ceiling();
    if (!most) return *this;
    return {lower(bodyLimit, most->bodyLimit),     lower(errorBodyLimit, most->errorBodyLimit),
            lower(headTimeout, most->headTimeout), lower(idleTimeout, most->idleTimeout),
            lower(timeout, most->timeout),         std::max(floorRate, most->floorRate)};
}

HttpLimitsCeiling::HttpLimitsCeiling(const HttpLimits& limits) : previous_(ceiling()) {
    ceiling() = limits;
}

HttpLimitsCeiling::~HttpLimitsCeiling() {
    ceiling() = previous_;
}

QString quotedBody(const QByteArray& body, qsizetype limit) {
    const qsizetype kept = std::max<qsizetype>(limit, 0);
    if (body.size() <= kept) return QString::fromUtf8(body);
    qsizetype end = kept;
    // Not inside a UTF-8 sequence: its continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(body.at(end)) & 0xC0) == 0x80) --end;
    return QString::fromUtf8(body.first(end)) + QChar(0x2026);
}

}  // namespace norv
