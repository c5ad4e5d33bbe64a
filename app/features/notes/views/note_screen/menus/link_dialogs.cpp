#include "app/features/notes/views/note_screen/menus/link_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/widgets/overlay_menu.h"
#include "platform/async/await.h"

namespace app {

namespace {

constexpr int kPickerPreferredWidth = 480;
constexpr int kPickerPreferredHeight = 520;

// Waits for `shown` (already presented) to finish and gives what it recorded in `answer`; none when its
// window went first. The dialog, with its fields, goes whichever way the flow ended.
template <typename Dialog, typename Answer>
QCoro::Task<std::optional<Answer>> recordedAnswer(Dialog* shown, std::optional<Answer> Dialog::*answer) {
    const QPointer<QObject> dialog = shown;
    auto answering = norv::dialogAnswer(shown);
    // None: the dialog is being destroyed (its window went), and nothing of it may be read.
    if (!(co_await answering) || !dialog) co_return std::nullopt;
    const std::optional<Answer> recorded = static_cast<Dialog*>(dialog.data())->*answer;
    dialog->deleteLater();
    co_return recorded;
}

}  // namespace

ItemPickerDialog::ItemPickerDialog(QWidget* over, const QList<NoteModel>& notes,
                                   const QList<CanvasModel>& canvases, const QList<QVariantMap>& pdfs)
    : DarkDialog(over, QString()) {
    setObjectName(QStringLiteral("itemPickerDialog"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("dialogTitle"))) heading->hide();
    dropdown_ = new ItemSearchDropdown(notes, canvases, pdfs, [this](const SearchableItem& item) {
        chosen_ = item;
        accept();
    });
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(1, dropdown_, 1);
}

void ItemPickerDialog::presentWithinBounds() {
    present();
    layer()->setPlacement([this](OverlayLayer& into) {
        const int width = std::min(kPickerPreferredWidth, into.width() / 2);
        const int height = std::min(kPickerPreferredHeight, into.height() * 8 / 10);
        setGeometry(QRect((into.width() - width) / 2, (into.height() - height) / 2, width, height));
    });
    // Keys go to the picker now, not on into the text behind it; the search field waits for a click.
    dropdown_->list()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<SearchableItem>> ItemPickerDialog::pick(QWidget* over, QList<NoteModel> notes,
                                                                  QList<CanvasModel> canvases,
                                                                  QList<QVariantMap> pdfs) {
    auto* shown = new ItemPickerDialog(over, notes, canvases, pdfs);
    shown->presentWithinBounds();
    return recordedAnswer(shown, &ItemPickerDialog::chosen_);
}

InsertLinkDialog::InsertLinkDialog(QWidget* over) : DarkDialog(over, QStringLiteral("링크 삽입"), false) {
    setObjectName(QStringLiteral("insertLinkDialog"));
    addText(QStringLiteral("URL"), true);
    url_ = addField(QString(), QStringLiteral("https://example.com"));
    url_->setObjectName(QStringLiteral("linkUrlField"));
    addText(QStringLiteral("표시할 텍스트 (선택사항)"), true);
    text_ = addField(QString(), QStringLiteral("링크 텍스트를 입력하세요"));
    text_->setObjectName(QStringLiteral("linkTextField"));
    addCancelButton();
    connect(addButton(QStringLiteral("삽입")), &QPushButton::clicked, this, [this] {
        const QString url = url_->text().trimmed();
        if (url.isEmpty()) return;
        result_ = LinkDialogResult{url, text_->text().trimmed()};
        accept();
    });
}

QCoro::Task<std::optional<LinkDialogResult>> InsertLinkDialog::ask(QWidget* over) {
    auto* shown = new InsertLinkDialog(over);
    shown->present();
    return recordedAnswer(shown, &InsertLinkDialog::result_);
}

}  // namespace app
