/*
 * Decides when two provider handles mean the same provider: a plain one is identified by its
 * origin pointer alone, a family member by the family's token plus its key.
 */
#include "platform/state/provider_base.h"

#include "platform/state/family.h"

namespace norv {

namespace detail {

bool ProviderId::operator==(const ProviderId& other) const {
    if (origin != other.origin) return false;
    // With a null key on either side, only two null keys match.
    if (!key || !other.key) return key == other.key;
    return key->equals(*other.key);
}

std::size_t ProviderIdHash::operator()(const ProviderId& id) const {
    const std::size_t originHash = std::hash<const void*>{}(id.origin.get());
    return id.key ? originHash ^ (id.key->hash() * 31u) : originHash;
}

}  // namespace detail

FamilyBase::FamilyBase(ProviderOptions options) : token_(std::make_shared<const int>(0)), options_(options) {}

void FamilyBase::adopt(ProviderBase& member, std::shared_ptr<const detail::FamilyKeyBase> key) const {
    // Replaces the identity the factory's provider came with, so separate calls with equal keys
    // match.
    member.id_ = detail::ProviderId{token_, std::move(key)};
    member.options_ = options_;
}

ProviderBase::ProviderBase(std::shared_ptr<const void> identity, ProviderOptions options)
    : id_{std::move(identity), nullptr}, options_(options) {}

QString ProviderBase::name() const {
    return options_.name ? QString::fromUtf8(options_.name) : QStringLiteral("unnamed provider");
}

}  // namespace norv
