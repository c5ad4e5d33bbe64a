/*
 * Builds the modal form for saving a script and turns its fields into a ScriptSaveResult. The
 * constructor lays out the widgets and connects the buttons; save() alone fills result_ and
 * accepts, so a cancelled dialog leaves it empty. Title, sharing and update choice are read from
 * their widgets at that moment, while the description has been collected in description_ by the
 * editor's callback.
 */
#include "app/features/automation/views/script_save_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/automation/views/markdown_description_editor.h"
#include "app/features/automation/views/sharing_choice.h"

namespace app {

ScriptSaveDialog::ScriptSaveDialog(const QString& initialName, bool isServerScript, bool isOwner,
                                   QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Save Script to Cloud"));
    setModal(true);
    // Its own text colours: the dark editor it opens over gives its labels light text.
    setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(theme::css(theme::color::text)));
    // Takes 70% of the width and 80% of the height of the parent's window: 1000 by 800 gives 700
    // by 640. Without a parent the layout decides the size.
    if (parent && parent->window()) {
        const QSize area = parent->window()->size();
        resize(int(area.width() * 0.7), int(area.height() * 0.8));
    }
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Save Script to Cloud"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);

    column->addWidget(new QLabel(QStringLiteral("Script Title *"), content));
    title_ = new QLineEdit(content);
    title_->setPlaceholderText(QStringLiteral("Enter a descriptive title for your script"));
    // The limit is set before the text, so a longer proposed name is cut to 100 characters. The
    // counter's text repeats the number and has to change with it.
    title_->setMaxLength(100);
    const QString proposed = initialName.trimmed();
    title_->setText(proposed.isEmpty() ? QStringLiteral("Custom Script") : proposed);
    column->addWidget(title_);
    auto* counter = new QLabel(content);
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(QStringLiteral("color: #757575; font-size: 11px;"));
    const auto count = [this, counter] {
        counter->setText(QStringLiteral("%1/100").arg(title_->text().size()));
    };
    // Called once by hand, since the title was set before the connection existed; the default name
    // shows as 13/100. The counter is the connection's context, so the lambda is not called after
    // the label is gone.
    count();
    connect(title_, &QLineEdit::textChanged, counter, count);
    column->addWidget(counter);

    // Both conditions are needed. Otherwise update_ stays null, and save() reports a new script.
    if (isServerScript && isOwner) {
        auto* box = new QFrame(content);
        box->setObjectName(QStringLiteral("updateBox"));
        // The object name in the selector keeps the background on the frame and off the labels
        // inside it.
        box->setStyleSheet(QStringLiteral("#updateBox { background: #e3f2fd; border-radius: 8px; }"));
        auto* boxLayout = new QVBoxLayout(box);
        auto* notice = new QHBoxLayout();
        auto* infoIcon = new QLabel(box);
        infoIcon->setPixmap(icons::info(theme::color::blue).pixmap(18, 18));
        notice->addWidget(infoIcon);
        notice->addWidget(new QLabel(QStringLiteral("This is your existing server script"), box), 1);
        boxLayout->addLayout(notice);
        // The third string of each choice is its value; save() compares against "update", so the
        // two places must agree.
        update_ = new TwoChoices({QStringLiteral("Update existing script"),
                                  QStringLiteral("Modify the original script"), QStringLiteral("update")},
                                 {QStringLiteral("Save as new script"),
                                  QStringLiteral("Create a copy with new name"), QStringLiteral("new")},
                                 QStringLiteral("new"), box);
        boxLayout->addWidget(update_);
        column->addWidget(box);
    }

    sharing_ = new SharingBox(QStringLiteral("Make this script public"),
                              QStringLiteral("Others can find and use this script"),
                              {QStringLiteral("View & Edit"), QStringLiteral("Can view and copy code"),
                               QStringLiteral("fork_edit")},
                              {QStringLiteral("Use Only"), QStringLiteral("Can use but not view code"),
                               QStringLiteral("view_only")},
                              QStringLiteral("fork_edit"), content);
    column->addWidget(sharing_);

    column->addWidget(new QLabel(QStringLiteral("Description (Markdown Supported)"), content));
    // save() reads description_, not the editor, so the text counts as soon as the editor reports
    // it.
    editor_ = new MarkdownDescriptionEditor([this](const QString& text) { description_ = text; }, content);
    column->addWidget(editor_);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // This row belongs to the outer layout, not the scrolled content, so the buttons stay visible
    // however long the form grows.
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ =
        new QPushButton(library_icons::save(theme::color::grey700), QStringLiteral("Save to Cloud"), this);
    save_->setDefault(true);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    outer->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &ScriptSaveDialog::save);
}

void ScriptSaveDialog::save() {
    const QString name = title_->text().trimmed();
    // Tested after trimming: a title of spaces alone is refused, and the dialog stays open with
    // its entries intact.
    if (name.isEmpty()) {
        showSnackBar(this, QStringLiteral("제목을 입력해주세요."), theme::color::orange);
        return;
    }
    const QString description = description_.trimmed();
    // Filled before accept(), because whoever waits for the dialog's acceptance reads result()
    // from then on. A description of blanks becomes none, and the sharing level is passed on even
    // when the script is private.
    result_ =
        ScriptSaveResult{.name = name,
                         .description = description.isEmpty() ? std::nullopt : std::optional(description),
                         .isPublic = sharing_->isPublic(),
                         .shareLevel = sharing_->shareLevel(),
                         .isUpdate = update_ && update_->value() == QLatin1String("update")};
    accept();
}

}  // namespace app
