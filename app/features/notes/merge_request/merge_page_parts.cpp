#include "app/features/notes/merge_request/merge_page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/view_watch.h"

namespace app {

QToolButton* mergeTitleBar(QVBoxLayout* column, const QString& title, QHBoxLayout** row) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("mergeTitleBar"));
    auto* line = new QHBoxLayout(bar);
    auto* back = new QToolButton;
    back->setObjectName(QStringLiteral("mergeBackButton"));
    back->setIcon(icons::arrowBack(theme::color::text));
    back->setAutoRaise(true);
    line->addWidget(back);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("mergeTitle"));
    theme::setTextStyle(heading, 18, true, theme::color::text);
    line->addWidget(heading);
    if (row)
        *row = line;
    else
        line->addStretch();
    column->addWidget(bar);
    return back;
}

QWidget* mergeVerticalRule() {
    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::VLine);
    rule->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    return rule;
}

void addMergePanes(QVBoxLayout* column, const QIcon& diffIcon, const QString& diffTitle, MergePane** previous,
                   MergeDiffPane** diff) {
    auto* panes = new QHBoxLayout;
    *previous = new MergePane(icons::note(theme::color::grey700), QStringLiteral("이전 노트"));
    (*previous)->setObjectName(QStringLiteral("previousPane"));
    *diff = new MergeDiffPane(diffIcon, diffTitle);
    (*diff)->setObjectName(QStringLiteral("diffPane"));
    panes->addWidget(*previous, 1);
    panes->addWidget(mergeVerticalRule());
    panes->addWidget(*diff, 1);
    column->addLayout(panes, 1);
    (*previous)->showLoading();
    (*diff)->showLoading();
}

MergeProfileSlot::MergeProfileSlot(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    auto* caption = new QLabel(label);
    theme::setTextStyle(caption, 12, false, theme::color::grey600);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    auto* body = new QWidget;
    pages_ = new QStackedLayout(body);
    loading_ = new CustomLoadingIndicator(24);
    pages_->addWidget(loading_);
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    pages_->addWidget(text_);
    column->addWidget(body);
}

void MergeProfileSlot::showLoading() {
    name_.clear();
    pages_->setCurrentWidget(loading_);
}

void MergeProfileSlot::showText(const QString& text) {
    name_.clear();
    text_->setText(text);
    pages_->setCurrentWidget(text_);
}

void MergeProfileSlot::watchUser(const QString& userId, bool errorAsText) {
    if (userId == userId_ && watch_) return;
    userId_ = userId;
    delete watch_;
    watch_ = norv::watch(this, usersProvider(userId),
                         [this, errorAsText](const norv::AsyncValue<UserProfileModel>& state) {
                             if (state.hasError() && !state.isLoading()) {
                                 if (errorAsText)
                                     showText(QStringLiteral("Error: ") + state.errorMessage());
                                 else
                                     showLoading();
                                 return;
                             }
                             if (state.isLoading() || !state.hasValue()) {
                                 showLoading();
                                 return;
                             }
                             if (profile_) {
                                 pages_->removeWidget(profile_);
                                 delete profile_;
                             }
                             profile_ = mergeProfileBlock(state.value());
                             pages_->addWidget(profile_);
                             pages_->setCurrentWidget(profile_);
                             name_ = state.value().userName;
                         });
}

bool MergeProfileSlot::isLoading() const {
    return pages_->currentWidget() == loading_;
}

QString MergeProfileSlot::shownName() const {
    return name_;
}

QString MergeProfileSlot::shownText() const {
    return pages_->currentWidget() == text_ ? text_->text() : QString();
}

}  // namespace app
