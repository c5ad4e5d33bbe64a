#pragma once

#include <QString>
#include <optional>

namespace app {

// What an anonymous post, comment or reply shows as its author: its anonymous name, or "익명" when it has
// none (missing or empty). Never the author's own name.
QString anonymousDisplayName(const std::optional<QString>& anonymousName);

// Whether the user posts anonymously on the boards, and under which name. Immutable; deliberately without
// operator== so that every setAnonymous() reaches the listeners, even when nothing changed.
class AnonymousState {
public:
    AnonymousState() = default;
    AnonymousState(bool isAnonymous, std::optional<QString> name);

    bool isAnonymous() const { return isAnonymous_; }
    const std::optional<QString>& name() const { return name_; }

    // The flag as given; the name only when one is given, so switching off and on again keeps the name.
    AnonymousState copyWith(std::optional<bool> isAnonymous = {}, std::optional<QString> name = {}) const;

private:
    bool isAnonymous_ = false;
    std::optional<QString> name_;
};

}  // namespace app
