/*
 * Keeps one provider's state current inside a container and maintains its edges in the dependency
 * graph. A change marks direct dependents dirty and those further down possibly stale, then queues
 * the listener delivery and the rebuilds; a read goes through ensureFresh(), which settles the
 * doubt by refreshing dependencies first. Edges own the dependency but point raw at the dependent,
 * so both ends must be changed together. Listener nodes and keep-alive tokens carry a raw pointer
 * back to the element, which is nulled when the element lets go of them.
 */
#include "platform/state/element.h"

#include <QDebug>
#include <algorithm>

#include "platform/state/errors.h"
#include "platform/state/provider_container.h"
#include "platform/state/ref.h"

namespace norv::detail {

namespace {

// Taking &*entry reduces raw and shared pointers to a plain address, so one helper serves lists of
// either; an absent item is ignored.
template <typename Container, typename Pointer>
void eraseOne(Container& items, Pointer item) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& entry) { return &*entry == item; });
    if (it != items.end()) items.erase(it);
}

// Swallows exceptions so that one failing callback cannot cut short the remaining cleanup.
void runGuarded(const std::function<void()>& callback, const QString& providerName) {
    try {
        callback();
    } catch (const std::exception& e) {
        qCritical().noquote() << "onDispose callback of" << providerName << "failed:" << e.what();
    } catch (...) {
        qCritical().noquote() << "onDispose callback of" << providerName << "failed";
    }
}

}  // namespace

ElementBase::ElementBase(ProviderContainer& container, const ProviderBase& provider)
    : container_(container),
      id_(provider.id()),
      name_(provider.name()),
      autoDispose_(provider.options().autoDispose),
      ref_(new Ref(container.self_, this)) {}

ElementBase::~ElementBase() {
    // Subscriptions and links can outlive the element; a null pointer tells them that it is gone.
    for (const auto& node : listeners_) node->element = nullptr;
    for (const auto& token : keepAliveTokens_) token->element = nullptr;
    for (const auto& dependency : dependencies_) eraseOne(dependency->dependents_, this);
    ref_->detach();
}

void ElementBase::ensureFresh() {
    if (building_) {
        throw CircularDependencyError(
            ("Circular dependency between providers: " + container_.cycleThrough(*this)).toStdString());
    }
    // Say C watches B and B watches A: a change of A marks B dirty and C only maybe stale. Reading
    // C rebuilds B first, and C rebuilds only if B then announced a change.
    if (!needsBuild_ && maybeStale_) {
        maybeStale_ = false;
        // Bringing a dependency up to date marks this element dirty if that dependency really changed.
        const auto dependencies = dependencies_;
        for (const auto& dependency : dependencies) {
            dependency->ensureFresh();
            // The rebuild drops the old dependencies and may not watch the remaining ones again,
            // so refreshing those could be wasted work.
            if (needsBuild_) break;
        }
    }
    if (needsBuild_) rebuild();
    container_.drain();
}

void ElementBase::rebuild() {
    const auto self = shared_from_this();
    // Cleared before building, so that a mark set by markNeedsBuild() during the build survives
    // it.
    needsBuild_ = false;
    maybeStale_ = false;
    releaseBuildResources();
    // The build records its dependencies afresh, so one it no longer watches stops triggering
    // rebuilds.
    unlinkDependencies();
    performBuild();
}

void ElementBase::markNeedsBuild() {
    if (disposed_) return;
    if (building_) {
        // A dependency changed while this build was using it: the result is stale already.
        needsBuild_ = true;
        return;
    }
    if (needsBuild_) return;
    needsBuild_ = true;
    // Resources go at the moment of marking, not at the rebuild, which may come much later or not
    // at all.
    releaseBuildResources();
}

void ElementBase::invalidateSelf() {
    if (disposed_) return;
    if (building_) throw std::logic_error(name_.toStdString() + " invalidated itself while building");
    container_.invalidateElement(*this);
}

void ElementBase::refreshIfActive() {
    if (!disposed_ && needsBuild_ && !building_ && hasListenersOrDependents()) rebuild();
}

void ElementBase::markMaybeStale() {
    for (auto* dependent : dependents_) {
        // An element already flagged ends the descent, so in a diamond the shared tail is walked
        // once.
        if (dependent->maybeStale_) continue;
        dependent->maybeStale_ = true;
        dependent->markMaybeStale();
    }
}

// Marking comes before delivery, so a listener that reads a dependent gets a recomputed value
// rather than the old one.
void ElementBase::stateChanged(std::function<void()> deliver) {
    const auto dependents = dependents_;
    for (auto* dependent : dependents) {
        dependent->markNeedsBuild();
        dependent->markMaybeStale();
    }
    container_.enqueue(std::move(deliver));
    // A weak pointer keeps the queued step from prolonging the element's life.
    container_.enqueue([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<ElementBase>> dependents;
        // Rebuilding a dependent unlinks and relinks it in dependents_, so the loop needs its own
        // list, with owning pointers.
        for (auto* dependent : self->dependents_) dependents.push_back(dependent->shared_from_this());
        for (const auto& dependent : dependents) dependent->refreshIfActive();
    });
    container_.drain();
}

