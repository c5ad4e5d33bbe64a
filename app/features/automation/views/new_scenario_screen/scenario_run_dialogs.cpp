/*
 * Builds the dialogs shown around a run: a question before hidden code runs, a progress window for
 * a cell, and the results afterwards. The first two are plain widget trees that take their content
 * in the constructor. The results dialog turns its entries into a two-level item model, and a
 * change of the current row passes the part's whole text to the view below. It also listens to the
 * whole application's events while it exists, so it can notice presses outside itself.
 */
#include "app/features/automation/views/new_scenario_screen/scenario_run_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/features/automation/views/output_line_view.h"

namespace app {

HiddenCodeConsentDialog::HiddenCodeConsentDialog(const QList<HiddenCodeNode>& nodes, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("숨겨진 코드 실행"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* notice =
        new QLabel(QStringLiteral("다음 노드의 코드는 작성자가 숨겨 두어 볼 수 없습니다. 이 코드는 현재 "
                                  "사용자의 권한으로 실행됩니다."));
    notice->setWordWrap(true);
    layout->addWidget(notice);
    QStringList lines;
    for (const HiddenCodeNode& hidden : nodes)
        lines.append(QStringLiteral("• %1 — %2").arg(hidden.node->name, hidden.author));
    listing_ = new QLabel(lines.join(u'\n'));
    // Names and authors are data, so the label must not guess at a format: with automatic
    // detection, markup in a name would be rendered and could change what the user reads before
    // consenting.
    listing_->setTextFormat(Qt::PlainText);
    listing_->setWordWrap(true);
    layout->addWidget(listing_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    run_ = new QPushButton(QStringLiteral("Run"));
    buttons->addWidget(cancel_);
    buttons->addWidget(run_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(run_, &QPushButton::clicked, this, &QDialog::accept);
}

PackageInstallProgress::PackageInstallProgress(const QString& label, double progress, QWidget* parent)
    : QDialog(parent) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(QStringLiteral("Installing ") + label + QStringLiteral("..."));
    title_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    // `progress` is a fraction from 0 to 1, scaled to the bar's 0 to 100 range: cell 1 of 3 gives
    // 0.333 and the bar shows 33.
    bar_->setValue(qRound(progress * 100));
    layout->addWidget(title_);
    layout->addWidget(bar_);
    layout->addWidget(new QLabel(QStringLiteral("Executing...")));
}

QString PackageInstallProgress::title() const {
    return title_->text();
}

int PackageInstallProgress::progressPercent() const {
    return bar_->value();
}

namespace {

// The first lines of `text`, at most `limit` characters, with "…" when there is more.
QString preview(const QString& text, qsizetype limit) {
    // Two limits apply, and the nearer one wins: `limit` characters or the third line feed. For
    // "a\nb\nc\nd" the third feed is at index 5, so the result is "a\nb\nc …". Text that ends
    // exactly at the third feed gets the mark too, because the feed itself is left out.
    qsizetype end = std::min(text.size(), limit);
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i)
        if (text[i] == u'\n' && ++lines == 3) {
            end = i;
            break;
        }
    return end < text.size() ? text.left(end) + QStringLiteral(" …") : text;
}

}  // namespace

ScriptResultsDialog::ScriptResultsDialog(const QList<ScriptResultEntry>& entries, QWidget* parent)
    : QDialog(parent) {
    // Takes four fifths of the parent's top-level window, not of the parent widget itself. Without
    // a parent the size is left to the layout.
    if (parent) resize(parent->window()->width() * 8 / 10, parent->window()->height() * 8 / 10);
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Script Execution Results"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    close_ = new QPushButton(QStringLiteral("✕"));
    close_->setFlat(true);
    header->addWidget(close_);
    layout->addLayout(header);

    model_ = new QStandardItemModel(this);
    for (const ScriptResultEntry& entry : entries) {
        auto* row = new QStandardItem(entry.scriptName);
        row->setEditable(false);
        // Adds one child row under the entry's row. The child shows the part's name and a preview,
        // and carries the whole text in kTextRole, which is what showPart() reads.
        const auto addPart = [row](const QString& name, const QString& text, const QColor& colour) {
            auto* part = new QStandardItem(name + QStringLiteral("\n") + preview(text, kPreview));
            part->setEditable(false);
            part->setForeground(colour);
            // Shared, not copied: the whole text is shown only below.
            part->setData(text, kTextRole);
            row->appendRow(part);
        };
        // Empty parts get no row, so an entry with neither output nor error stands alone and
        // cannot be expanded.
        if (!entry.output.isEmpty()) addPart(QStringLiteral("Output"), entry.output, theme::color::green);
        if (!entry.error.isEmpty()) addPart(QStringLiteral("Error"), entry.error, theme::color::red);
        model_->appendRow(row);
    }
    auto* split = new QSplitter(Qt::Vertical);
    list_ = new QTreeView;
    list_->setHeaderHidden(true);
    // Previews span one to three lines below the part's name, so rows differ in height; uniform
    // heights would size them all like the first.
    list_->setUniformRowHeights(false);
    list_->setWordWrap(true);
    list_->setModel(model_);
    detail_ = new OutputLineView;
    detail_->hide();
    split->addWidget(list_);
    split->addWidget(detail_);
    layout->addWidget(split);
    // Must follow setModel(), which gives the view the selection model connected here.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { showPart(index); });
    connect(close_, &QPushButton::clicked, this, [this] {
        // Emitted on this path alone. Escape and a press outside go straight to reject(), so a
        // listener can tell a deliberate close from a dismissal and drop the results only for the
        // former.
        emit closedByButton();
        reject();
    });
    // The filter sits on the application because a press outside is delivered to some other widget
    // and would not reach this dialog's own handlers.
    qApp->installEventFilter(this);
}

ScriptResultsDialog::~ScriptResultsDialog() {
    qApp->removeEventFilter(this);
}

void ScriptResultsDialog::showPart(const QModelIndex& index) {
    const QVariant text = index.data(kTextRole);
    // Only the output and error rows carry kTextRole. An entry's own row has none, so choosing it
    // hides the detail view.
    if (!text.isValid()) {
        detail_->hide();
        return;
    }
    // The colour comes from the row itself, so the detail view matches the part's green or red
    // without knowing which kind of part it shows.
    detail_->setTextColor(index.data(Qt::ForegroundRole).value<QBrush>().color());
    detail_->setPlainText(text.toString());
    detail_->show();
}

bool ScriptResultsDialog::eventFilter(QObject* watched, QEvent* event) {
    // A press outside the dialog, within the window it belongs to, dismisses it; the results stay.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        // The application filter also sees events sent to objects that are not widgets, such as
        // native window objects; the cast gives null for those and they pass through.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != this && parentWidget() &&
            widget->window() == parentWidget()->window()) {
            reject();
            // The press is consumed: the widget under the pointer does not act on the same click
            // that dismissed the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace app
