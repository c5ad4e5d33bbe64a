/*
 * Turns go, push, pop and refresh calls into changes of nested page stacks. start() gives each
 * request a new generation number and launches run(), which hands over to navigate() or popTop().
 * For navigate(), resolve() follows redirects to a final location; confirmExit() then asks the
 * pages about to leave, the stacks change, and finish() publishes the new state. Redirects and
 * exit hooks can suspend, so after such a wait the code checks that the router still exists and
 * the generation is still the latest before it touches members. settle() ends the current
 * navigation and runs a queued refresh.
 */
#include "platform/routing/router.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>
#include <exception>

#include "platform/routing/page_stack.h"
#include "platform/routing/route_tree.h"
#include "platform/state/errors.h"

namespace norv {

// The tree points into config.routes, so config must be declared first (members are initialised in
// that order) and the two must live and die together.
struct Router::Setup {
    explicit Setup(RouterConfig routerConfig) : config(std::move(routerConfig)), tree(config.routes) {}

    RouterConfig config;
    RouteTree tree;
};

namespace {

enum class Kind { Go, Push, Pop, Refresh };

// The base for the other state builders: matchedLocation is the whole path, while name, pattern
// and path parameters stay at their defaults.
RouteState unmatchedState(const Location& location, const QVariant& extra) {
    RouteState state;
    state.uri = location.uri;
    state.location = location.text;
    state.matchedLocation = location.path;
    state.queryParameters = location.query;
    state.extra = extra;
    return state;
}

RouteState errorState(const Location& location, const QVariant& extra, const QString& error) {
    RouteState state = unmatchedState(location, extra);
    state.error = error;
    return state;
}

RouteState matchedState(const Location& location, const MatchedEntry& matched, const QVariant& extra) {
    RouteState state = unmatchedState(location, extra);
    state.matchedLocation = matched.matchedLocation;
    state.path = matched.entry->pattern;
    state.pathParameters = matched.pathParameters;
    if (matched.entry->route) state.name = matched.entry->route->name;
    return state;
}

// An empty answer, or the location being visited, means "stay".
bool movesAway(const std::optional<QString>& target, const Location& from) {
    // Compares parsed text, so a target spelled differently that parses to the current location
    // also counts as staying and ends the redirect chain.
    return target && !target->isEmpty() && Location::parse(*target).text != from.text;
}

// Pages for match[from..]: shells hold the pages below them in their own stack. Parent routes get pages
// of their own (at their matched location) only `withParents`.
std::vector<PagePlan> routePlans(const RouteMatch& match, std::size_t from, bool withParents,
                                 const RouteState& leafState) {
    // For "/board/3" matched as shell, "/board", "/board/:index", the result is one shell plan
    // whose inner list holds "/board" and "/board/3", or just "/board/3" without parents.
    std::vector<PagePlan> plans;
    std::vector<PagePlan>* into = &plans;
    for (std::size_t i = from; i < match.size(); ++i) {
        const MatchedEntry& matched = match[i];
        if (matched.entry->shell) {
            into->push_back({matched.entry, leafState, QString(), {}});
            // Everything after a shell goes into its inner list. The outer vector gets no further
            // elements, so this pointer stays valid.
            into = &into->back().inner;
            continue;
        }
        const bool leaf = i + 1 == match.size();
        if (!leaf && (!withParents || !matched.entry->route->builder)) continue;
        // A parent's state is parsed from its own matched path, so it lacks the leaf's query:
        // moving from "/board/3" to "/board/4" leaves the parent's key at "/board".
        RouteState state =
            leaf ? leafState
                 : matchedState(Location::parse(matched.matchedLocation), matched, leafState.extra);
        // Copied before state is moved into the plan on the next line.
        const QString key = state.location;
        into->push_back({matched.entry, std::move(state), key, {}});
    }
    return plans;
}

// The error text is part of the key, so two different errors at the same location give different
// keys. The null entry marks a page that belongs to no route.
PagePlan errorPlan(const RouteState& state) {
    return {nullptr, state, state.location + u'\n' + state.error.value_or(QString()), {}};
}

}  // namespace

// Owned by the frame of run(); navigate() and popTop() borrow it by reference, which holds because
// run() awaits them. Only a push carries a result.
struct Router::Request {
    Kind kind = Kind::Go;
    QString location{};
    QVariant extra{};
    QVariant popResult{};
    std::unique_ptr<PageResult> result{};
    quint64 generation = 0;
};

struct Router::Resolution {
    // Empty when the error page is to be shown.
    std::optional<RouteMatch> match{};
    RouteState state{};
    bool superseded = false;

