#pragma once

#include <QLabel>
#include <QString>

namespace app {

// A label that shows its text as written and never reads it as rich text: the one way to show what a
// backend, a model or another user wrote (titles, names, e-mails, file names, errors), so that markup in it
// stays text and no link or picture in it is followed.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* plainLabel(QWidget* parent = nullptr);

// A tool tip that shows `text` as written: tool tips read text that looks like markup as rich text, so text
// from elsewhere goes in escaped, its line breaks kept. Empty text gives an empty tip (none is shown).
QString plainToolTip(const QString& text);

}  // namespace app
