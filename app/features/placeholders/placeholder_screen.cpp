/*
 * Shows a screen's name as a centred label at twice the label font's point size, and keeps the
 * name for callers.
 */
#include "app/features/placeholders/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

PlaceholderScreen::PlaceholderScreen(const QString& name, QWidget* parent) : QWidget(parent), name_(name) {
    // Different names give different object names, so each placeholder can be looked up.
    setObjectName(QStringLiteral("placeholder_") + name);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(name, this);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(font.pointSize() * 2);
    label->setFont(font);
    layout->addWidget(label);
}

}  // namespace app
