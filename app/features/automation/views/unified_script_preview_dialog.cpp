/*
 * Shows a script's description and code on two tabs, with an optional action button below. Custom
 * scripts and scenario nodes are first turned into the same UnifiedScriptData, whose rules decide
 * what the viewer may see and do. The constructor builds header, pages and bottom bar once from
 * data_ and viewer_, so permissions are not worked out again for those widgets later; the donation
 * area alone follows a provider. Code cells go through a string list model to CellDelegate, which
 * paints them and lays a read-only field over a cell for selecting text.
 */
#include "app/features/automation/views/unified_script_preview_dialog.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextLayout>
#include <QVBoxLayout>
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

const QColor kDeepPurple(0x67, 0x3A, 0xB7);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kCodeGreen(0x81, 0xC7, 0x84);
const QColor kCodeBackground(0x1E, 0x1E, 0x1E);

// One painted box per cell: "Cell N" and "PYTHON" over the code in green monospace on dark.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Height of the title strip, the empty space below a box and the inner margin. sizeHint(),
    // paint() and updateEditorGeometry() share these values, so that the measured row, the painted
    // box and the field over it line up.
    static constexpr int kHeader = 28;
    static constexpr int kGap = 16;
    static constexpr int kPadding = 10;

    // One source for the font, since a row is measured, painted and overlaid with the selectable
    // field in separate methods; a differing font would clip lines or shift the text on a click.
    static QFont codeFont() {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(12);
        return font;
    }

    // Used for measuring and painting alike. The model keeps the empty string, so the placeholder
    // never becomes selectable code.
    static QString shown(const QString& code) {
        return code.isEmpty() ? QStringLiteral("(Empty cell)") : code;
    }

    // The height follows from the line count, one more than the newlines, at 1.4 times the font
    // height. With a font height of 16, one line gives 22 + 20 = 42, raised to 50, and a row of 28
    // + 50 + 16 = 94; ten lines give 224 + 20 = 244 and a row of 288. The width is the row's own,
    // so long lines do not widen it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetricsF metrics(codeFont());
        const int lines = int(shown(index.data().toString()).count(QLatin1Char('\n'))) + 1;
        const int body = std::max(50, int(lines * metrics.height() * 1.4) + 2 * kPadding);
        return {option.rect.width(), kHeader + body + kGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Leaves the gap free at the bottom of the row and one pixel at the right, where the
        // outline would otherwise fall outside the row and be cut off.
        const QRect box = option.rect.adjusted(0, 0, -1, -kGap);
        painter->setPen(QColor(0x42, 0x42, 0x42));
        painter->setBrush(kCodeBackground);
        painter->drawRoundedRect(box, 8, 8);
        painter->setPen(Qt::white);
        const QRect header(box.left() + kPadding, box.top(), box.width() - 2 * kPadding, kHeader);
        // Half of the 16 pixel icon is taken off the centre line to centre it in the strip. The
        // title then starts 22 pixels in, which leaves 6 between icon and text.
        library_icons::code(kBlue).paint(painter, QRect(header.left(), header.center().y() - 8, 16, 16));
        painter->drawText(header.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("Cell %1").arg(index.row() + 1));
        painter->setPen(QColor(0x9E, 0x9E, 0x9E));
        painter->drawText(header, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("PYTHON"));
        painter->setPen(kCodeGreen);
        painter->setFont(codeFont());
        const QFontMetricsF metrics(codeFont());
        qreal y = box.top() + kHeader + kPadding;
        // split() keeps empty parts, so blank lines take up space and the number of lines agrees
        // with sizeHint(): "a\n\nb" gives three in both.
        for (const QString& line : shown(index.data().toString()).split(QLatin1Char('\n'))) {
            // drawText() with a point expects the baseline, hence the ascent on top of y. The step
            // of 1.4 font heights has to stay equal to the factor in sizeHint(), or the last lines
            // leave the box.
            painter->drawText(QPointF(box.left() + kPadding, y + metrics.ascent()), line);
            y += metrics.height() * 1.4;
        }
        // The view paints its rows with the same painter, so pen, brush and font must not leak
        // into the next one.
        painter->restore();
    }

    // The code of the cell clicked is selectable: a read-only field over its painted code, one at a time.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* field = new QPlainTextEdit(parent);
        field->setObjectName(QStringLiteral("cellCode"));
        field->setReadOnly(true);
        // Set after setReadOnly(), which changes these flags itself; the result is text that can
        // be selected by mouse and keyboard but not typed into.
        field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        field->setFrameShape(QFrame::NoFrame);
        // Long lines scroll sideways instead of wrapping, which keeps the lines the same as in the
        // painted cell.
        field->setLineWrapMode(QPlainTextEdit::NoWrap);
        field->setFont(codeFont());
        field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; }")
                                 .arg(theme::css(kCodeBackground), theme::css(kCodeGreen)));
        field->setPlainText(index.data().toString());
        return field;
    }
    // Nothing to do, as createEditor() has already filled the field.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // Left empty so that closing the field writes nothing back; the base class would store the
    // field's text in the model.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // The same box as in paint(). The field starts below the title strip, so "Cell N" stays
        // visible, and its inset of 4 keeps the outline free: a row 94 high has a box of 78 and a
        // field of 78 - 28 - 4 = 46.
        const QRect box = option.rect.adjusted(0, 0, -1, -kGap);
        editor->setGeometry(box.adjusted(4, kHeader, -4, -4));
    }
};

}  // namespace

