#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

#include "platform/routing/change_notifier.h"
#include "platform/routing/router_config.h"

class QWidget;

namespace norv {

class PageStack;
struct Page;

// Decides which pages the window shows. Every navigation first runs the redirects (which may await),
// then the exit hooks of the pages it would remove (a hook that throws is logged and counts as yes),
// and only then changes the page stacks. A newer navigation supersedes one still waiting; the older
// one then changes nothing. Everything runs on the UI thread.
class Router : public QObject {
    Q_OBJECT
public:
    // Goes to config.initialLocation from the event loop, so listeners can connect first.
    explicit Router(RouterConfig config, QObject* parent = nullptr);
    // Deletes the root page stack widget wherever it was placed.
    ~Router() override;

    // Replaces the stacks with the pages of the new location. A page whose route and location stay the
    // same is kept (a different extra alone rebuilds nothing); so is a shell whose routes still frame it.
    void go(const QString& location, const QVariant& extra = {});
    // Pushes the location's page onto the stack of the innermost shown shell that frames it, else onto
    // the root stack. Finishes with the value the page is popped with (invalid when it leaves otherwise).
    QCoro::Task<QVariant> push(const QString& location, const QVariant& extra = {});
    // Removes the top page of the innermost shown stack that has more than one page.
    void pop(const QVariant& result = {});
    bool canPop() const;
    // Re-runs the redirects for the current location; while a navigation waits, right after it.
    void refresh();

    QString location() const;
    const RouteState& currentState() const;
    // True while a navigation waits on a redirect or an exit hook (and before the first one ends).
    bool isNavigating() const;
    // The root page stack, to be placed in the window.
    QWidget* widget() const;
    // Notifies whenever locationChanged is emitted.
    Listenable& locationListenable();
    // The location of a named route, or empty; see RouteTree::locationOf.
    QString namedLocation(const QString& name, const QMap<QString, QString>& pathParameters = {},
                          const QMap<QString, QString>& queryParameters = {}) const;

signals:
    // Once per navigation that changed the shown pages or the location.
    void locationChanged(const QString& location);

private:
    struct Setup;
    struct Request;
    struct Resolution;

    void start(Request request);
    QCoro::Task<> run(Request request);
    QCoro::Task<> navigate(Request& request);
    QCoro::Task<> popTop(Request& request);
    QCoro::Task<Resolution> resolve(const Request& request);
    QCoro::Task<bool> confirmExit(std::vector<const Page*> leaving, quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    // The root stack and, while a shell is on top, the shell's stack, and so on down.
    std::vector<PageStack*> shownStacks() const;
    PageStack* poppableStack() const;
    void finish(bool stacksChanged);
    void settle();

    std::shared_ptr<const Setup> setup_;
    std::unique_ptr<PageStack> root_;
    RouteState state_;
    quint64 generation_ = 0;
    // True from construction: the first navigation is already queued.
    bool navigating_ = true;
    bool refreshQueued_ = false;
    ChangeNotifier locationNotifier_;
    ListenerHandle refreshListener_;
};

}  // namespace norv
