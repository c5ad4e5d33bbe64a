#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/state/keep_alive_link.h"
#include "platform/state/provider_base.h"
#include "platform/state/provider_subscription.h"

namespace norv {

class ProviderContainer;
class Ref;

namespace detail {

// The state of one provider inside one container, and its place in the dependency graph.
//
// Freshness: a provider whose watched dependency changed is marked `needsBuild`; providers further
// downstream are marked `maybeStale` and, when read, first bring their dependencies up to date and rebuild
// only if one of them really changed. Marked providers that have listeners or dependents are rebuilt right
// after the change was announced; the others on their next read.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ProviderContainer& container, const ProviderBase& provider);
    virtual ~ElementBase();
    ElementBase(const ElementBase&) = delete;
    ElementBase& operator=(const ElementBase&) = delete;

    const ProviderId& id() const { return id_; }
    const QString& name() const { return name_; }
    Ref& ref() const { return *ref_; }
    const std::shared_ptr<Ref>& refHandle() const { return ref_; }

    bool isBuilding() const { return building_; }
    bool isDisposed() const { return disposed_; }

    // Builds if never built or out of date. Throws CircularDependencyError when called during its own build.
    void ensureFresh();
    // Discards the state: runs onDispose callbacks, closes ref.listen subscriptions and keep-alive links.
    // The state is recomputed on the next read, or at once by the container when someone listens.
    void markNeedsBuild();
    void invalidateSelf();
    // Rebuilds if out of date and someone is interested in the result.
    void refreshIfActive();
    void dispose();

    // Records that this provider watches `dependency`. Throws CircularDependencyError if that closes a loop.
    void addDependency(ElementBase& dependency);
    // Auto-dispose and nothing holds it.
    bool canBeDisposed() const;

    ProviderSubscription addListener(std::shared_ptr<ListenerNode> node);
    void removeListener(ListenerNode* node);

    void addDisposeCallback(std::function<void()> callback);
    void ownSubscription(ProviderSubscription subscription);
    KeepAliveLink keepAlive();
    void releaseKeepAlive(KeepAliveToken* token);

protected:
    // Computes the state (implemented by ValueElement with the typed storage).
    virtual void performBuild() = 0;
    // Stops what the current build left running (before a rebuild, and at disposal).
    virtual void discardBuild() {}
    virtual void onDisposed() {}

    // Marks the state as building for the duration of a build.
    class BuildScope {
    public:
        explicit BuildScope(ElementBase& element);
        ~BuildScope();
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

    private:
        ElementBase& element_;
    };

    // Announces a new state: dependents are marked at once, then `deliver` (telling the listeners) and the
    // rebuild of interested dependents run in order on the container's notification queue.
    void stateChanged(std::function<void()> deliver);
    std::vector<std::shared_ptr<ListenerNode>> listenerSnapshot() const { return listeners_; }

private:
    bool hasListenersOrDependents() const { return !listeners_.empty() || !dependents_.empty(); }
    void rebuild();
    void markMaybeStale();
    void unlinkDependencies();
    void removeDependent(ElementBase* dependent);
    void releaseBuildResources();
    bool reaches(const ElementBase& target, std::vector<const ElementBase*>& path,
                 std::vector<const ElementBase*>& visited) const;
    void scheduleDisposeCheckIfUnused();

    ProviderContainer& container_;
    ProviderId id_;
    QString name_;
    bool autoDispose_;
    std::shared_ptr<Ref> ref_;

    bool needsBuild_ = true;
    bool maybeStale_ = false;
    bool building_ = false;
    bool disposed_ = false;

    std::vector<std::shared_ptr<ElementBase>> dependencies_;
    std::vector<ElementBase*> dependents_;
    std::vector<std::shared_ptr<ListenerNode>> listeners_;
    std::vector<std::function<void()>> disposeCallbacks_;
    std::vector<ProviderSubscription> ownedSubscriptions_;
    std::vector<std::shared_ptr<KeepAliveToken>> keepAliveTokens_;
};

}  // namespace detail
}  // namespace norv