    std::vector<PagePlan> plans(std::size_t from, bool withParents) const {
        if (!match) return {errorPlan(state)};
        return routePlans(*match, from, withParents, state);
    }
};

Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent),
      setup_(std::make_shared<Setup>(std::move(config))),
      root_(std::make_unique<PageStack>(QStringLiteral("root"))) {
    if (const auto& listenable = setup_->config.refreshListenable) {
        refreshListener_ = listenable->addListener([this] { refresh(); });
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Generation 0 means nothing has started yet. A go() or push() made before the event
            // loop gets here takes precedence over the initial location.
            if (generation_ == 0) start({.kind = Kind::Go, .location = setup_->config.initialLocation});
        },
        Qt::QueuedConnection);
}

Router::~Router() {
    // Dropped first, so that no notification can call refresh() while the stacks are being torn
    // down.
    refreshListener_.reset();
    delete root_->widget();
    root_.reset();
}

void Router::go(const QString& location, const QVariant& extra) {
    start({.kind = Kind::Go, .location = location, .extra = extra});
}

QCoro::Task<QVariant> Router::push(const QString& location, const QVariant& extra) {
    auto result = std::make_unique<PageResult>();
    // Taken before the request is started: start() moves the result away and may even complete the
    // navigation before it returns.
    auto value = result->value();
    start({.kind = Kind::Push, .location = location, .extra = extra, .result = std::move(result)});
    return value;
}

void Router::pop(const QVariant& result) {
    // Returns before start(), so a pop with nothing to remove does not supersede a navigation that
    // is still waiting.
    if (!canPop()) return;
    start({.kind = Kind::Pop, .popResult = result});
}

bool Router::canPop() const {
    return poppableStack() != nullptr;
}

void Router::refresh() {
    if (navigating_) {
        // Starting now would supersede the waiting navigation. The flag also merges several
        // refreshes into one.
        refreshQueued_ = true;
        return;
    }
    start({.kind = Kind::Refresh, .location = state_.location, .extra = state_.extra});
}

QString Router::location() const {
    return state_.location;
}

const RouteState& Router::currentState() const {
    return state_;
}

bool Router::isNavigating() const {
    return navigating_;
}

QWidget* Router::widget() const {
    return root_->widget();
}

Listenable& Router::locationListenable() {
    return locationNotifier_;
}

QString Router::namedLocation(const QString& name, const QMap<QString, QString>& pathParameters,
                              const QMap<QString, QString>& queryParameters) const {
    return setup_->tree.locationOf(name, pathParameters, queryParameters);
}

void Router::start(Request request) {
    // From here on every earlier request fails isCurrent(). With go A as 1 and go B as 2, A finds
    // 1 != 2 when its redirect answers and gives up.
    request.generation = ++generation_;
    navigating_ = true;
    // Not awaited: the coroutine frame frees itself when it finishes.
    run(std::move(request));
}

QCoro::Task<> Router::run(Request request) {
    QPointer<Router> self(this);
    // Keeps the callbacks (and what their coroutines captured) alive even if the router goes away.
    const auto setup = setup_;
    // Nobody awaits run(), so this is the last place where a failure can be reported.
    try {
        if (request.kind == Kind::Pop) {
            auto popping = popTop(request);
            co_await popping;
        } else {
            auto navigating = navigate(request);
            co_await navigating;
        }
    } catch (...) {
        qWarning().noquote() << "navigation to" << request.location
                             << "failed:" << describeError(std::current_exception());
    }
    // A superseded request must not settle, since navigating_ now belongs to the newer one. self
    // is tested first because isCurrent() reads a member.
    if (self && isCurrent(request.generation)) settle();
}

