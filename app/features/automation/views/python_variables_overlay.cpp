/*
 * Draws a floating list of session variables and fills it by running a listing script through the
 * executor. A controller forwards refresh and clear requests to the panel attached to it, and the
 * panel replaces the model's rows, which the delegate paints. A refresh is a coroutine with two
 * waits, one for the script and one for reading its reply in the background, and loading_ keeps a
 * second refresh out meanwhile. Code that changes the rows or the flags has to call redraw
 * afterwards, since visibility, spinner and size are worked out only there.
 */
#include "app/features/automation/views/python_variables_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/features/automation/views/library_icons.h"
#include "platform/async/background.h"
#include "platform/python/python_scripts.h"

namespace app {

namespace {

QString overlayFlagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One painted row: the name with its type in parentheses, and under them the value in a monospace font,
// at most three lines.
class VariableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Used by both sizeHint and paint, so the height reserved for a row matches the place its text
    // is drawn in.
    static constexpr int kPadding = 6;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics name(option.font);
        const QFontMetrics value(monospace(option.font));
        // One line more than the value has breaks, capped at three: "a\nb" has one break and gets
        // 2 lines, a value with 5 breaks gets 3. An empty value still takes one line.
        const int lines =
            std::min(3, int(index.data(PythonVariablesModel::ValueRole).toString().count(u'\n')) + 1);
        return {option.rect.width(), kPadding * 2 + name.height() + 2 + lines * value.height()};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect box = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(theme::color::white);
        const QString name = index.data(PythonVariablesModel::NameRole).toString();
        const QFontMetrics boldMetrics(bold);
        // drawText with a point places the baseline there, so the ascent is added to keep the
        // letters inside the box.
        painter->drawText(box.topLeft() + QPoint(0, boldMetrics.ascent()), name);
        painter->setFont(option.font);
        painter->setPen(theme::color::grey400);
        painter->drawText(
            box.topLeft() + QPoint(boldMetrics.horizontalAdvance(name) + 6, boldMetrics.ascent()),
            u'(' + index.data(PythonVariablesModel::TypeRole).toString() + u')');
        const QFont code = monospace(option.font);
        const QFontMetrics codeMetrics(code);
        painter->setFont(code);
        painter->setPen(theme::color::grey300);
        const QStringList lines = index.data(PythonVariablesModel::ValueRole).toString().split(u'\n');
        // The first value line sits under the name with the same gap of 2 that sizeHint counts.
        int y = box.top() + boldMetrics.height() + 2 + codeMetrics.ascent();
        for (int i = 0; i < std::min<qsizetype>(3, lines.size()); ++i) {
            QString line = lines[i];
            // Only a value with a fourth line gets the mark: of 5 lines the third ends in "…", of
            // exactly 3 none does. Eliding to the box width comes after it.
            if (i == 2 && lines.size() > 3) line += QStringLiteral("…");
            painter->drawText(box.left(), y, codeMetrics.elidedText(line, Qt::ElideRight, box.width()));
            y += codeMetrics.height();
        }
        painter->restore();
    }

private:
    static QFont monospace(const QFont& base) {
        QFont font(QStringLiteral("Fira Code"));
        font.setStyleHint(QFont::Monospace);
        // pointSize() is -1 for a font sized in pixels, hence the fixed 9.
        font.setPointSize(base.pointSize() > 0 ? base.pointSize() - 1 : 9);
        return font;
    }
};

}  // namespace

QCoro::Task<> PythonVariablesController::refreshVariables() {
    printLine(QStringLiteral("🔄 Controller: refreshVariables called, state attached: ") +
              overlayFlagText(attached_));
    if (attached_) {
        // The overlay's coroutine watches for its own deletion, and nothing of the controller is
        // used after the wait.
        auto refreshing = attached_->refreshVariables();
        co_await refreshing;
    }
}

void PythonVariablesController::clearVariables() {
    printLine(QStringLiteral("🧹 Controller: clearVariables called, state attached: ") +
              overlayFlagText(attached_));
    // attached_ is a QPointer, so it also reads as null once the panel has been deleted.
    if (attached_) attached_->clearVariables();
}

QVariant PythonVariablesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const auto& row = rows_[index.row()];
    switch (role) {
        case NameRole:
        case Qt::DisplayRole:
            return row.name;
        case TypeRole:
            return row.type;
        case ValueRole:
            return row.value;
        default:
            return {};
    }
}

