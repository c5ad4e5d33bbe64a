#include "app/features/automation/services/cell_run_rules.h"

#include <QRegularExpression>
#include <QStringList>

namespace app {

namespace {

QStringList cellWords(const QString& code) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return code.split(space);
}

}  // namespace

bool isGraphicalWorkload(const QString& code) {
    const QString lower = code.toLower();
    for (const char* keyword : kGraphicalWorkloadKeywords)
        if (lower.contains(QLatin1String(keyword))) return true;
    return false;
}

bool isPipCommand(const QString& code) {
    const QString first = cellWords(code.trimmed()).value(0);
    return first == QLatin1String("pip") || first == QLatin1String("!pip");
}

std::optional<QString> extractPackageName(const QString& code) {
    const QStringList pieces = cellWords(code);
    if (pieces.size() <= 2) return std::nullopt;
    if (pieces[0] != QLatin1String("pip") && pieces[0] != QLatin1String("!pip")) return std::nullopt;
    if (pieces[1] != QLatin1String("install")) return std::nullopt;
    const QString package = pieces[2];
    if (package.isEmpty() || package.startsWith(u'-')) return std::nullopt;
    return package;
}

}  // namespace app