QCoro::Task<> Router::navigate(Request& request) {
    // resolve() and confirmExit() say so when a newer navigation (or the router's end) overtook this one.
    auto resolving = resolve(request);
    Resolution resolution = co_await resolving;
    // Must precede any use of members: superseded can also mean that the router is gone.
    if (resolution.superseded) co_return;

    // The redirects still lead to the same place with the same error, so the pages stay untouched
    // and no exit hook is asked.
    if (request.kind == Kind::Refresh && resolution.state.location == state_.location &&
        resolution.state.error == state_.error) {
        co_return;
    }

    if (request.kind == Kind::Push) {
        PageStack* target = root_.get();
        std::size_t from = 0;
        if (resolution.match) {
            const RouteMatch& match = *resolution.match;
            const auto stacks = shownStacks();
            // Searches from the innermost stack outwards and stops at the first shell that is also
            // part of the match. If that shell is match[0], its inner stack becomes the target and
            // from is 1, so the shell is not built a second time. An error page finds no frame and
            // lands on the root stack.
            for (auto stack = stacks.rbegin(); stack != stacks.rend() && target == root_.get(); ++stack) {
                const Page* page = (*stack)->top();
                if (!page->isShell()) continue;
                const auto framing = std::find_if(match.begin(), match.end(), [&](const MatchedEntry& m) {
                    return m.entry == page->entry;
                });
                if (framing == match.end()) continue;
                target = page->inner.get();
                from = static_cast<std::size_t>(framing - match.begin()) + 1;
            }
        }
        // Without parents there is exactly one plan at this level: the leaf, or a shell wrapping
        // the rest. Since the match ends in a Route, something is left after the framing shell.
        target->push(resolution.plans(from, false).front(), setup_->config.errorBuilder,
                     std::move(request.result));
        finish(true);
        co_return;
    }

    const auto plans = resolution.plans(0, true);
    auto confirming = confirmExit(root_->pagesLeaving(plans), request.generation);
    // False stands for a refusal as well as for being superseded; in both cases the stacks stay as
    // they are.
    if (!co_await confirming) co_return;
    finish(root_->replace(plans, setup_->config.errorBuilder));
}

QCoro::Task<> Router::popTop(Request& request) {
    // pop() made sure there is one.
    PageStack* stack = poppableStack();
    // Popping a shell also removes the pages inside it, so their exit hooks have to be asked too.
    std::vector<const Page*> leaving;
    appendWithInner(*stack->top(), leaving);
    // Not superseded, so the stacks are as they were.
    auto confirming = confirmExit(std::move(leaving), request.generation);
    if (!co_await confirming) co_return;
    // The page leaves the stack before its result is delivered, and is destroyed before finish()
    // tells listeners about the page now on top.
    std::unique_ptr<Page> page = stack->pop();
    if (page->result) page->result->set(request.popResult);
    page.reset();
    finish(true);
}

QCoro::Task<Router::Resolution> Router::resolve(const Request& request) {
    QPointer<Router> self(this);
    const quint64 generation = request.generation;
    const QVariant extra = request.extra;
    // A negative limit counts as 0, which turns the first redirect into an error.
    const int limit = std::max(0, setup_->config.redirectLimit);
    Location location = Location::parse(request.location);
    // Starts with the requested location, so size() - 1 is the number of redirects followed.
    QStringList visited{location.text};

    while (true) {
        Resolution resolution;
        resolution.match = setup_->tree.match(location);
        resolution.state = resolution.match ? matchedState(location, resolution.match->back(), extra)
                                            : unmatchedState(location, extra);
        std::optional<QString> target;
        std::exception_ptr failure;
        try {
            // The reference stays valid across the await because run() holds the setup.
            if (const Redirect& redirect = setup_->config.redirect) {
                auto redirecting = redirect(resolution.state);
                target = co_await redirecting;
                if (!self || !isCurrent(generation)) co_return Resolution{.superseded = true};
            }
            // Route redirects run from the outermost entry to the leaf, and all receive the leaf's
            // state. The first target that moves away ends the loop; if the global redirect
            // already moved away, none of them runs.
            for (std::size_t i = 0;
                 resolution.match && i < resolution.match->size() && !movesAway(target, location); ++i) {
                const Route* route = (*resolution.match)[i].entry->route;
                if (!route || !route->redirect) continue;
                auto redirecting = route->redirect(resolution.state);
                target = co_await redirecting;
                if (!self || !isCurrent(generation)) co_return Resolution{.superseded = true};
            }
        } catch (...) {
            // Kept for after the try block, where a superseded navigation is sorted out before the
            // failure becomes an error page.
            failure = std::current_exception();
        }
        if (failure) {
            if (!self || !isCurrent(generation)) co_return Resolution{.superseded = true};
            resolution.match.reset();
            resolution.state = errorState(location, extra,
                                          QStringLiteral("redirect failed: %1").arg(describeError(failure)));
            co_return resolution;
        }

        if (!movesAway(target, location)) {
            if (!resolution.match) {
                // Judged only once no redirect moves away, so an unknown location, or a route
                // without a builder, can still serve as a starting point for a redirect.
                resolution.state =
                    errorState(location, extra, QStringLiteral("no route for %1").arg(location.text));
            } else if (!resolution.match->back().entry->route->builder) {
                resolution.match.reset();
                resolution.state =
                    errorState(location, extra, QStringLiteral("no page for %1").arg(location.text));
            }
            co_return resolution;
        }

        location = Location::parse(*target);
        visited.append(location.text);
        // With a limit of 5, five redirects give 6 entries and pass (5 > 5 is false); a sixth
        // gives 7 and ends on the error page. Only the count matters, so a long chain without
        // repeats fails as well.
        if (visited.size() - 1 > limit) {
            Resolution loop;
            loop.state = errorState(
                location, extra,
                QStringLiteral("redirect loop detected: %1").arg(visited.join(QStringLiteral(" => "))));
            co_return loop;
        }
    }
}

