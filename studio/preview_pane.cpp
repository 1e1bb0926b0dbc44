/*
 * Shows the selected picture in a canvas with a status line below it, rendering on a single worker
 * thread. Setters, resizes and clicks change members on the GUI thread and call schedule(), which
 * starts a job or marks one pending. start_job() copies what the worker needs into a Job, so the
 * worker reads none of the pane's settings. job_done() runs back on the GUI thread, shows the
 * result and starts the pending job.
 */
#include "studio/preview_pane.h"

#include "studio/preview_canvas.h"

#include <QFile>
#include <QVBoxLayout>

#include <filesystem>

namespace quillora {

// One render asked for, and what came of it.
struct PreviewPane::Job {
    std::filesystem::path path;
    BatchOptions options;
    QSize box;
    bool full_size = false;
    QPoint centre;
    // Results
    std::optional<PreviewFrame> frame;
    QImage spot_image;
    QRect spot;
    QString error;
};

PreviewPane::PreviewPane(std::string installed_assets, QWidget* parent)
    : QWidget(parent)
    , renderer_(std::make_shared<PreviewRenderer>(std::move(installed_assets)))
{
    // PreviewRenderer keeps its caches without a lock, so two renders must not overlap.
    pool_.setMaxThreadCount(1);
    canvas_ = new PreviewCanvas(this);
    canvas_->on_click = [this](QPointF fraction) { clicked(fraction); };
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_, 1);
    layout->addWidget(status_);
}

// A running job still uses the pane's pointer, so it has to end before the pane is torn down.
PreviewPane::~PreviewPane() { pool_.waitForDone(); }

void PreviewPane::show_picture(const QString& path)
{
    if (path == path_)
        return;
    path_ = path;
    // Without a frame clicked() does nothing, so a click is not measured against the previous
    // picture's size.
    frame_.reset();
    spot_centre_ = { -1, -1 };
    if (path.isEmpty()) {
        canvas_->set_image({});
        status_->setText(tr("Add pictures to see the mark on them."));
        return;
    }
    schedule();
}

void PreviewPane::set_options(const BatchOptions& options)
{
    options_ = options;
    schedule();
}

void PreviewPane::set_problem(const QString& message)
{
    // With no options schedule() starts nothing until set_options() gives new ones.
    options_.reset();
    status_->setText(message);
}

void PreviewPane::show_full_size()
{
    full_size_ = true;
    schedule();
}

void PreviewPane::show_fitted()
{
    full_size_ = false;
    schedule();
}

QImage PreviewPane::shown_image() const { return canvas_->image(); }

void PreviewPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    schedule();
}

void PreviewPane::clicked(QPointF fraction)
{
    if (!frame_)
        return;
    if (full_size_) {
        // Within the 100 % view a click moves the spot by where it fell from the middle.
        spot_centre_ = spot_.topLeft() + QPoint(int(fraction.x() * spot_.width()), int(fraction.y() * spot_.height()));
    } else {
        // For an output of 4000 × 3000, a click at (0.25, 0.5) gives the centre (1000, 1500).
        spot_centre_ = QPoint(int(fraction.x() * frame_->output.width()), int(fraction.y() * frame_->output.height()));
    }
    show_full_size();
}

void PreviewPane::schedule()
{
    if (path_.isEmpty() || !options_)
        return;
    // Five changes during one render lead to one more job, which takes the values as they are when
    // it starts.
    if (busy_) {
        pending_ = true;
        return;
    }
    start_job();
}

void PreviewPane::start_job()
{
    auto job = std::make_shared<Job>();
    job->path = std::filesystem::path(QFile::encodeName(path_).toStdString());
    job->options = *options_;
    const qreal ratio = devicePixelRatioF();
    // The canvas size is in logical pixels: 800 × 600 at a ratio of 1.5 asks for 1200 × 900. The
    // floor of 16 keeps the box from being empty when the canvas has next to no size.
    job->box = (canvas_->size() * ratio).expandedTo(QSize(16, 16));
    job->full_size = full_size_;
    job->centre = spot_centre_;
    busy_ = true;
    pending_ = false;
    QPointer<PreviewPane> pane(this);
    std::shared_ptr<PreviewRenderer> renderer = renderer_;
    pool_.start([pane, renderer, job] {
        if (job->full_size) {
            // If the written size cannot be had, the box is used instead and render_spot() below
            // reports the error.
            QSize output = job->box;
            if (auto written = renderer->written_size(job->path, job->options); written)
                output = *written;
            const QPoint centre = job->centre.x() < 0 ? QPoint(output.width() / 2, output.height() / 2) : job->centre;
            QRect spot(QPoint(), job->box);
            spot.moveCenter(centre);
            // Kept inside the picture where it is larger than the view.
            spot.moveLeft(std::clamp(spot.left(), 0, std::max(0, output.width() - spot.width())));
            // For a 3000-high output and a 600-high spot the top stays within 0 to 2400; for an
            // output lower than the view it is 0, and the intersection trims the spot.
            spot.moveTop(std::clamp(spot.top(), 0, std::max(0, output.height() - spot.height())));
            job->spot = spot.intersected(QRect(QPoint(), output));
            auto image = renderer->render_spot(job->path, job->options, job->spot);
            if (image)
                job->spot_image = std::move(*image);
            else
                job->error = QString::fromStdString(image.error());
        } else {
            auto frame = renderer->render(job->path, job->options, job->box);
            if (frame)
                job->frame = std::move(*frame);
            else
                job->error = QString::fromStdString(frame.error());
        }
        if (pane)
            QMetaObject::invokeMethod(pane, [pane, job] {
                if (pane)
                    pane->job_done(job);
            });
    });
}

void PreviewPane::job_done(std::shared_ptr<Job> job)
{
    // Cleared first, or the schedule() at the end would only mark another job pending.
    busy_ = false;
    // A result for a picture no longer selected is dropped. Only the path is compared, so older
    // settings of the same picture may show until the pending job is done.
    const bool current = job->path == std::filesystem::path(QFile::encodeName(path_).toStdString());
    if (current && job->error.isEmpty()) {
        QImage image;
        if (job->full_size) {
            // clicked() measures from this rectangle, so it has to match the image shown.
            spot_ = job->spot;
            image = std::move(job->spot_image);
            status_->setText(tr("100 %: %1 × %2 at %3, %4 of the output (Ctrl+0 fits the picture)")
                                 .arg(spot_.width())
                                 .arg(spot_.height())
                                 .arg(spot_.x())
                                 .arg(spot_.y()));
        } else {
            frame_ = std::move(job->frame);
            image = frame_->image;
            status_->setText(tr("Output %1 × %2, shown at %3 % (click a spot, or Ctrl+1, for 100 %)")
                                 .arg(frame_->output.width())
                                 .arg(frame_->output.height())
                                 .arg(qRound(frame_->scale * 100)));
        }
        // The image was rendered in device pixels; without the ratio its size would be taken as
        // logical pixels.
        image.setDevicePixelRatio(devicePixelRatioF());
        canvas_->set_image(std::move(image));
        emit rendered();
    } else if (current) {
        status_->setText(job->error);
        emit failed(job->error);
    }
    if (pending_)
        schedule();
}

} // namespace quillora
