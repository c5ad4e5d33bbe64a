/*
 * Keeps the category list in a function-local static, built on the first call and shared by
 * reference afterwards.
 */
#include "app/features/command/models/space_info.h"

namespace app {

const QStringList& spaceCategories() {
    static const QStringList categories{QStringLiteral("재무"), QStringLiteral("법률"),
                                        QStringLiteral("금융"), QStringLiteral("행정"),
                                        QStringLiteral("기타")};
    return categories;
}

}  // namespace app
