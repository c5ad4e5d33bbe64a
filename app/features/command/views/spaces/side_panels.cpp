/*
 * Fills two side panels that extend the web-source section. The spaces panel watches two streams
 * per distinct space, its details and its file list, and keeps their latest states in sections_;
 * each change rebuilds the whole row list from them in the order of spaceIds_. A click comes back
 * from the delegate as a row number, which openSource looks up in the current rows. The web
 * content panel watches nothing itself and only switches its empty state on and off with the added
 * results.
 */
#include "app/features/command/views/spaces/side_panels.h"

#include <QListView>
#include <QSet>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "app/features/command/views/spaces/stored_source_list.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

WebSourcePanel::Texts spaceFilesTexts() {
    return {QStringLiteral("Space 파일 목록 펼치기"), QStringLiteral("Space 파일 목록"),
            QStringLiteral("추가된 목록")};
}

WebSourcePanel::Texts webContentTexts() {
    return {QStringLiteral("웹 콘텐츠 패널 펼치기"), QStringLiteral("웹 콘텐츠 목록"),
            QStringLiteral("추가된 웹 콘텐츠")};
}

// Without a colour the row carries an invalid QColor.
StoredSourceRow panelMessageRow(const QString& text, const QColor& color = {}) {
    StoredSourceRow row;
    row.kind = StoredSourceRow::Kind::message;
    row.text = text;
    row.color = color;
    return row;
}

StoredSourceRow panelLoadingRow() {
    StoredSourceRow row;
    row.kind = StoredSourceRow::Kind::loading;
    return row;
}

}  // namespace

SpaceFilesPanel::SpaceFilesPanel(QStringList spaceIds, bool collapsed, std::function<void()> onToggle,
                                 QWidget* parent)
    : WebSourcePanel(spaceFilesTexts(), collapsed, std::move(onToggle), parent),
      spaceIds_(std::move(spaceIds)) {
    // Model, delegate and view must exist before the watches below, because the first state
    // arrives inside watch() and sectionChanged() then writes to rows_. The view does not take
    // ownership of its model or delegate, so both get this panel as parent.
    rows_ = new StoredSourceModel(this);
    delegate_ = new StoredSourceDelegate(StoredSourceDelegate::Style::compact, this);
    spacesView_ = new QListView;
    spacesView_->setModel(rows_);
    spacesView_->setItemDelegate(delegate_);
    spacesView_->setSelectionMode(QAbstractItemView::NoSelection);
    spacesView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    spacesView_->setMouseTracking(true);
    body()->addWidget(spacesView_);
    connect(delegate_, &StoredSourceDelegate::openRequested, this, [this](int row) { openSource(row); });
    for (const QString& id : spaceIds_) {
        // The first state arrives within watch(), so the sections are all made before any is watched.
        sections_.insert(id, {});
    }
    // The set keeps a repeated id from being watched twice: for a, b, a there are four watches and
    // two sections, while sectionChanged() still lists three blocks.
    for (const QString& id : QSet<QString>(spaceIds_.begin(), spaceIds_.end())) {
        norv::watch(this, spaceDetailStreamProvider(id),
                    [this, id](const norv::AsyncValue<SpaceModel>& space) {
                        sections_[id].space = space;
                        sectionChanged();
                    });
        norv::watch(this, spaceFileInfosProvider(id),
                    [this, id](const norv::AsyncValue<QList<SpaceFileInfo>>& files) {
                        sections_[id].files = files;
                        sectionChanged();
                    });
    }
}

SpaceFilesPanel::~SpaceFilesPanel() = default;