// Of each cell just the code is kept, in the order of the script's list; that order later gives
// the "Cell N" numbers.
UnifiedScriptData UnifiedScriptData::fromCustomScriptModel(const CustomScriptModel& script) {
    QStringList cells;
    for (const CustomScriptCellModel& cell : script.cells) cells.append(cell.codeContent);
    return {script.id,         script.name, script.description, script.userId, script.isPublic,
            script.shareLevel, cells};
}

UnifiedScriptData UnifiedScriptData::fromScriptNode(const ScriptNode& node) {
    return {node.id,       node.name,       node.description,      node.userId,
            node.isPublic, node.shareLevel, node.customScriptCells};
}

// A signed-out viewer sees no code, not even of a public script. The owner sees it whatever the
// sharing; others need a script that is both public and shared as "fork_edit". The early return
// also means that a script without a user id cannot match an absent viewer.
bool UnifiedScriptData::canViewCode(const std::optional<QString>& viewer) const {
    if (!viewer) return false;
    if (userId == viewer) return true;
    return isPublic && shareLevel == QLatin1String("fork_edit");
}

// Wider than canViewCode(), as the share level plays no part: a public "view_only" script of
// another user can be added while its code stays hidden.
bool UnifiedScriptData::canAddToScenario(const std::optional<QString>& viewer) const {
    if (!viewer) return false;
    if (userId == viewer) return true;
    return isPublic;
}

UnifiedScriptPreviewDialog::UnifiedScriptPreviewDialog(UnifiedScriptData data,
                                                       std::optional<QString> currentUserId, Action onAdd,
                                                       Action onEdit, bool showAdd, bool showEdit,
                                                       QWidget* parent)
    : QDialog(parent),
      data_(std::move(data)),
      viewer_(std::move(currentUserId)),
      onAdd_(std::move(onAdd)),
      onEdit_(std::move(onEdit)),
      showAdd_(showAdd),
      showEdit_(showEdit) {
    setModal(true);
    setWindowTitle(data_.name);
    if (parent && parent->window()) {
        // Takes 80 % of the window that holds the parent, not of the parent widget itself: 1500 x
        // 1000 gives 1200 x 800. Without a parent the size is left to the layout.
        const QSize area = parent->window()->size();
        resize(int(area.width() * 0.8), int(area.height() * 0.8));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildHeader());
    tabs_ = new QTabBar(this);
    tabs_->setFixedHeight(48);
    tabs_->addTab(icons::note(theme::color::grey700), QStringLiteral("Description"));
    tabs_->addTab(library_icons::code(theme::color::grey700), QStringLiteral("Code"));
    layout->addWidget(tabs_);
    pages_ = new QStackedWidget(this);
    // The pages must be added in the order of the tabs, because the tab index is passed straight
    // on as the page index; pageHeading() also relies on 0 being the description.
    pages_->addWidget(buildDescriptionPage());
    pages_->addWidget(buildCodePage());
    layout->addWidget(pages_, 1);
    layout->addWidget(buildBottomBar());
    connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
}

// Offers adding but not editing: the edit callback is empty and its flag false, so
// buildBottomBar() makes no edit button. Without a parent the caller owns the returned dialog.
UnifiedScriptPreviewDialog* UnifiedScriptPreviewDialog::fromCustomScriptModel(
    const CustomScriptModel& script, std::optional<QString> currentUserId, Action onAdd, QWidget* parent) {
    return new UnifiedScriptPreviewDialog(UnifiedScriptData::fromCustomScriptModel(script),
                                          std::move(currentUserId), std::move(onAdd), {}, true, false,
                                          parent);
}

// The counterpart for a node: editing is offered and adding is not.
UnifiedScriptPreviewDialog* UnifiedScriptPreviewDialog::fromScriptNode(const ScriptNode& node,
                                                                       std::optional<QString> currentUserId,
                                                                       Action onEdit, QWidget* parent) {
    return new UnifiedScriptPreviewDialog(UnifiedScriptData::fromScriptNode(node), std::move(currentUserId),
                                          {}, std::move(onEdit), false, true, parent);
}

