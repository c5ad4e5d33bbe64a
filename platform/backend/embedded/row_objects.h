#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QThreadPool>
#include <atomic>
#include <future>
#include <memory>
#include <vector>

namespace norv::backend::embedded {

// The JSON object of one result row's text; text that is not clean UTF-8 is read through QString, which
// replaces what it cannot read.
QJsonObject parseRowObject(const char* text, qsizetype size);

// Reads the JSON texts of a statement's rows into objects, in order. A short result is parsed as it comes;
// once a result runs past one batch, each full batch is handed to `pool` while the statement steps on to
// the next rows, so that reading the rows and parsing them overlap. Parsing costs more than stepping: when
// the statement has ended, this thread parses the batches no pool thread has taken yet, from the last one
// back, while the pool works through them from the first.
class RowObjects {
public:
    explicit RowObjects(QThreadPool& pool) : pool_(pool) {}
    ~RowObjects();
    RowObjects(const RowObjects&) = delete;
    RowObjects& operator=(const RowObjects&) = delete;

    // Copies the text (it lives until the statement's next step).
    void add(const char* text, qsizetype size);
    // The objects of every row added, in order; waits for the batches being parsed.
    QJsonArray take();

private:
    struct Batch {
        QByteArray text;
        QList<qsizetype> ends;  // where each row's text ends
    };
    // A batch handed over: parsed by whichever thread claims it first.
    struct Handed {
        Batch batch;
        std::atomic<bool> claimed = false;
        QList<QJsonObject> objects;
        std::promise<void> parsed;
        std::shared_future<void> ready = parsed.get_future().share();

        // Parses the batch unless another thread has claimed it.
        void claimAndParse();
    };
    static QList<QJsonObject> parse(const Batch& batch);
    void handOver();

    QThreadPool& pool_;
    Batch batch_;
    QJsonArray parsed_;  // the rows before the first hand-over, parsed as they came
    std::vector<std::shared_ptr<Handed>> handed_;
};

}  // namespace norv::backend::embedded
