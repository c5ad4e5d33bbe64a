#include "tests/support/source_tree.h"

namespace norv::test {

// The one file that knows the checkout's path: a path in every test's compile command would make the
// compiler cache miss on each clean clone in another folder.
QString sourceDir() {
    return QStringLiteral(NORV_SOURCE_DIR);
}

QString sourcePath(const QString& relative) {
    return sourceDir() + u'/' + relative;
}

}  // namespace norv::test
