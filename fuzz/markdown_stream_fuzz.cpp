// Answers stream in from language models in pieces of any size. The first byte seeds the cuts, the rest is
// the answer: rendering it piece by piece, and flushing what still shows as plain text, must give the
// document that rendering it whole gives; streamed into parts at its finished blocks, each part must show
// what rendering its text alone gives, and the parts together the whole text's blocks.
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/markdown/document_dump.h"
#include "platform/markdown/markdown_blocks.h"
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

    // Streamed into parts as the answer's views take it: whenever the last part has finished blocks, it is
    // cut back to them and the rest goes on in a part of its own. Each part shows what rendering its own
    // text gives, and the parts' blocks are the whole text's.
    std::vector<std::unique_ptr<QTextDocument>> documents;
    std::vector<std::unique_ptr<MarkdownRenderer>> parts;
    const auto addPart = [&] {
        documents.push_back(std::make_unique<QTextDocument>());
        parts.push_back(std::make_unique<MarkdownRenderer>(documents.back().get()));
    };
    addPart();
    std::mt19937 cuts(data[0]);
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype piece = std::min<qsizetype>(length(cuts), text.size() - at);
        parts.back()->append(text.mid(at, piece));
        at += piece;
        MarkdownRenderer& last = *parts.back();
        const qsizetype settled = last.settledLength();
        if (last.definitionsSeen() || !last.settledStandsAlone() || settled == 0) continue;
        const QString rest = last.markdown().mid(settled);
        NORV_FUZZ_CHECK(last.cutBack(settled) == settled);
        addPart();
        if (!rest.isEmpty()) parts.back()->append(rest);
    }
    parts.back()->flush();
    QString joined;
    std::vector<Block> blocks;
    for (size_t i = 0; i < parts.size(); ++i) {
        const QString part = parts[i]->markdown();
        joined += part;
        QTextDocument alone;
        MarkdownRenderer aloneRenderer(&alone);
        aloneRenderer.setMarkdown(part);
        NORV_FUZZ_CHECK(documentDump(*documents[i]) == documentDump(alone));
        for (Block& block : parseBlocks(part.toUtf8())) blocks.push_back(std::move(block));
    }
    NORV_FUZZ_CHECK(joined == text);
    // A definition comes after the parts before it: the whole text reads as one then, as the views show it.
    if (parts.size() == 1 || !parts.back()->definitionsSeen())
        NORV_FUZZ_CHECK(blocks == parseBlocks(text.toUtf8()));
    return 0;
}
