#pragma once

#include <QString>

namespace norv::test {

// The checkout the tests were built from, for the files they read from it (the table declarations).
QString sourceDir();

// `relative` below the checkout.
QString sourcePath(const QString& relative);

}  // namespace norv::test
