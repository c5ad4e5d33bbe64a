#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace app::test {

// Stored note content holding one line of plain text.
inline QJsonArray textContent(const QString& text) {
    QJsonObject op;
    op.insert(QStringLiteral("insert"), text + u'\n');
    return QJsonArray{op};
}

}  // namespace app::test
