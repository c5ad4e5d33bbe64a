// Answers stream in from language models in pieces of any size. The first byte seeds the cuts, the rest is
// the answer: rendering it piece by piece, and flushing what still shows as plain text, must give the
// document that rendering it whole gives.
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "fuzz/fuzz_check.h"
#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_renderer.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace norv::markdown;
    if (size < 1) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QTextDocument whole;
    MarkdownRenderer reference(&whole);
    reference.setMarkdown(text);

    QTextDocument streamed;
    MarkdownRenderer renderer(&streamed);
    std::mt19937 random(data[0]);
    std::uniform_int_distribution<int> length(1, 1 + data[0] % 24);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype piece = std::min<qsizetype>(length(random), text.size() - at);
        renderer.append(text.mid(at, piece));
        at += piece;
    }
    renderer.flush();
    NORV_FUZZ_CHECK(documentDump(streamed) == documentDump(whole));
    return 0;
}
