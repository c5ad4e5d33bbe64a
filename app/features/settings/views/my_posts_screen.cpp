#include "app/features/settings/views/my_posts_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/router.h"
#include "platform/state/state.h"

namespace app {

MyPostsScreen::MyPostsScreen(QWidget* parent) : QWidget(parent), back_(new QToolButton(this)) {
    setObjectName(QStringLiteral("myPostsScreen"));
    back_->setObjectName(QStringLiteral("myPostsBackButton"));
    back_->setText(QStringLiteral("←"));
    back_->setToolTip(QStringLiteral("뒤로"));
    back_->setAutoRaise(true);
    auto* title = new QLabel(QStringLiteral("내가 쓴 글 목록"), this);
    title->setObjectName(QStringLiteral("myPostsTitle"));
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 0, 16, 0);
    bar->addWidget(back_);
    bar->addWidget(title, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addStretch();

    connect(back_, &QToolButton::clicked, this, [] { norv::container().read(routerProvider)->pop(); });
}

}  // namespace app