QCoro::Task<bool> Router::confirmExit(std::vector<const Page*> leaving, quint64 generation) {
    QPointer<Router> self(this);
    // Copied now: a superseding navigation may delete the pages while a hook waits.
    std::vector<std::pair<const ExitHook*, RouteState>> hooks;
    // Error pages have no entry and shells no route, so neither is asked. The hook pointers lead
    // into the config, which run() keeps alive.
    for (const Page* page : leaving) {
        if (page->entry && page->entry->route && page->entry->route->onExit) {
            hooks.emplace_back(&page->entry->route->onExit, page->state);
        }
    }
    // Asked one after another; the first refusal ends the round and later hooks are not called.
    // With no hooks the answer is yes.
    for (const auto& [hook, state] : hooks) {
        bool allowed = true;
        try {
            auto allowing = (*hook)(state);
            allowed = co_await allowing;
        } catch (...) {
            qWarning().noquote() << "exit hook of" << state.location
                                 << "failed, leaving anyway:" << describeError(std::current_exception());
        }
        if (!self || !isCurrent(generation) || !allowed) co_return false;
    }
    co_return true;
}

std::vector<PageStack*> Router::shownStacks() const {
    std::vector<PageStack*> stacks;
    // Goes from the root inwards and ends at an empty stack or at a top page without an inner
    // stack, so each stack in the result has a top page.
    for (PageStack* stack = root_.get(); stack && stack->top(); stack = stack->top()->inner.get()) {
        stacks.push_back(stack);
    }
    return stacks;
}

PageStack* Router::poppableStack() const {
    const auto stacks = shownStacks();
    // If the root holds two pages and the shell on top has a single inner page, the root is chosen
    // and the whole shell goes; with two inner pages only the inner one goes.
    const auto found =
        std::find_if(stacks.rbegin(), stacks.rend(), [](PageStack* s) { return s->pages().size() > 1; });
    return found == stacks.rend() ? nullptr : *found;
}

void Router::finish(bool stacksChanged) {
    const auto stacks = shownStacks();
    // The innermost top page decides the router's state.
    const RouteState next = stacks.empty() ? RouteState() : stacks.back()->top()->state;
    std::vector<std::pair<const ShellListener*, QPointer<QWidget>>> toTell;
    for (PageStack* stack : stacks) {
        Page* page = stack->top();
        if (!page->isShell() || page->state == next) continue;
        // All shell pages and state_ are updated before the first listener runs, so a listener
        // that reads the router sees the finished navigation.
        page->state = next;
        if (page->entry->shell->onLocationChanged)
            toTell.emplace_back(&page->entry->shell->onLocationChanged, page->widget);
    }
    // Must be worked out before state_ is overwritten.
    const bool moved = next.location != state_.location;
    state_ = next;

    QPointer<Router> self(this);
    const quint64 generation = generation_;
    // A listener may navigate at once; that navigation then reports for itself.
    const auto overtaken = [&] { return !self || !isCurrent(generation); };
    for (const auto& [listener, shell] : toTell) {
        // The QPointer is null if an earlier listener caused this shell's widget to be deleted.
        if (shell) (*listener)(shell, next);
        if (overtaken()) return;
    }
    // A change of extra alone can get this far: shells have been told, but no signal follows.
    if (!stacksChanged && !moved) return;
    emit locationChanged(next.location);
    // A slot connected to the signal may have deleted the router.
    if (self) locationNotifier_.notifyListeners();
}

void Router::settle() {
    // Cleared first, because refresh() would otherwise just queue itself again.
    navigating_ = false;
    if (std::exchange(refreshQueued_, false)) refresh();
}

}  // namespace norv
