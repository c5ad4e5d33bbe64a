#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace app {

// A label for text that comes from elsewhere (names, e-mails, titles, file names, messages and errors): it
// shows the characters the text holds and never reads it as markup, so that no tag in it lays out, links or
// loads anything.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

}  // namespace app
