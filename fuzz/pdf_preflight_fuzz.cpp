// The bytes of a stored PDF come from outside. Whatever they hold, looking them over before the PDF engine
// opens them throws nothing but norv::MessageError with a message, and a file it passes inflates within the
// limits (small ones here, so that inputs that reach them are found).
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

#include "app/features/pdfviewer/utils/pdf_preflight.h"
#include "fuzz/fuzz_check.h"
#include "platform/state/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    app::PdfLimits limits;
    limits.maxStreamBytes = 1 << 16;
    limits.maxInflatedBytes = 1 << 18;
    try {
        app::checkPdfBytes(bytes, limits);
        NORV_FUZZ_CHECK(bytes.size() >= 5);
    } catch (const norv::MessageError& error) {
        NORV_FUZZ_CHECK(!error.message().isEmpty());
    }
    return 0;
}
