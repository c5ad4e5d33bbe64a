#include "platform/system/safe_file_name.h"

namespace norv {

QString safeFileName(const QString& suggested, const QString& fallback) {
    QString name = suggested;
    // Both separators: a name made on another system may use either.
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name)
        if (c.category() != QChar::Other_Control) kept.append(c);
    kept = kept.trimmed();
    if (kept.isEmpty() || kept == u"." || kept == u"..") return fallback;
    return kept;
}

}  // namespace norv