// A full reset, so the view forgets its current item and selection. The model does not tell the
// panel, so the caller runs redraw to show or hide it for the new row count.
void PythonVariablesModel::setVariables(QList<norv::python::SessionVariable> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

PythonVariablesOverlay::PythonVariablesOverlay(Executor executor, bool sessionActive,
                                               PythonVariablesController* controller, QWidget* parent)
    : QFrame(parent), executor_(std::move(executor)), sessionActive_(sessionActive) {
    setObjectName(QStringLiteral("variablesOverlay"));
    setStyleSheet(
        QStringLiteral("#variablesOverlay { background: rgba(33, 33, 33, 230); border-radius: 8px; }"));
    setMaximumSize(300, 400);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(library_icons::code(theme::color::lightBlue).pixmap(16, 16));
    auto* title = theme::styledLabel(QStringLiteral("Python Variables"), QStringLiteral("variablesTitle"), 13,
                                     true, theme::color::white, this);
    spinner_ = new QLabel(QStringLiteral("⟳"), this);
    spinner_->setObjectName(QStringLiteral("variablesSpinner"));
    arrow_ = new QToolButton(this);
    arrow_->setAutoRaise(true);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(spinner_);
    header->addWidget(arrow_);
    column->addLayout(header);
    list_ = new QListView(this);
    list_->setModel(&model_);
    // The view does not take ownership of a delegate; list_ as its parent deletes it.
    list_->setItemDelegate(new VariableDelegate(list_));
    list_->setMaximumHeight(320);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    column->addWidget(list_);
    connect(arrow_, &QToolButton::clicked, this, &PythonVariablesOverlay::toggleExpanded);
    // Needed here to attach the controller, as controller_ is still null. It ends in redraw, so
    // spinner_, arrow_ and list_ must have been created before this call.
    update(sessionActive, controller);
    redraw();
}

// controller_ is a plain pointer: the controller must still exist here, or have been replaced
// through update before it went away.
PythonVariablesOverlay::~PythonVariablesOverlay() {
    if (controller_) controller_->detach();
}

void PythonVariablesOverlay::update(bool sessionActive, PythonVariablesController* controller) {
    const bool wasActive = sessionActive_;
    sessionActive_ = sessionActive;
    // Only the change from active to inactive empties the rows; repeated calls with the same state
    // leave them alone.
    if (wasActive && !sessionActive) model_.setVariables({});
    if (controller != controller_) {
        if (controller_) controller_->detach();
        controller_ = controller;
        if (controller_) controller_->attach(this);
    }
    redraw();
}

void PythonVariablesOverlay::clearVariables() {
    model_.setVariables({});
    redraw();
}

void PythonVariablesOverlay::toggleExpanded() {
    expanded_ = !expanded_;
    redraw();
}

QCoro::Task<> PythonVariablesOverlay::refreshVariables() {
    printLine(QStringLiteral("🔄 State: refreshVariables called, session active: ") +
              overlayFlagText(sessionActive_));
    printLine(QStringLiteral("🔄 _refreshVariables: session active: ") + overlayFlagText(sessionActive_) +
              QStringLiteral(", loading: ") + overlayFlagText(loading_));
    // A call made during a running refresh returns at once and does not wait for that refresh's
    // rows.
    if (loading_) co_return;
    if (!sessionActive_) {
        clearVariables();
        co_return;
    }
    loading_ = true;
    redraw();
    // The panel may be deleted while the coroutine waits. This local pointer lives in the
    // coroutine's frame, so it can be tested after each wait before a member is touched.
    QPointer<PythonVariablesOverlay> self(this);
    QString output;
    try {
        auto executing = executor_(norv::python::listVariablesScript());
        output = (co_await executing).output.trimmed();
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Error refreshing variables: ") + QString::fromUtf8(error.what()));
    }
    // After a failed run the output is still empty, so the rows already listed stay and only the
    // loading state ends.
    if (!self) co_return;
    if (!output.isEmpty()) {
        // Read away from the window: a reply can be large.
        struct Read {
            std::optional<QList<norv::python::SessionVariable>> variables;
            QString error;
        };
        // The lambda owns the text and does not capture the panel, so the reading can finish even
        // after the panel is gone.
        auto reading = norv::runInBackground([output = std::move(output)] {
            Read read;
            read.variables = norv::python::readVariablesReply(output, &read.error);
            return read;
        });
        Read read = co_await reading;
        if (!self) co_return;
        if (read.variables) {
            QList<norv::python::SessionVariable>& variables = *read.variables;
            QStringList names;
            for (const auto& variable : variables) names << variable.name;
            printLine(QStringLiteral("📊 Variables parsed: (") + names.join(QStringLiteral(", ")) + u')');
            // The session lists a bounded number and says how many more there are.
            if (!variables.isEmpty() && variables.last().name == QLatin1String("_more"))
                variables.last() = {QStringLiteral("…"),
                                    QStringLiteral("%1 more not listed").arg(variables.last().value),
                                    QString()};
            // An empty list is a valid reply too: it clears the rows, and redraw then hides the
            // panel.
            model_.setVariables(std::move(variables));
        } else {
            printLine(QStringLiteral("Failed to parse variables JSON: ") + read.error);
        }
    }
    // A failed run, an empty reply and an unreadable one all come through here; were the flag left
    // set, the check at the top would turn away later refreshes.
    loading_ = false;
    redraw();
}

void PythonVariablesOverlay::redraw() {
    const bool shown = sessionActive_ && model_.rowCount() > 0;
    if (!shown)
        printLine(QStringLiteral("🚫 Widget hidden: session=") + overlayFlagText(sessionActive_) +
                  QStringLiteral(", variables=") + QString::number(model_.rowCount()));
    setVisible(shown);
    spinner_->setVisible(loading_);
    arrow_->setText(expanded_ ? QStringLiteral("▲") : QStringLiteral("▼"));
    // Collapsing hides the list but keeps the header, and adjustSize then shrinks the frame around
    // what is left.
    list_->setVisible(expanded_);
    adjustSize();
}

}  // namespace app
