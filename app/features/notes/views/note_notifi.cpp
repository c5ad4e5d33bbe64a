/*
 * Builds a fixed help page once, in the constructor, and leaves it unchanged afterwards. A header
 * row with an icon and the title goes on top, then one label for each entry of lines(), and the
 * finished page is handed to the scroll area last. The same lines() list is public, so the texts
 * can be read without building the widget.
 */
#include "app/features/notes/views/note_notifi.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {
constexpr int kNotifiTitleSize = 24;
constexpr int kNotifiTitleGap = 40;
constexpr int kNotifiLineGap = 5;
}  // namespace

NoteNotifi::NoteNotifi(QWidget* parent) : QScrollArea(parent), title_(new QLabel) {
    setObjectName(QStringLiteral("noteNotifi"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kNotifiLineGap);

    auto* icon = new QLabel;
    icon->setPixmap(icons::terminal(theme::color::text).pixmap(kNotifiTitleSize, kNotifiTitleSize));
    title_->setObjectName(QStringLiteral("noteNotifiTitle"));
    title_->setText(QStringLiteral("노트편집 명령어 소개"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(kNotifiTitleSize);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(icon);
    header->addWidget(title_);
    header->addStretch();
    layout->addLayout(header);
    // The layout already puts its own spacing between the header and the first line, so the spacer
    // holds only the rest: 40 - 5 = 35, and 35 + 5 gives the full gap of 40.
    layout->addSpacing(kNotifiTitleGap - kNotifiLineGap);

    for (const QString& text : lines()) {
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("noteNotifiLine"));
        // Left to guess, a label may take a text for rich text, where runs of spaces collapse.
        // Plain text keeps each line as written.
        label->setTextFormat(Qt::PlainText);
        lineLabels_.append(label);
        layout->addWidget(label);
    }
    // The page grows with the scroll area, and the stretch takes the spare height so that the
    // lines stay packed at the top.
    layout->addStretch();
    // The scroll area takes ownership of the page, and with it of the labels. The layout has to be
    // in place before this call.
    setWidget(page);
}

const QStringList& NoteNotifi::lines() {
    // The double spaces belong to the lines.
    static const QStringList kLines = {
        QStringLiteral("✅  /  = 슬래시명령어"),
        QStringLiteral("✅ @  = 노트 간 연결"),
        QStringLiteral("✅ # + 스페이스바 = 제목1"),
        QStringLiteral("✅ ## + 스페이스바 = 제목2"),
        QStringLiteral("✅ ### + 스페이스바 = 제목3"),
        QStringLiteral("✅ #### + 스페이스바 = 제목4"),
        QStringLiteral("✅ ##### + 스페이스바 = 제목5"),
        QStringLiteral("✅ > + 스페이스바 = 인용구"),
        QStringLiteral("✅ ``` + 스페이스바 = 코드블록"),
        QStringLiteral("✅ [ ] + 스페이스바 = 할 일 목록"),
        QStringLiteral("✅ - 또는 * + 스페이스바 = 불릿"),
        QStringLiteral("✅ 1. + 스페이스바 = 숫자 리스트"),
        QStringLiteral("✅ Tab = 들여쓰기"),
        QStringLiteral("✅ Shift + Tab  = 내여쓰기"),
        QStringLiteral("✅ 블록선택 후 Ctrl(command) + B = 굵게"),
        QStringLiteral("✅ 블록선택 후 Ctrl(command) + U = 밑줄"),
        QStringLiteral("✅ 블록선택 후 Ctrl(command) + I = 기울임꼴"),
        QStringLiteral("✅ 블록선택 후 Ctrl(command) + shift + S = 취소선"),
    };
    return kLines;
}

}  // namespace app
