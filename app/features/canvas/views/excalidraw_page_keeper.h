#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/web/web_view.h"

class QWidget;

namespace app {

// A drawing page handed over by the keeper: loaded or still loading, and whether its editor has started.
struct KeptExcalidrawPage {
    norv::web::WebView* view = nullptr;
    bool editorStarted = false;
};

// Keeps one drawing page loaded ahead of use, for a screen inside `parent`: a canvas then opens onto a page
// whose editor has already started, instead of building a web view and loading the page itself. The
// kept page has never shown a drawing; each page is used for one canvas only.
class ExcalidrawPageKeeper : public QObject {
    Q_OBJECT

public:
    explicit ExcalidrawPageKeeper(QWidget* parent);
    ~ExcalidrawPageKeeper() override;

    // Whether note screens keep a page ahead. The program turns it on; screens built by tests leave the
    // web engine alone unless they turn it on themselves.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // Starts loading a page unless one is kept already, in a window composed for web views only
    // (norv::web::composeForWebViews).
    void prepare();
    // The kept page, for the caller to own (none when no page is kept); it may still be loading.
    KeptExcalidrawPage take();
    bool hasReadyPage() const;
    // Places a page handed out by a keeper in `parent`, shown; within the same window it keeps what the
    // engine rendered of it.
    static void adopt(norv::web::WebView* page, QWidget* parent);

signals:
    // The kept page's editor has started.
    void pageReady();

private:
    QWidget* parent_;
    QPointer<norv::web::WebView> page_;
    // The asset folder the page was loaded from: a page of another folder is not handed out.
    QString folder_;
    bool ready_ = false;
    // Kept pages in a row that failed to load or lost their page process.
    int failures_ = 0;
};

}  // namespace app
