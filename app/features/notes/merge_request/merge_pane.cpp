#include "app/features/notes/merge_request/merge_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/merge_request/delta_diff.h"
#include "app/features/notes/merge_request/merge_note_view.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/async/background.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/errors.h"

namespace app {

QCoro::Task<QJsonArray> buildMergeDiff(QJsonArray previous, QJsonArray forked) {
    return norv::runInBackground([previous = std::move(previous), forked = std::move(forked)] {
        return DeltaDiff::compareDeltaContents(contentAsMaps(previous), contentAsMaps(forked));
    });
}

MergePane::MergePane(const QIcon& icon, const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("mergePaneStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("#mergePaneStrip { background: #EEEEEE; }"));
    auto* row = new QHBoxLayout(strip);
    auto* iconLabel = new QLabel;
    iconLabel->setPixmap(icon.pixmap(18, 18));
    row->addWidget(iconLabel);
    auto* captionLabel = new QLabel(caption);
    captionLabel->setObjectName(QStringLiteral("mergePaneCaption"));
    theme::setTextStyle(captionLabel, 13, true, theme::color::grey800);
    row->addWidget(captionLabel, 1);
    column->addWidget(strip);

    auto* body = new QWidget;
    pages_ = new QStackedLayout(body);
    loading_ = new CustomLoadingIndicator(24);
    pages_->addWidget(loading_);
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("mergePaneText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    pages_->addWidget(text_);
    viewPage_ = new QWidget;
    viewPage_->setLayout(new QVBoxLayout);
    viewPage_->layout()->setContentsMargins(8, 8, 8, 8);
    pages_->addWidget(viewPage_);
    column->addWidget(body, 1);
}

MergePane::~MergePane() = default;

void MergePane::showLoading() {
    pages_->setCurrentWidget(loading_);
}

void MergePane::showText(const QString& text) {
    text_->setText(text);
    pages_->setCurrentWidget(text_);
}

void MergePane::showContent(const QJsonArray& content) {
    norv::richtext::Document document;
    try {
        document = norv::richtext::Document::fromJson(content);
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        printLine(QStringLiteral("Error processing content: ") + error);
        showText(QStringLiteral("Error processing content: ") + error);
        return;
    }
    auto* controller = new norv::richtext::RichTextController(
        std::move(document), norv::richtext::TextSelection::collapsed(0), this);
    controller->setReadOnly(true);
    if (!view_) {
        view_ = merge_request::mergeNoteView(controller, viewPage_);
        view_->setObjectName(QStringLiteral("mergePaneView"));
        viewPage_->layout()->addWidget(view_);
    } else {
        view_->setController(controller);
    }
    delete controller_;
    controller_ = controller;
    pages_->setCurrentWidget(viewPage_);
}

bool MergePane::isLoading() const {
    return pages_->currentWidget() == loading_;
}

QString MergePane::shownText() const {
    return pages_->currentWidget() == text_ ? text_->text() : QString();
}

norv::richtext::RichTextController* MergePane::controller() const {
    return pages_->currentWidget() == viewPage_ ? controller_ : nullptr;
}

void MergeDiffPane::setPrevious(const norv::AsyncValue<NoteModel>& previous) {
    previous_ = previous;
    update();
}

void MergeDiffPane::setForked(const norv::AsyncValue<NoteModel>& forked) {
    forked_ = forked;
    update();
}

void MergeDiffPane::update() {
    ++generation_;
    const auto failed = [](const norv::AsyncValue<NoteModel>& v) { return v.hasError() && !v.isLoading(); };
    const auto ready = [](const norv::AsyncValue<NoteModel>& v) {
        return !v.isLoading() && !v.hasError() && v.hasValue();
    };
    if (failed(forked_)) {
        printLine(QStringLiteral("Error loading forked note: ") + forked_.errorMessage());
        showText(QStringLiteral("Error loading forked note: ") + forked_.errorMessage());
    } else if (failed(previous_)) {
        printLine(QStringLiteral("Error loading previous note: ") + previous_.errorMessage());
        showText(QStringLiteral("Error loading previous note: ") + previous_.errorMessage());
    } else if (!ready(forked_) || !ready(previous_)) {
        showLoading();
    } else {
        building_.emplace(build(previous_.value().content, forked_.value().content, generation_));
    }
}

QCoro::Task<void> MergeDiffPane::build(QJsonArray previous, QJsonArray forked, int generation) {
    const QPointer<MergeDiffPane> self(this);
    showLoading();
    std::optional<QJsonArray> diff;
    QString error;
    try {
        auto building = buildMergeDiff(std::move(previous), std::move(forked));
        diff = co_await building;
    } catch (...) {
        error = norv::describeError(std::current_exception());
    }
    if (!self || generation != generation_) co_return;
    if (!diff) {
        printLine(QStringLiteral("Error processing content: ") + error);
        showText(QStringLiteral("Error processing content: ") + error);
        co_return;
    }
    showContent(*diff);
}

QWidget* mergeProfileBlock(const UserProfileModel& profile, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("mergeProfile"));
    auto* column = new QVBoxLayout(block);
    column->setAlignment(Qt::AlignHCenter);
    auto* avatar = new AvatarCircle;
    avatar->setRadius(30);
    avatar->setColor(theme::color::grey400);
    avatar->setFixedSize(60, 60);
    avatar->showPerson(false);
    auto* picture =
        new UserPicture(block, [avatar = QPointer<AvatarCircle>(avatar)](std::optional<QPixmap> p) {
            if (avatar && p) avatar->showPicture(*p);
        });
    picture->loadProfile(profile);
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* name = new QLabel(profile.userName);
    name->setObjectName(QStringLiteral("mergeProfileName"));
    name->setTextFormat(Qt::PlainText);
    theme::setTextStyle(name, 15, true, theme::color::text);
    column->addWidget(name, 0, Qt::AlignHCenter);
    auto* email = new QLabel(profile.email);
    email->setTextFormat(Qt::PlainText);
    theme::setTextStyle(email, 12, false, theme::color::grey600);
    column->addWidget(email, 0, Qt::AlignHCenter);
    return block;
}

namespace merge_icons {

QIcon merge(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(7, 5), 2, 2);
        p.drawEllipse(QPointF(7, 19), 2, 2);
        p.drawEllipse(QPointF(17, 15), 2, 2);
        p.drawLine(QPointF(7, 7), QPointF(7, 17));
        p.drawArc(QRectF(7, 3, 20, 20), 180 * 16, 90 * 16);
    });
}

QIcon fork(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(7, 5), 2, 2);
        p.drawEllipse(QPointF(17, 5), 2, 2);
        p.drawEllipse(QPointF(12, 19), 2, 2);
        p.drawLine(QPointF(7, 7), QPointF(12, 17));
        p.drawLine(QPointF(17, 7), QPointF(12, 17));
    });
}

}  // namespace merge_icons

}  // namespace app
