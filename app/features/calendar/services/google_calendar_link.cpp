#include "app/features/calendar/services/google_calendar_link.h"

#include <QRandomGenerator>

namespace app {

QString newGoogleEventId() {
    // 26 characters of 5 bits: 130 random bits, so that two ids never meet.
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuv";
    constexpr int kLength = 26;
    QString id;
    id.reserve(kLength);
    for (int i = 0; i < kLength; ++i)
        id.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(32)]));
    return id;
}

}  // namespace app
