#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace app {

// Which way the arrow of a text link points: forward follows the text, back leads it.
enum class LinkArrow { Forward, Back };

// The flat light-blue text link of the authentication screens, with its arrow.
QPushButton* authLink(const QString& text, LinkArrow arrow, QWidget* parent = nullptr);

}  // namespace app
