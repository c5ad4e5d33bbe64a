#include "app/quorvex.h"

#include <QLocale>
#include <QStackedLayout>

#include "app/common/theme.h"
#include "app/router.h"

namespace app {

Quorvex::Quorvex(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Quorvex"));
    setWindowTitle(QStringLiteral("Norvendale"));
    theme::applyLightTheme(this);
    // The only locale the application supports.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The frame's own page stack, with the router as its single page.
    auto* pages = new QStackedLayout(this);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->addWidget(norv::container().read(routerProvider)->widget());
}

}  // namespace app
