/*
 * Builds a dialog that previews one automation template: a header with badge, name and close
 * button, a scrolling description, and a bottom bar saying whether the template can be loaded. The
 * constructor stores the template, the viewer's id and the load callback first, because the
 * builder methods read them to choose colours, texts and buttons. Ownership and the public flag
 * are evaluated while the widgets are built, so later changes to either do not reach an open
 * dialog. Only the donation area keeps following outside state, the creator's user profile.
 * Loading itself is left to the callback, which runs after the dialog has been accepted.
 */
#include "app/features/automation/views/template_preview_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/notes/views/donation_dialog.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/markdown/markdown_view.h"

namespace app {

namespace {

// Badge background for the viewer's own templates; other templates get the theme green.
const QColor kDeepPurple(0x67, 0x3A, 0xB7);

}  // namespace

// The arguments are moved into the members, so the body and the builders must read model_, viewer_
// and onLoad_; the parameters no longer hold usable values.
TemplatePreviewDialog::TemplatePreviewDialog(AutomationTemplateModel model,
                                             std::optional<QString> currentUserId, OnLoad onLoad,
                                             QWidget* parent)
    : QDialog(parent),
      model_(std::move(model)),
      viewer_(std::move(currentUserId)),
      onLoad_(std::move(onLoad)) {
    setModal(true);
    setWindowTitle(model_.name);
    // The style rule below selects by this object name, which keeps the background off the child
    // widgets. Rename both together or the rule matches nothing.
    setObjectName(QStringLiteral("templatePreviewDialog"));
    setStyleSheet(QStringLiteral("#templatePreviewDialog { background: #fafafa; }"));
    // The size follows the parent's top-level window, not the parent widget itself. Without a
    // parent the layout's own size applies.
    if (parent && parent->window()) resize(sizeFor(parent->window()->size()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildHeader());
    // The stretch factor gives spare height to the description, while header and action bar keep
    // their natural height.
    layout->addWidget(buildContent(), 1);
    layout->addWidget(buildActions());
}

// Takes 70 % of the width within 600..900 and 80 % of the height within 500..800. A 1600x500
// window gives 1120 and 400, clamped to 900x500. The lower limits win over the window, so the
// dialog can be larger than a small one.
QSize TemplatePreviewDialog::sizeFor(const QSize& area) {
    return {std::clamp(int(area.width() * 0.7), 600, 900), std::clamp(int(area.height() * 0.8), 500, 800)};
}

// Without a viewer id this is false, and the check comes before the dereference, so an absent id
// is never read.
bool TemplatePreviewDialog::isOwnTemplate() const {
    return viewer_ && model_.createdBy == *viewer_;
}

// A public template is loadable by anyone, even with no viewer id; a private one only by its
// creator. buildActions() turns this result into the status text and the kind of button.
bool TemplatePreviewDialog::canLoadTemplate() const {
    return model_.isPublic || isOwnTemplate();
}

QWidget* TemplatePreviewDialog::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    const bool own = isOwnTemplate();
    auto* badge = new QLabel(header);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                             .arg((own ? kDeepPurple : theme::color::green).name()));
    badge->setPixmap((own ? library_icons::code(Qt::white) : library_icons::globe(Qt::white)).pixmap(26, 26));
    row->addWidget(badge);
    name_ = new QLabel(model_.name, header);
    name_->setWordWrap(true);
    name_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    // Caps the wrapped name so that a long one cannot stretch the header: a line spacing of 20
    // gives 20 * 2 + 8 = 48 pixels.
    name_->setMaximumHeight(name_->fontMetrics().lineSpacing() * 2 + 8);
    row->addWidget(name_, 1);
    // Private templates get no donation area, not even for their creator.
    if (model_.isPublic) row->addWidget(buildDonationArea());
    close_ = new QPushButton(header);
    close_->setIcon(library_icons::close(theme::color::grey700));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setFlat(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_);
    return header;
}