// Chooses the badge, the subtitle and the kind of donation area; viewing, adding and editing are
// decided by the rules in UnifiedScriptData instead.
bool UnifiedScriptPreviewDialog::isOwnScript() const {
    return data_.userId == viewer_;
}

bool UnifiedScriptPreviewDialog::isCodeVisible() const {
    return data_.canViewCode(viewer_);
}

bool UnifiedScriptPreviewDialog::isAddAllowed() const {
    return data_.canAddToScenario(viewer_);
}

// Editing needs sight of the code, so it follows the same rule: another user's public script is
// editable as "fork_edit" but not as "view_only".
bool UnifiedScriptPreviewDialog::isEditAllowed() const {
    return isCodeVisible();
}

// The headings are assigned while the pages are built, and just for pages that show a message; a
// page with a real description or real cells assigns none.
QString UnifiedScriptPreviewDialog::pageHeading() const {
    return tabs_->currentIndex() == 0 ? descriptionHeading_ : codeHeading_;
}

QWidget* UnifiedScriptPreviewDialog::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    auto* badge = new QLabel(header);
    const bool own = isOwnScript();
    badge->setPixmap(
        (own ? library_icons::code(kDeepPurple) : library_icons::globe(theme::color::green)).pixmap(28, 28));
    row->addWidget(badge);
    auto* titles = new QVBoxLayout();
    auto* name = new QLabel(data_.name, header);
    name->setStyleSheet(QStringLiteral("font-size: 18pt; font-weight: bold;"));
    titles->addWidget(name);
    subtitle_ =
        new QLabel((own ? QStringLiteral("Your Script \u2022 ") : QStringLiteral("Shared Script \u2022 ")) +
                       QString::number(data_.cells.size()) + QStringLiteral(" cells"),
                   header);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    if (data_.isPublic) row->addWidget(buildDonationArea());
    auto* close = new QPushButton(QStringLiteral("\u2715"), header);
    close->setToolTip(QStringLiteral("Close"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return header;
}

QWidget* UnifiedScriptPreviewDialog::buildDonationArea() {
    donation_ = new QWidget(this);
    auto* layout = new QHBoxLayout(donation_);
    layout->setContentsMargins(0, 0, 0, 0);
    // Leaves before the spinner and button are made, so donateButton_ is not assigned in this
    // case. It also ensures that userId holds a value where it is dereferenced further down.
    if (isOwnScript() || !data_.userId) {
        donationNote_ = new QLabel(QStringLiteral("후원기능이 설정되지 않았습니다"), donation_);
        donationNote_->setStyleSheet(
            QStringLiteral("background: #e1f5fe; border-radius: 6px; padding: 6px;"));
        layout->addWidget(donationNote_);
        return donation_;
    }
    auto* spinner = new CustomLoadingIndicator(24, std::nullopt, donation_);
    spinner->setFixedSize(70, 30);
    layout->addWidget(spinner);
    donateButton_ =
        new QPushButton(icons::coffeeCup(Qt::white), QStringLiteral("buy me a coffee"), donation_);
    donateButton_->setStyleSheet(QStringLiteral(
        "background: #40DCA5; color: white; font-size: 13px; border-radius: 6px; padding: 4px 10px;"));
    donateButton_->setVisible(false);
    layout->addWidget(donateButton_);
    // Copied so that the click handler keeps its own id for as long as the button lives.
    const QString owner = *data_.userId;
    connect(donateButton_, &QPushButton::clicked, this,
            [this, owner] { DonationDialogExtension::showDonationDialog(this, owner); });
    // Spinner and button exclude each other. The button needs a value without an error, so a
    // profile that is still loading or has failed leaves the spinner showing.
    const auto show = [this, spinner](const norv::AsyncValue<UserProfileModel>& profile) {
        const bool loaded = profile.hasValue() && !profile.hasError();
        spinner->setVisible(!loaded);
        donateButton_->setVisible(loaded);
    };
    // Applies the present state first, so a profile that is already loaded shows the button at
    // once; the same function then handles later changes.
    show(norv::container().read(usersProvider(owner)));
    norv::watch(this, usersProvider(owner), show);
    return donation_;
}

QWidget* UnifiedScriptPreviewDialog::messagePage(const QString& heading, const QString& text,
                                                 const QIcon& pageIcon) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // This stretch and the one at the end share the spare height, which centres the message
    // vertically.
    layout->addStretch();
    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("pageIcon"));
    icon->setPixmap(pageIcon.pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = new QLabel(heading, page);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(title);
    auto* body = new QLabel(text, page);
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body);
    layout->addStretch();
    return page;
}

