#include "plugins/updater/version_comparator.h"

#include <QStringList>
#include <limits>

namespace norv {
namespace {

enum class PartType { Number, String, Separator };

PartType typeOf(QChar c) {
    if (c == u'.' || c.isSpace() || c.isPunct()) return PartType::Separator;
    if (c.isDigit()) return PartType::Number;
    return PartType::String;
}

PartType typeOf(const QString& part) {
    return typeOf(part.front());
}

// Runs of digits and runs of other characters are one part each; every separator is a part of its own.
QStringList split(const QString& version) {
    QStringList parts;
    if (version.isEmpty()) return parts;
    QString current = version.front();
    PartType previous = typeOf(version.front());
    for (qsizetype i = 1; i < version.size(); ++i) {
        const PartType type = typeOf(version[i]);
        if (type != previous || previous == PartType::Separator) {
            parts.append(current);
            current.clear();
        }
        current.append(version[i]);
        previous = type;
    }
    parts.append(current);
    return parts;
}

qsizetype leadingNumberAndDotParts(const QStringList& parts) {
    qsizetype count = 0;
    for (const QString& part : parts) {
        const PartType type = typeOf(part);
        if (type != PartType::Number && !(type == PartType::Separator && part == u".")) break;
        ++count;
    }
    return count;
}

// Pads the shorter numeric head with ".0" so that "1.0" and "1.0.0" line up part for part.
QStringList balanced(const QStringList& parts, const QStringList& other) {
    const qsizetype own = leadingNumberAndDotParts(parts);
    const qsizetype theirs = leadingNumberAndDotParts(other);
    QStringList result = parts;
    for (qsizetype index = own; index < theirs; index += 2) {
        result.insert(index, QStringLiteral("."));
        result.insert(index + 1, QStringLiteral("0"));
    }
    return result;
}

qint64 numberOf(const QString& part) {
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    // Digits beyond 64 bits saturate rather than read as zero.
    return ok ? value : std::numeric_limits<qint64>::max();
}

QStringList partsOf(const QString& version) {
    return split(version.section(u'-', 0, 0));
}

}  // namespace

int VersionComparator::compare(const QString& a, const QString& b) {
    const QStringList splitA = partsOf(a);
    const QStringList splitB = partsOf(b);
    const QStringList partsA = balanced(splitA, splitB);
    const QStringList partsB = balanced(splitB, splitA);

    const qsizetype shared = std::min(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const PartType typeA = typeOf(partsA[i]);
        const PartType typeB = typeOf(partsB[i]);
        if (typeA == typeB) {
            if (typeA == PartType::Number) {
                const qint64 valueA = numberOf(partsA[i]);
                const qint64 valueB = numberOf(partsB[i]);
                if (valueA != valueB) return valueA < valueB ? -1 : 1;
            } else if (typeA == PartType::String) {
                const int order = QString::compare(partsA[i], partsB[i], Qt::CaseSensitive);
                if (order != 0) return order < 0 ? -1 : 1;
            }
            continue;
        }
        // A number or separator beats a string; a number beats a separator.
        if (typeB == PartType::String) return 1;
        if (typeA == PartType::String) return -1;
        return typeA == PartType::Number ? 1 : -1;
    }
    if (partsA.size() == partsB.size()) return 0;
    // Equal so far: a trailing string part marks a pre-release ("1.0b1" < "1.0"), anything else a
    // later release ("1.0" < "1.0.1").
    const bool aLonger = partsA.size() > partsB.size();
    const QString& extra = aLonger ? partsA[shared] : partsB[shared];
    const bool longerIsNewer = typeOf(extra) != PartType::String;
    return (aLonger == longerIsNewer) ? 1 : -1;
}

}  // namespace norv
