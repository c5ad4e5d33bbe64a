// The models' keyword and decomposition answers are text from outside. Whatever they hold, the readers
// must not throw, and a reading that falls back must give exactly the fallback.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "app/common/services/chat_initialization_service.h"
#include "fuzz/fuzz_check.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    qInstallMessageHandler(&quiet);
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const QStringList keywords = app::ChatInitializationService::parseKeywords(answer);
    const bool braces = answer.contains(u'{') && answer.contains(u'}');
    if (!braces) NORV_FUZZ_CHECK(keywords.isEmpty());

    const app::MultiQueryResult result = app::ChatInitializationService::parseMultiQueryResult(answer);
    if (result.reasoning == QLatin1String("Fallback to single query due to parsing error")) {
        NORV_FUZZ_CHECK(result.queries == QStringList{answer.trimmed()});
        NORV_FUZZ_CHECK(result.strategy == QLatin1String("single"));
    }
    if (!braces) NORV_FUZZ_CHECK(result.queries == QStringList{answer.trimmed()});
    return 0;
}