QWidget* UnifiedScriptPreviewDialog::buildDescriptionPage() {
    // Blank text counts as no description, so "  \n" gives the message page instead of an empty
    // frame.
    if (!data_.description || data_.description->trimmed().isEmpty()) {
        descriptionHeading_ = QStringLiteral("No Description Available");
        return messagePage(descriptionHeading_, QStringLiteral("This script does not have a description."),
                           icons::note(theme::color::grey600));
    }
    auto* page = new QWidget(this);
    page->setStyleSheet(QStringLiteral("background: white;"));
    auto* layout = new QVBoxLayout(page);
    auto* view = new norv::markdown::MarkdownView(page);
    view->setStyleSheet(QStringLiteral("border: 1px solid #e0e0e0; border-radius: 8px;"));
    view->renderer().setMarkdown(*data_.description);
    layout->addWidget(view);
    layout->addStretch();
    return page;
}

QWidget* UnifiedScriptPreviewDialog::buildCodePage() {
    // Tested before the empty case, so a hidden script does not reveal that it has no cells on
    // this page. The list is created past both tests, which keeps hidden code out of any model or
    // widget here.
    if (!isCodeVisible()) {
        codeHeading_ = QStringLiteral("Code Hidden by Author");
        return messagePage(
            codeHeading_,
            QStringLiteral("The author has chosen to keep the source code private.\nYou can still use "
                           "this script in your scenario."),
            icons::eye(theme::color::orange, true));
    }
    if (data_.cells.isEmpty()) {
        codeHeading_ = QStringLiteral("No Code Available");
        return messagePage(codeHeading_, QStringLiteral("This script does not contain any code cells."),
                           library_icons::code(theme::color::grey600));
    }
    cellList_ = new QListView(this);
    // Model and delegate are made children of the list because a view takes ownership of neither.
    cellList_->setModel(new QStringListModel(data_.cells, cellList_));
    cellList_->setItemDelegate(new CellDelegate(cellList_));
    // A long cell can be taller than the page; scrolling by whole items would make its lower lines
    // hard to reach.
    cellList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows differ in height with their line counts, so the view has to ask sizeHint() for each
    // instead of reusing one size.
    cellList_->setUniformItemSizes(false);
    // A click on a cell opens its code for selecting (never for editing).
    cellList_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    cellList_->setFrameShape(QFrame::NoFrame);
    return cellList_;
}

QWidget* UnifiedScriptPreviewDialog::buildBottomBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    statusIcon_ = new QLabel(bar);
    statusIcon_->setPixmap(
        (isCodeVisible() ? icons::checkCircle(theme::color::green) : icons::info(theme::color::orange))
            .pixmap(18, 18));
    row->addWidget(statusIcon_);
    status_ = new QLabel(isCodeVisible() ? QStringLiteral("You can view and ") + QStringLiteral("edit") +
                                               QStringLiteral(" this script")
                                         : QStringLiteral("Code is hidden, but you can still use it"),
                         bar);
    status_->setStyleSheet(isCodeVisible() ? QStringLiteral("color: #4CAF50;")
                                           : QStringLiteral("color: #FF9800;"));
    row->addWidget(status_, 1);
    // Capturing by reference is fine as the lambda runs only within this method. The click handler
    // below outlives it and therefore copies the action.
    const auto addAction = [&](bool allowed, const QString& label, const QString& refused,
                               const Action& action) {
        action_ = new QPushButton(allowed ? label : refused, bar);
        action_->setEnabled(allowed);
        action_->setStyleSheet(
            allowed ? QStringLiteral("background: #2196F3; color: white; padding: 6px 14px;")
                    : QStringLiteral("background: #bdbdbd; color: #616161; padding: 6px 14px;"));
        // A refused button stays visible with its other label, but is disabled and gets no
        // handler. A click runs the callback and does not close the dialog here.
        if (allowed) connect(action_, &QPushButton::clicked, this, [action] { action(); });
        row->addWidget(action_);
    };
    // Flag and callback are both required, so no button appears without something to call. The two
    // factories set one pair each; if both pairs were set, two buttons would appear and action_
    // would point to the edit button.
    if (showAdd_ && onAdd_)
        addAction(isAddAllowed(), QStringLiteral("Add to Scenario"), QStringLiteral("Cannot Add"), onAdd_);
    if (showEdit_ && onEdit_)
        addAction(isEditAllowed(), QStringLiteral("Edit Script"), QStringLiteral("Edit Restricted"), onEdit_);
    return bar;
}

}  // namespace app
