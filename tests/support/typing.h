#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace norv::test {

// Types `text` into `target` one character at a time, as key presses, so that the widget sees what a
// person typing would make it see.
inline void typeText(QWidget* target, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

}  // namespace norv::test
