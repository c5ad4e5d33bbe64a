#include "app/features/automation/views/new_scenario_screen/scenario_run_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/common/theme.h"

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

ScriptResultsDialog::ScriptResultsDialog(const QList<ScriptResultEntry>& entries, QWidget* parent)
    : QDialog(parent) {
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
        const auto addPart = [row](const QString& name, const QString& text, const QColor& colour) {
            auto* part = new QStandardItem(name + QStringLiteral("\n") + text);
            part->setEditable(false);
            part->setForeground(colour);
            row->appendRow(part);
        };
        if (!entry.output.isEmpty()) addPart(QStringLiteral("Output"), entry.output, theme::color::green);
        if (!entry.error.isEmpty()) addPart(QStringLiteral("Error"), entry.error, theme::color::red);
        model_->appendRow(row);
    }
    list_ = new QTreeView;
    list_->setHeaderHidden(true);
    list_->setUniformRowHeights(false);
    list_->setWordWrap(true);
    list_->setModel(model_);
    layout->addWidget(list_);
    connect(close_, &QPushButton::clicked, this, [this] {
        emit closedByButton();
        reject();
    });
}

}  // namespace app
