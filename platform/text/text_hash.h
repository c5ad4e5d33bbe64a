#pragma once

#include <QString>
#include <QtGlobal>

namespace norv {

// The one-at-a-time hash of a text's UTF-16 code units in unsigned 32-bit arithmetic with its final mixing
// steps, kept to the low 30 bits, 0 becoming 1. Stable across runs and processes (unlike qHash's seeded
// hash), so it can name reminders and pick colours that must stay the same.
quint32 textHash(const QString& text);

}  // namespace norv
