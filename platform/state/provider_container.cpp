/*
 * Keeps one element per provider id and coordinates builds, notifications and disposal around it.
 * Invalidating marks an element out of date and queues its refresh as a job. drain() runs queued
 * jobs only when no build and no other drain is in progress, so nested operations leave theirs to
 * the outermost one. Disposal of unused elements waits for the Qt event loop, where each candidate
 * is checked again before it is removed.
 */
#include "platform/state/provider_container.h"

#include <QDebug>
#include <QObject>
#include <QStringList>
#include <algorithm>

namespace norv {

ProviderContainer::ProviderContainer()
    : context_(std::make_unique<QObject>()), self_(std::make_shared<ProviderContainer*>(this)) {}

ProviderContainer::~ProviderContainer() {
    // Runs while self_ still points here, so a Ref used in an onDispose callback can reach the
    // container; after the reset below, Ref::container() throws.
    dispose();
    *self_ = nullptr;
}

std::shared_ptr<detail::ElementBase> ProviderContainer::find(const detail::ProviderId& id) const {
    auto it = elements_.find(id);
    return it == elements_.end() ? nullptr : it->second;
}

void ProviderContainer::insert(const std::shared_ptr<detail::ElementBase>& element) {
    elements_.emplace(element->id(), element);
    // An auto-dispose provider that is only read goes away after this event-loop turn.
    if (element->canBeDisposed()) scheduleDisposeCheck(*element);
}

bool ProviderContainer::exists(const ProviderBase& provider) const {
    return elements_.contains(provider.id());
}

void ProviderContainer::invalidate(const ProviderBase& provider) {
    if (auto element = find(provider.id())) invalidateElement(*element);
}

void ProviderContainer::invalidate(const FamilyBase& family) {
    // Refreshing a member can run builds that insert elements, so the members are collected first
    // instead of being invalidated while iterating over elements_.
    std::vector<std::shared_ptr<detail::ElementBase>> members;
    for (const auto& [id, element] : elements_) {
        if (id.key && id.origin.get() == family.token()) members.push_back(element);
    }
    for (const auto& member : members) invalidateElement(*member);
}

void ProviderContainer::invalidateElement(detail::ElementBase& element) {
    element.markNeedsBuild();
    // Inside a build or another drain the job runs later, when the element may be gone, hence the
    // weak pointer.
    enqueue([weak = element.weak_from_this()] {
        if (auto self = weak.lock()) self->refreshIfActive();
    });
    drain();
}

void ProviderContainer::dispose() {
    // onDispose callbacks may read providers again; those are disposed in the next round.
    for (int round = 0; round < 8 && !elements_.empty(); ++round) {
        // Emptying the map first lets callbacks insert new elements without disturbing this loop.
        auto elements = std::exchange(elements_, {});
        for (const auto& [id, element] : elements) element->dispose();
    }
    queue_.clear();
    pendingDisposeChecks_.clear();
}

void ProviderContainer::enqueue(std::function<void()> job) {
    queue_.push_back(std::move(job));
}

void ProviderContainer::drain() {
    // Listeners never run inside a build; the outermost operation delivers once the builds are done.
    if (draining_ || !buildStack_.empty()) return;
    draining_ = true;
    while (!queue_.empty()) {
        // Taken off the queue before it runs, since a job may enqueue more or clear the queue
        // through dispose().
        auto job = std::move(queue_.front());
        queue_.pop_front();
        // A failing job must not escape: draining_ would stay true and every later drain() would
        // return at once.
        try {
            job();
        } catch (const std::exception& e) {
            qCritical() << "Provider listener failed:" << e.what();
        } catch (...) {
            qCritical() << "Provider listener failed";
        }
    }
    draining_ = false;
}

// Needs a matching popBuilding() even when the build throws, as a leftover entry would block
// drain().
void ProviderContainer::pushBuilding(detail::ElementBase* element) {
    buildStack_.push_back(element);
}

void ProviderContainer::popBuilding() {
    buildStack_.pop_back();
}

// With A, B and C on the build stack, passing B gives "B -> C -> B"; an element that is not on the
// stack gives just its own name.
QString ProviderContainer::cycleThrough(const detail::ElementBase& element) const {
    QStringList names;
    auto it = std::find(buildStack_.begin(), buildStack_.end(), &element);
    for (; it != buildStack_.end(); ++it) names << (*it)->name();
    names << element.name();
    return names.join(QStringLiteral(" -> "));
}

void ProviderContainer::scheduleDisposeCheck(detail::ElementBase& element) {
    pendingDisposeChecks_.push_back(element.weak_from_this());
    if (disposeCheckQueued_) return;
    disposeCheckQueued_ = true;
    // With context_ as receiver, Qt drops the pending call when the container is destroyed, so the
    // captured this is never stale.
    QMetaObject::invokeMethod(
        context_.get(), [this] { runDisposeChecks(); }, Qt::QueuedConnection);
}

void ProviderContainer::runDisposeChecks() {
    disposeCheckQueued_ = false;
    // Disposing a provider can leave its dependencies unused; they go in the same turn.
    while (!pendingDisposeChecks_.empty()) {
        // Swapped out because disposing an element may append to the pending list during the loop.
        const auto batch = std::exchange(pendingDisposeChecks_, {});
        for (const auto& weak : batch) {
            auto element = weak.lock();
            // The element may have gained a listener since the check was scheduled.
            if (element && element->canBeDisposed()) disposeElement(*element);
        }
    }
    drain();
}

void ProviderContainer::disposeElement(detail::ElementBase& element) {
    const auto self = element.shared_from_this();
    element.dispose();
    // Looked up after dispose(), whose callbacks may have changed the map; an entry that now holds
    // another element is left in place.
    auto it = elements_.find(element.id());
    if (it != elements_.end() && it->second == self) elements_.erase(it);
}

ProviderContainer& container() {
    // Never destroyed: providers may still be used while other static objects are torn down.
    static auto* const instance = new ProviderContainer();
    return *instance;
}

}  // namespace norv
