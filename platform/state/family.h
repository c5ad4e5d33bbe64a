#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/state/provider_base.h"

namespace norv {

class Ref;

// Common part of every family: its identity and the options its members take.
class FamilyBase {
public:
    const void* token() const { return token_.get(); }

protected:
    explicit FamilyBase(ProviderOptions options);
    // Gives `member` the identity (this family + key) and the options of the family.
    void adopt(ProviderBase& member, std::shared_ptr<const detail::FamilyKeyBase> key) const;

private:
    std::shared_ptr<const int> token_;
    ProviderOptions options_;
};

// Providers keyed by an argument: `family(key)` is the provider for that key. Equal keys (see
// detail::hashFamilyKey for what a key type needs) give the same provider, hence the same state in a
// container. Members take the family's options (e.g. each key is auto-disposed on its own).
template <typename P, typename Arg>
class Family : public FamilyBase {
public:
    using Factory = std::function<P(const Arg&)>;

    explicit Family(Factory factory, ProviderOptions options = {})
        : FamilyBase(options), factory_(std::move(factory)) {}

    P operator()(const Arg& key) const {
        P member = factory_(key);
        adopt(member, std::make_shared<detail::FamilyKey<Arg>>(key));
        return member;
    }

private:
    Factory factory_;
};

// A family of providers built by a function that also takes the key: `build(ref, key)`.
template <typename P, typename Arg>
class BuilderFamily : public Family<P, Arg> {
public:
    using Builder = std::function<typename P::BuildResult(Ref&, const Arg&)>;

    explicit BuilderFamily(Builder build, ProviderOptions options = {})
        : Family<P, Arg>(
              [build = std::move(build)](const Arg& key) {
                  return P([build, key](Ref& ref) { return build(ref, key); });
              },
              options) {}
};

// A family of notifier providers whose notifier is constructed from the key: `N(key)`.
template <typename P, typename Arg>
class NotifierFamily : public Family<P, Arg> {
public:
    explicit NotifierFamily(ProviderOptions options = {})
        : Family<P, Arg>(
              [](const Arg& key) { return P([key] { return std::make_shared<typename P::Notifier>(key); }); },
              options) {}
};

}  // namespace norv
