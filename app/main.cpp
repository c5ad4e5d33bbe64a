#include "app/main.h"

#include <QWidget>

#include "platform/embedding/engine_view.h"

namespace app {

void entry(norv::EngineView& engine) {
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("Quorvex"));
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::white);
    root->setPalette(palette);
    engine.setRootView(root);
}

}  // namespace app
