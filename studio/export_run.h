#pragma once

#include "cli/options.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quillora {

// One file's end as the batch tool reports it.
struct ExportedFile {
    QString input;
    QString output;
    QString status; // "written", "skipped" or "failed"
    QString reason;
};

// What a whole export came to.
struct ExportSummary {
    int exit_status = 0; // the batch tool's: 0, 1 some failed, 2 nothing done, 130 cancelled
    int written = 0;
    int failed = 0;
    int skipped = 0;
    int not_started = 0;
    bool cancelled = false;
    QString message; // what the run said beyond the files (why nothing was done)
    std::vector<ExportedFile> failures;
};

// The batch tool's run over the studio's list on a thread of its own, so the window stays
// responsive: it follows the run through the tool's own report, one line per file, and says
// so by signals on the thread the object lives on. Cancelling lets the pictures under way
// finish whole and starts no other.
class ExportRun : public QObject {
    Q_OBJECT

public:
    // installed_assets: the fonts of an installed copy, tried after ./assets.
    explicit ExportRun(std::string installed_assets, QObject* parent = nullptr);
    ~ExportRun() override;

    // Starts a run of `options` (as parsed, inputs and output folder included) over `total`
    // pictures; false while one is under way.
    bool start(const BatchOptions& options, int total);
    void cancel();
    [[nodiscard]] bool running() const { return worker_.joinable() && !ended_; }

signals:
    // done of total, and the line "3/10  2.5 pictures/s  0:03 left".
    void progressed(int done, int total, const QString& line);
    void finished(const ExportSummary& summary);

private:
    struct Streams;
    void report_line(const std::string& line);
    void ended(int status, const std::string& messages);

    std::string installed_assets_;
    std::thread worker_;
    std::atomic<bool> stop_ { false };
    std::atomic<int> stop_signal_ { 0 };
    bool ended_ = true;
    int total_ = 0;
    int done_ = 0;
    ExportSummary summary_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace quillora
