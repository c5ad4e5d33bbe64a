#pragma once

#include <QHashFunctions>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace norv {

// Declared with every provider (and family) at its definition, e.g. `{.autoDispose = true, .name = "notes"}`.
struct ProviderOptions {
    // Dispose the provider's state once nothing listens to or watches it any more (checked after the
    // current event-loop turn). Otherwise the state lives as long as the container once it was read.
    bool autoDispose = false;
    // Shown in error messages (e.g. circular dependencies).
    const char* name = nullptr;
};

namespace detail {

template <typename T>
struct IsTuple : std::false_type {};
template <typename... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

// Family keys are hashed with qHash(key, seed) where one is found (Qt types, std::pair, own overloads),
// else element-wise for std::tuple, else with std::hash. They are compared with ==.
template <typename Arg>
std::size_t hashFamilyKey(const Arg& key, std::size_t seed) {
    if constexpr (requires {
                      { qHash(key, seed) } -> std::convertible_to<std::size_t>;
                  }) {
        return qHash(key, seed);
    } else if constexpr (IsTuple<Arg>::value) {
        return std::apply(
            [seed](const auto&... parts) {
                std::size_t hash = seed;
                ((hash = hashFamilyKey(parts, hash) ^ (hash << 1)), ...);
                return hash;
            },
            key);
    } else {
        static_assert(
            requires { std::hash<Arg>{}(key); },
            "A family key needs qHash(key, seed) or std::hash<key>, and operator==");
        return std::hash<Arg>{}(key) ^ seed;
    }
}

class FamilyKeyBase {
public:
    virtual ~FamilyKeyBase() = default;
    virtual std::size_t hash() const = 0;
    // Only called for keys of the same family, hence of the same type.
    virtual bool equals(const FamilyKeyBase& other) const = 0;
};

template <typename Arg>
class FamilyKey final : public FamilyKeyBase {
public:
    explicit FamilyKey(Arg key) : key_(std::move(key)) {}
    std::size_t hash() const override { return hashFamilyKey(key_, 0); }
    bool equals(const FamilyKeyBase& other) const override {
        return key_ == static_cast<const FamilyKey&>(other).key_;
    }

private:
    Arg key_;
};

// What makes two provider objects the same provider: the object they were copied from (or the family they
// came from) and, for family members, the key.
struct ProviderId {
    std::shared_ptr<const void> origin;
    std::shared_ptr<const FamilyKeyBase> key;

    bool operator==(const ProviderId& other) const;
};

struct ProviderIdHash {
    std::size_t operator()(const ProviderId& id) const;
};

}  // namespace detail

class FamilyBase;

// Common part of every provider kind. Providers are cheap handles: copies are the same provider.
class ProviderBase {
public:
    const ProviderOptions& options() const { return options_; }
    const detail::ProviderId& id() const { return id_; }
    // The declared name, or a placeholder.
    QString name() const;

protected:
    ProviderBase(std::shared_ptr<const void> identity, ProviderOptions options);

private:
    friend class FamilyBase;

    detail::ProviderId id_;
    ProviderOptions options_;
};

}  // namespace norv