void ElementBase::releaseBuildResources() {
    // The lists are emptied first, so whatever a callback registers lands in the fresh members and
    // is not lost in this pass.
    auto callbacks = std::exchange(disposeCallbacks_, {});
    auto subscriptions = std::exchange(ownedSubscriptions_, {});
    auto tokens = std::exchange(keepAliveTokens_, {});
    // Detached before the callbacks run, which turns a close() made inside one of them into a
    // no-op.
    for (const auto& token : tokens) token->element = nullptr;
    discardBuild();
    for (const auto& callback : callbacks) runGuarded(callback, name_);
    subscriptions.clear();
    // Dropping the tokens here bypasses releaseKeepAlive(), so the check it would have scheduled
    // is made up for.
    if (!tokens.empty()) scheduleDisposeCheckIfUnused();
}

void ElementBase::dispose() {
    if (disposed_) return;
    const auto self = shared_from_this();
    // Set before any callback runs, so that nested calls to dispose() or markNeedsBuild() return
    // at once.
    disposed_ = true;
    releaseBuildResources();
    // Follows the onDispose callbacks, so a notifier is still attached while they run.
    onDisposed();
    unlinkDependencies();
    for (const auto& node : std::exchange(listeners_, {})) node->element = nullptr;
    ref_->detach();
}

void ElementBase::addDependency(ElementBase& dependency) {
    const bool known = std::any_of(dependencies_.begin(), dependencies_.end(),
                                   [&](const auto& existing) { return existing.get() == &dependency; });
    if (known) return;
    // Synchronous loops are caught by ensureFresh(); this catches loops closed by a watch made after an
    // asynchronous build resumed. Only a provider that has dependents can be part of a loop.
    if (&dependency == this || !dependents_.empty()) {
        std::vector<const ElementBase*> path;
        std::vector<const ElementBase*> visited;
        // If B watches C and C watches A, then A watching B yields the path B, C, A and the
        // message "A -> B -> C -> A". Self-watching skips the search and leaves the path empty.
        if (&dependency == this || dependency.reaches(*this, path, visited)) {
            QStringList names{name_};
            for (const auto* element : path) names << element->name_;
            if (&dependency == this) names << name_;
            throw CircularDependencyError(
                ("Circular dependency between providers: " + names.join(QStringLiteral(" -> ")))
                    .toStdString());
        }
    }
    dependencies_.push_back(dependency.shared_from_this());
    dependency.dependents_.push_back(this);
}

// Depth-first search along dependencies; on success path holds the route including the target, on
// failure it is restored. The visited list spares shared branches a second search.
bool ElementBase::reaches(const ElementBase& target, std::vector<const ElementBase*>& path,
                          std::vector<const ElementBase*>& visited) const {
    if (std::find(visited.begin(), visited.end(), this) != visited.end()) return false;
    visited.push_back(this);
    path.push_back(this);
    if (this == &target) return true;
    for (const auto& dependency : dependencies_) {
        if (dependency->reaches(target, path, visited)) return true;
    }
    path.pop_back();
    return false;
}

void ElementBase::unlinkDependencies() {
    // The detached list keeps each dependency alive until its removeDependent() has returned.
    for (const auto& dependency : std::exchange(dependencies_, {})) dependency->removeDependent(this);
}

void ElementBase::removeDependent(ElementBase* dependent) {
    eraseOne(dependents_, dependent);
    scheduleDisposeCheckIfUnused();
}

bool ElementBase::canBeDisposed() const {
    return autoDispose_ && !disposed_ && !building_ && listeners_.empty() && dependents_.empty() &&
           keepAliveTokens_.empty();
}

void ElementBase::scheduleDisposeCheckIfUnused() {
    if (canBeDisposed()) container_.scheduleDisposeCheck(*this);
}

ProviderSubscription ElementBase::addListener(std::shared_ptr<ListenerNode> node) {
    node->element = this;
    listeners_.push_back(node);
    return ProviderSubscription(std::move(node));
}

void ElementBase::removeListener(ListenerNode* node) {
    node->element = nullptr;
    eraseOne(listeners_, node);
    scheduleDisposeCheckIfUnused();
}

void ElementBase::addDisposeCallback(std::function<void()> callback) {
    disposeCallbacks_.push_back(std::move(callback));
}

void ElementBase::ownSubscription(ProviderSubscription subscription) {
    ownedSubscriptions_.push_back(std::move(subscription));
}

KeepAliveLink ElementBase::keepAlive() {
    auto token = std::make_shared<KeepAliveToken>();
    token->element = this;
    // The element holds the owning reference while the link gets a weak one, so the element alone
    // decides how long the token lives.
    keepAliveTokens_.push_back(token);
    return KeepAliveLink(token);
}

void ElementBase::releaseKeepAlive(KeepAliveToken* token) {
    token->element = nullptr;
    eraseOne(keepAliveTokens_, token);
    scheduleDisposeCheckIfUnused();
}

ElementBase::BuildScope::BuildScope(ElementBase& element) : element_(element) {
    element_.building_ = true;
    element_.container_.pushBuilding(&element_);
}

// Running in a destructor, this also resets the flag and the container's build stack when a build
// throws.
ElementBase::BuildScope::~BuildScope() {
    element_.building_ = false;
    element_.container_.popBuilding();
}

}  // namespace norv::detail
