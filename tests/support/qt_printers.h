#pragma once

#include <QString>
#include <ostream>

// Readable QString values in test failure messages (gtest would print raw bytes).
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
