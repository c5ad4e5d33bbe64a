// Content types come from any uploader and are written into the heads of the public-object server.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/backend/embedded/content_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using norv::backend::embedded::ContentType;
    using norv::backend::embedded::isPlainHeaderValue;
    const QString value = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto onlyHeadCharacters = [](const QString& text) {
        for (const QChar c : text)
            if (c != u'\t' && (c.unicode() < 0x20 || c.unicode() > 0x7E)) return false;
        return true;
    };
    if (const auto type = ContentType::parse(value)) {
        // Whatever it keeps may stand in a head line: no line break, nothing beyond ASCII.
        if (!onlyHeadCharacters(type->text) || type->text.size() > ContentType::kMaxLength ||
            !type->essence.contains(u'/') || type->essence != type->essence.toLower() ||
            !type->text.startsWith(type->essence, Qt::CaseInsensitive))
            __builtin_trap();
    }
    if (isPlainHeaderValue(value) && (!onlyHeadCharacters(value) || value.contains(u'\t'))) __builtin_trap();
    return 0;
}
