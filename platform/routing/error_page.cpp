/*
 * Stacks a bold title, the error text and the location in one column, kept in the vertical middle
 * by equal stretches above and below.
 */
#include "platform/routing/error_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace norv {

ErrorPage::ErrorPage(const RouteState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("routeErrorPage"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("페이지를 표시할 수 없습니다"), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    // A state without an error gives an empty label, not a missing one. The label is also the
    // storage that message() reads back.
    message_ = new QLabel(state.error.value_or(QString()), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    // Lets the user select the error text with the mouse to copy it.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* location = new QLabel(state.location, this);
    location->setObjectName(QStringLiteral("location"));
    layout->addStretch();
    for (QLabel* label : {title, message_, location}) {
        // Centred text, not centred widgets: a wrapped label must get the full width to show all lines.
        label->setAlignment(Qt::AlignHCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
}

QString ErrorPage::message() const {
    return message_->text();
}

}  // namespace norv
