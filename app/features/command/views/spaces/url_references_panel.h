#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFontMetrics>
#include <QFrame>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "app/common/services/chat_stream_types.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace app {

// The frame both answer reference panels share: a column 300 px wide on a very dark grey, a dark-grey line
// on its left, a header with the title and a close button that calls `onClose`, and the content below.
class ReferencePanelFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    ReferencePanelFrame(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);

    QToolButton* closeButton() const { return close_; }
    QString title() const;
    // Where the panel's content goes.
    QVBoxLayout* content() const { return content_; }

private:
    QLabel* title_;
    QToolButton* close_;
    QVBoxLayout* content_;
};

// `text` broken into lines of at most `width` for a painted card: `maxLines` at most, the last cut with an
// ellipsis when text is left over.
QStringList cardLines(const QString& text, const QFontMetrics& metrics, int width, int maxLines);

// The rows of the URL panel: headings and the cards that _buildUrlCard draws.
class UrlReferenceModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { HeadingRole = Qt::UserRole, UrlRole, SnippetRole, GapRole };

    explicit UrlReferenceModel(const ChatResponse& response, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString heading;  // a heading row when set
        UrlInfo link;
        bool gap = false;  // the 24 px gap after the cited sources
    };
    QList<Row> rows_;
};

// The panel of the web pages an answer cited ("인용된 출처") and its search found ("검색 결과"); a card
// opens its page in the browser.
class UrlReferencesPanel : public ReferencePanelFrame {
    Q_OBJECT
public:
    UrlReferencesPanel(ChatResponse response, std::function<void()> onClose, QWidget* parent = nullptr);

    // Whether _buildUrlCard draws a card for `link` (a title that is not "error" in any case, and a URL).
    static bool _buildUrlCard(const UrlInfo& link);
    // The snippet a card shows, or none.
    static std::optional<QString> cardSnippet(const UrlInfo& link);
    // Opens `url` in the browser; a failure is printed only.
    static QCoro::Task<void> _launchUrl(QString url);

    QListView* list() const { return list_; }
    UrlReferenceModel* model() const { return model_; }

private:
    QListView* list_;
    UrlReferenceModel* model_;
};

}  // namespace app