// Rebuilds every row from the stored states, so the order in which the streams answer does not
// matter. With two files in the first space and the second still loading, the rows are heading,
// file, file, loading.
void SpaceFilesPanel::sectionChanged() {
    QList<StoredSourceRow> rows;
    for (const QString& id : spaceIds_) {
        // value() returns a copy, which stays alive for this pass and backs the references taken
        // below.
        const Section section = sections_.value(id);
        const norv::AsyncValue<SpaceModel>& space = section.space;
        // A settled error wins over any value here, and a missing space leaves no rows at all, not
        // even a heading. An error that is being loaded again falls through to the value or the
        // loading row.
        if (space.hasError() && !space.isLoading()) {
            if (!isMissingSpace(space.error()))
                rows.append(
                    panelMessageRow(QStringLiteral("Error: ") + space.errorMessage(), theme::color::red));
            continue;
        }
        if (!space.hasValue()) {
            rows.append(panelLoadingRow());
            continue;
        }
        StoredSourceRow heading;
        heading.kind = StoredSourceRow::Kind::heading;
        heading.spaceId = id;
        heading.text = space.value().title;
        rows.append(heading);
        const norv::AsyncValue<QList<SpaceFileInfo>>& files = section.files;
        // Unlike for the space above, a file list that has a value is shown even if it also has an
        // error. The source rows need the space's storageId, so files are listed only once the
        // space itself has a value.
        if (files.hasValue()) {
            if (files.value().isEmpty()) rows.append(panelMessageRow(QStringLiteral("파일이 없습니다")));
            for (const SpaceFileInfo& file : files.value())
                rows.append(StoredSourceRow::source(id, space.value().storageId, file));
        } else if (files.hasError() && !files.isLoading()) {
            rows.append(panelMessageRow(QStringLiteral("Error loading files: ") + files.errorMessage(),
                                        theme::color::red));
        } else {
            rows.append(panelLoadingRow());
        }
    }
    rows_->setRows(std::move(rows));
}

QCoro::Task<void> SpaceFilesPanel::openSource(int row) {
    if (row < 0 || row >= rows_->rows().size()) co_return;
    // Copied, not referenced: the rows can be replaced by sectionChanged() while this coroutine is
    // suspended. Headings, messages and loading rows match neither branch and open nothing.
    const StoredSourceRow source = rows_->rows().at(row);
    if (source.kind == StoredSourceRow::Kind::video) {
        auto opening = _openYouTubeUrl(this, source.file.url.value_or(QString()));
        co_await opening;
    } else if (source.kind == StoredSourceRow::Kind::file) {
        auto opening = _overViewFile(this, source.storageId, source.file.fileId, source.file.fileName,
                                     source.file.fileExt);
        co_await opening;
    }
}

WebContentPanel::WebContentPanel(bool collapsed, std::function<void()> onToggle, QWidget* parent)
    : WebSourcePanel(webContentTexts(), collapsed, std::move(onToggle), parent) {
    letAddedListFill();
    empty_ = new QWidget;
    auto* column = new QVBoxLayout(empty_);
    // This stretch and the one at the end keep the three labels in the vertical middle.
    column->addStretch();
    auto* globe =
        theme::styledLabel(QStringLiteral("🌐"), QString(), 48, false, theme::color::grey600, nullptr);
    globe->setAlignment(Qt::AlignCenter);
    column->addWidget(globe);
    auto* text = theme::styledLabel(QStringLiteral("웹 콘텐츠가 없습니다"), QStringLiteral("emptyText"), 14,
                                    true, theme::color::grey400, nullptr);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* hint =
        theme::styledLabel(QStringLiteral("위의 \"웹 소스검색\" 버튼을 클릭하여\n웹 콘텐츠를 추가하세요"),
                           QStringLiteral("emptyHint"), 12, false, theme::color::grey500, nullptr);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch();
    body()->addWidget(empty_);
    // Sets the first visibility, since virtual calls made during the base's construction do not
    // reach this class's override. It comes after addWidget() because a widget made visible
    // without a parent opens as a window of its own.
    resultsChanged();
}

void WebContentPanel::resultsChanged() {
    // Called from the base's constructor too, before the empty state exists.
    if (empty_) empty_->setVisible(addedResults().isEmpty());
}

}  // namespace app
