/*
 * Plain text tests that keep no state between calls and let a caller choose how to run a cell;
 * none of them parses Python, so a keyword inside a comment or string counts too.
 */
#include "app/features/automation/services/cell_run_rules.h"

#include <QRegularExpression>
#include <QStringList>

namespace app {

namespace {

// Leading white space yields an empty first word, which is why isPipCommand trims first.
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

std::optional<QString> extractPackageName(const QString& code, PipWords words) {
    const QStringList pieces = words == PipWords::SingleSpaces ? code.split(u' ') : cellWords(code);
    // "pip install" alone has two words and gives none. With SingleSpaces, "pip  install x" also
    // gives none, since its second word is empty.
    if (pieces.size() <= 2) return std::nullopt;
    if (pieces[0] != QLatin1String("pip") && pieces[0] != QLatin1String("!pip")) return std::nullopt;
    if (pieces[1] != QLatin1String("install")) return std::nullopt;
    // A word split at spaces only can run on past a line break.
    const QString package = cellWords(pieces[2]).value(0);
    // "pip install -r list.txt" stops here at "-r".
    if (package.isEmpty() || package.startsWith(u'-')) return std::nullopt;
    return package;
}

bool isPipInstallCommand(const QString& code) {
    const QString trimmed = code.trimmed();
    return trimmed.startsWith(QLatin1String("pip install")) ||
           trimmed.startsWith(QLatin1String("!pip install"));
}

}  // namespace app
