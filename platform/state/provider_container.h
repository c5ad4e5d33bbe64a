#pragma once

#include <QString>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/state/element.h"
#include "platform/state/family.h"
#include "platform/state/provider_base.h"
#include "platform/state/provider_subscription.h"
#include "platform/state/value_element.h"

class QObject;

namespace norv {

class Ref;

using ErrorCallback = std::function<void(std::exception_ptr)>;

// Holds the state of every provider that was used, and the dependencies between them.
//
// Everything runs on the thread that owns the container (the UI thread). State changes are announced
// synchronously: when a container call or a notifier's setState returns, every listener concerned was
// told. Changes caused while listeners are being told are queued and announced in order afterwards.
//
// When a watched provider changes, its dependents are marked out of date at once, so reads never see
// stale values. Those with listeners or dependents of their own are rebuilt right away (eagerly); the
// others are rebuilt lazily, on their next read.
class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The provider's current state, built first if needed. Rethrows the error of a failed synchronous build.
    template <typename P>
    typename P::State read(const P& provider) {
        auto element = this->element(provider);
        element->ensureFresh();
        return element->requireState();
    }

    // The notifier (or StateController) of a notifier provider. For an auto-dispose provider the reference
    // stays valid only while something listens to it.
    template <typename P>
    typename P::Notifier& notifier(const P& provider) {
        auto element = this->element(provider);
        element->ensureFresh();
        return element->notifier();
    }

    // Calls onChange(previous, next) — or onChange(next) — after every change of the provider's state;
    // `previous` is empty when there was no value before (first build, or after an error). Errors of a
    // synchronous build go to onError (logged when there is none). fireImmediately calls it once now with
    // the current state and an empty `previous`.
    template <typename P, typename F>
    [[nodiscard]] ProviderSubscription listen(const P& provider, F onChange, bool fireImmediately = false,
                                              ErrorCallback onError = {}) {
        using State = typename P::State;
        auto element = this->element(provider);
        element->ensureFresh();
        auto node = std::make_shared<detail::TypedListener<State>>();
        if constexpr (std::is_invocable_v<F&, const std::optional<State>&, const State&>) {
            node->onChange = std::move(onChange);
        } else {
            static_assert(std::is_invocable_v<F&, const State&>,
                          "listen() takes onChange(previous, next) or onChange(next)");
            node->onChange = [onChange = std::move(onChange)](const std::optional<State>&,
                                                              const State& next) mutable { onChange(next); };
        }
        node->onError = std::move(onError);
        auto subscription = element->addListener(node);
        if (fireImmediately) element->tellCurrent(*node);
        return subscription;
    }

    // Discards the provider's state; it is recomputed at once if something listens to it (async providers
    // then reload while keeping the previous value), otherwise on its next read. Unused providers are left
    // alone.
    void invalidate(const ProviderBase& provider);
    // Invalidates every member of the family present in this container.
    void invalidate(const FamilyBase& family);

    // invalidate() followed by read().
    template <typename P>
    typename P::State refresh(const P& provider) {
        invalidate(provider);
        return read(provider);
    }

    // Whether the provider currently has a state in this container.
    bool exists(const ProviderBase& provider) const;

    // Disposes every provider. The container stays usable and starts from nothing.
    void dispose();

private:
    friend class Ref;
    friend class detail::ElementBase;

    template <typename P>
    std::shared_ptr<typename P::Element> element(const P& provider) {
        using E = typename P::Element;
        if (auto existing = find(provider.id())) return std::static_pointer_cast<E>(existing);
        auto created = std::make_shared<E>(*this, provider);
        insert(created);
        return created;
    }

    std::shared_ptr<detail::ElementBase> find(const detail::ProviderId& id) const;
    void insert(const std::shared_ptr<detail::ElementBase>& element);
    void invalidateElement(detail::ElementBase& element);

    // Notification queue (see ElementBase::stateChanged).
    void enqueue(std::function<void()> job);
    void drain();

    void pushBuilding(detail::ElementBase* element);
    void popBuilding();
    QString cycleThrough(const detail::ElementBase& element) const;

    void scheduleDisposeCheck(detail::ElementBase& element);
    void runDisposeChecks();
    void disposeElement(detail::ElementBase& element);

    std::unordered_map<detail::ProviderId, std::shared_ptr<detail::ElementBase>, detail::ProviderIdHash>
        elements_;
    std::vector<detail::ElementBase*> buildStack_;
    std::deque<std::function<void()>> queue_;
    bool draining_ = false;
    std::vector<std::weak_ptr<detail::ElementBase>> pendingDisposeChecks_;
    bool disposeCheckQueued_ = false;
    std::unique_ptr<QObject> context_;
    // Shared with Refs, which may outlive the container (e.g. in a running coroutine).
    std::shared_ptr<ProviderContainer*> self_;
};

// The one process-wide container, created on first use and never destroyed.
ProviderContainer& container();

}  // namespace norv
