/*
 * Shows an export's controls and turns the run's signals into progress, summary and failure texts.
 * Export and Resume do not start anything themselves: they emit export_requested, and the run
 * begins when start() is called with the options. From there ExportRun reports progress through
 * one signal and its end through another, which leads to ended(). set_running() switches the
 * controls between the two states.
 */
#include "studio/export_panel.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QUrl>

namespace quillora {

ExportPanel::ExportPanel(std::string installed_assets, QWidget* parent)
    : QWidget(parent)
    , run_(new ExportRun(std::move(installed_assets), this))
{
    folder_ = new QLineEdit(this);
    folder_->setPlaceholderText(tr("the folder for the results"));
    folder_->setAccessibleName(tr("Output folder"));
    auto* choose = new QToolButton(this);
    choose->setText(QStringLiteral("…"));
    choose->setToolTip(tr("Choose the output folder"));
    export_ = new QPushButton(tr("&Export"), this);
    export_->setToolTip(tr("Write every picture of the list (Ctrl+E)"));
    cancel_ = new QPushButton(tr("&Cancel"), this);
    cancel_->setToolTip(tr("Finish the pictures under way and start no other"));
    resume_ = new QPushButton(tr("&Resume"), this);
    resume_->setToolTip(tr("Go on with a cancelled export: pictures already written are kept"));
    open_folder_ = new QPushButton(tr("Open output &folder"), this);
    progress_ = new QProgressBar(this);
    rate_ = new QLabel(this);
    summary_ = new QLabel(this);
    summary_->setWordWrap(true);
    failures_ = new QPlainTextEdit(this);
    failures_->setReadOnly(true);
    failures_->setMaximumHeight(90);
    failures_->hide();

    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(tr("&Output folder:"), this);
    label->setBuddy(folder_);
    grid->addWidget(label, 0, 0);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_, 1);
    folder_row->addWidget(choose);
    grid->addLayout(folder_row, 0, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : { export_, cancel_, resume_, open_folder_ })
        buttons->addWidget(button);
    grid->addLayout(buttons, 0, 2);
    grid->addWidget(progress_, 1, 0, 1, 2);
    grid->addWidget(rate_, 1, 2);
    grid->addWidget(summary_, 2, 0, 1, 3);
    grid->addWidget(failures_, 3, 0, 1, 3);
    // The spare width goes to the column with the folder field and the progress bar.
    grid->setColumnStretch(1, 1);

    cancel_->setEnabled(false);
    resume_->setEnabled(false);
    open_folder_->setEnabled(false);
    connect(choose, &QToolButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, tr("Output folder"), folder_->text());
        // The dialog returns an empty string when dismissed, and the folder already entered is
        // then kept.
        if (!chosen.isEmpty())
            folder_->setText(chosen);
    });
    // textChanged fires for typing, for the chooser and for set_output_folder() alike, so
    // listeners hear of a change by any of these ways.
    connect(folder_, &QLineEdit::textChanged, this, &ExportPanel::output_folder_changed);
    connect(export_, &QPushButton::clicked, this, [this] { emit export_requested(false); });
    connect(resume_, &QPushButton::clicked, this, [this] { emit export_requested(true); });
    connect(cancel_, &QPushButton::clicked, this, &ExportPanel::cancel);
    connect(open_folder_, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder_->text())); });
    connect(run_, &ExportRun::progressed, this, [this](int done, int total, const QString& line) {
        // A range of 0 to 0 would make QProgressBar show its endless busy animation, so the
        // maximum is at least 1. The value is capped at the total, since a value outside the range
        // is ignored.
        progress_->setRange(0, std::max(1, total));
        progress_->setValue(std::min(done, total));
        rate_->setText(line);
        emit progressed(done, total);
    });
    connect(run_, &ExportRun::finished, this, &ExportPanel::ended);
}

void ExportPanel::start(const BatchOptions& options, int total)
{
    // A refused start, as while another run is going, leaves the texts and buttons of the present
    // run untouched.
    if (!run_->start(options, total))
        return;
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(0);
    rate_->clear();
    summary_->setText(tr("Exporting %n picture(s)…", nullptr, total));
    failures_->clear();
    failures_->hide();
    set_running(true);
}

void ExportPanel::set_running(bool running)
{
    export_->setEnabled(!running);
    cancel_->setEnabled(running);
    folder_->setEnabled(!running);
    // Resume is only ever switched off here. Whether it comes back on depends on how the run
    // ended, which ended() knows.
    if (running)
        resume_->setEnabled(false);
}

// Releases the controls first, then sets the texts and the two buttons that depend on the result,
// and emits finished last, so a listener that reads summary_text() or resumable() sees the final
// state.
void ExportPanel::ended(const ExportSummary& summary)
{
    set_running(false);
    QString text = tr("%1 written, %2 failed, %3 kept as they were")
                       .arg(summary.written)
                       .arg(summary.failed)
                       .arg(summary.skipped);
    if (summary.cancelled)
        text += tr("; cancelled, %n not started (Resume goes on)", nullptr, summary.not_started);
    // Replaces the counts instead of adding to them, as the batch's own message says more here
    // than a row of zeros.
    if (summary.exit_status == 2 && !summary.message.isEmpty())
        text = tr("Nothing was exported: %1").arg(summary.message);
    summary_->setText(text);
    // This button's enabled state is also what resumable() returns.
    resume_->setEnabled(summary.cancelled);
    // Skipped pictures count too: a resumed export may write nothing new.
    open_folder_->setEnabled(summary.written > 0 || summary.skipped > 0);
    QStringList lines;
    for (const ExportedFile& file : summary.failures)
        lines.append(file.input + QStringLiteral(": ") + file.reason);
    failures_->setPlainText(lines.join(QLatin1Char('\n')));
    failures_->setVisible(!lines.isEmpty());
    emit finished(summary);
}

} // namespace quillora
