#pragma once

#include "studio/export_run.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace quillora {

// The export's controls: the output folder, start, cancel and resume, the progress bar with
// its rate and time left, and at the end the summary with each failure's reason and a way to
// open the output folder. It asks the window for the run's options (request_export), so the
// list and the settings stay the window's.
class ExportPanel : public QWidget {
    Q_OBJECT

public:
    explicit ExportPanel(std::string installed_assets, QWidget* parent = nullptr);

    [[nodiscard]] QString output_folder() const { return folder_->text(); }
    void set_output_folder(const QString& folder) { folder_->setText(folder); }
    // Starts a run of these options over `total` pictures.
    void start(const BatchOptions& options, int total);
    void cancel() { run_->cancel(); }
    [[nodiscard]] bool running() const { return run_->running(); }
    [[nodiscard]] bool resumable() const { return resume_->isEnabled(); }

    QPushButton* export_button() const { return export_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* resume_button() const { return resume_; }
    [[nodiscard]] QString summary_text() const { return summary_->text(); }
    [[nodiscard]] QString failures_text() const { return failures_->toPlainText(); }

signals:
    void export_requested(bool resume); // resume: outputs already there are kept (--skip-existing)
    void output_folder_changed(const QString& folder);
    void progressed(int done, int total);
    void finished(const ExportSummary& summary);

private:
    void ended(const ExportSummary& summary);
    void set_running(bool running);

    ExportRun* run_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* open_folder_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* summary_ = nullptr;
    QPlainTextEdit* failures_ = nullptr;
};

} // namespace quillora