QWidget* TemplatePreviewDialog::buildDonationArea() {
    auto* area = new QWidget(this);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    // Creators see a note instead of a button for donating to themselves. This branch returns
    // early, so neither spinner nor button is created and the profile is not watched.
    if (isOwnTemplate()) {
        auto* icon = new QLabel(area);
        icon->setPixmap(icons::info(theme::color::blue).pixmap(18, 18));
        layout->addWidget(icon);
        donationNote_ = new QLabel(QStringLiteral("후원기능이 설정되지 않았습니다"), area);
        donationNote_->setStyleSheet(QStringLiteral("color: #1565c0;"));
        layout->addWidget(donationNote_);
        area->setStyleSheet(QStringLiteral("background: #e3f2fd; border-radius: 6px;"));
        return area;
    }
    donationSpinner_ = new CustomLoadingIndicator(20, std::nullopt, area);
    layout->addWidget(donationSpinner_);
    donationButton_ = new QPushButton(icons::coffeeCup(Qt::white), QStringLiteral("buy me a coffee"), area);
    donationButton_->setFixedSize(185, 35);
    donationButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2196F3; color: white; font-size: 13px; border-radius: 6px; }"));
    donationButton_->setVisible(false);
    layout->addWidget(donationButton_);
    // A copy for the click handler to capture by value; the same id selects the profile to watch.
    const QString creator = model_.createdBy;
    connect(donationButton_, &QPushButton::clicked, this,
            [this, creator] { DonationDialogExtension::showDonationDialog(this, creator); });
    // Once the profile has loaded the button shows, whatever the profile holds; a failed load keeps the
    // spinner.
    const auto show = [this](const norv::AsyncValue<UserProfileModel>& profile) {
        const bool loaded = profile.hasValue() && !profile.hasError() && !profile.isLoading();
        donationSpinner_->setVisible(!loaded);
        donationButton_->setVisible(loaded);
    };
    // Applies the current value at once, so a profile that is already loaded shows its button
    // without waiting for a change. Spinner and button must exist by now, since the callback uses
    // both.
    show(norv::container().read(usersProvider(creator)));
    norv::watch(this, usersProvider(creator), show);
    return area;
}

QWidget* TemplatePreviewDialog::buildContent() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    // A description of blanks only is still shown; only an absent or empty one is left out.
    if (model_.description && !model_.description->isEmpty()) {
        descriptionHeading_ = new QLabel(QStringLiteral("Description"), content);
        descriptionHeading_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
        column->addWidget(descriptionHeading_);
        auto* view = new norv::markdown::MarkdownView(content);
        view->setStyleSheet(
            QStringLiteral("background: white; border: 1px solid #e0e0e0; border-radius: 8px;"));
        view->renderer().setMarkdown(*model_.description);
        descriptionView_ = view;
        column->addWidget(view);
    }
    // Pushes the description to the top when it is shorter than the viewport; with no description
    // the area stays blank.
    column->addStretch();
    scroll->setWidget(content);
    return scroll;
}

QWidget* TemplatePreviewDialog::buildActions() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    const bool loadable = canLoadTemplate();
    auto* statusIcon = new QLabel(bar);
    statusIcon->setPixmap(
        (loadable ? icons::checkCircle(theme::color::green) : icons::error(theme::color::orange))
            .pixmap(18, 18));
    row->addWidget(statusIcon);
    status_ = new QLabel(
        loadable ? QStringLiteral("You can load this template") : QStringLiteral("Template is private"), bar);
    status_->setStyleSheet(loadable ? QStringLiteral("color: #4CAF50;") : QStringLiteral("color: #FF9800;"));
    row->addWidget(status_, 1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), bar);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(closeButton);
    if (loadable) {
        load_ = new QPushButton(library_icons::download(Qt::white), QStringLiteral("Load Template"), bar);
        load_->setStyleSheet(
            QStringLiteral("QPushButton { background: #2196F3; color: white; border: none; border-radius: "
                           "6px; padding: 6px 14px; }"));
        // The preview closes first; the opener's load then runs.
        connect(load_, &QPushButton::clicked, this, [this] {
            // Copied to a local so that the call after accept() does not touch the dialog, whose
            // lifetime after closing is up to its opener. With an empty callback the button only
            // closes the preview.
            const OnLoad onLoad = onLoad_;
            accept();
            if (onLoad) onLoad();
        });
    } else {
        // load_ is set in both branches, so the row below always has a button to add. This one is
        // disabled and has no click handler.
        load_ =
            new QPushButton(library_icons::block(theme::color::grey600), QStringLiteral("Cannot Load"), bar);
        load_->setEnabled(false);
        load_->setStyleSheet(
            QStringLiteral("QPushButton { background: #bdbdbd; color: #616161; border: none; border-radius: "
                           "6px; padding: 6px 14px; }"));
    }
    row->addWidget(load_);
    return bar;
}

}  // namespace app
