#pragma once

#include "cli/options.h"
#include "studio/preview_render.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <optional>

namespace quillora {

class PreviewCanvas;

// The selected picture with the mark as it will be written, redrawn whenever a setting changes.
// Renders run on a thread of their own, one at a time: a change made while one runs is drawn
// next, and the changes between are never drawn, so the preview keeps up with a slider. A
// click (or the 100 % view) shows that spot of the output at its own pixels.
class PreviewPane : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPane(std::string installed_assets, QWidget* parent = nullptr);
    ~PreviewPane() override;

    void show_picture(const QString& path); // empty: none
    void set_options(const BatchOptions& options);
    void set_problem(const QString& message); // the settings cannot be run: said instead of a mark

    void show_full_size(); // the 100 % view, at the spot last clicked (else the middle)
    void show_fitted();
    [[nodiscard]] bool full_size() const { return full_size_; }

    // What is on screen: the last frame drawn (fitted) or the spot (100 %).
    [[nodiscard]] QImage shown_image() const;
    [[nodiscard]] const std::optional<PreviewFrame>& frame() const { return frame_; }
    [[nodiscard]] QRect spot() const { return spot_; }

signals:
    void rendered(); // a new picture is on screen
    void failed(const QString& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Job;
    void schedule();
    void start_job();
    void job_done(std::shared_ptr<Job> job);
    void clicked(QPointF at_fraction);

    std::shared_ptr<PreviewRenderer> renderer_;
    QThreadPool pool_;
    PreviewCanvas* canvas_ = nullptr;
    QLabel* status_ = nullptr;
    QString path_;
    std::optional<BatchOptions> options_;
    bool busy_ = false;
    bool pending_ = false;
    bool full_size_ = false;
    QPoint spot_centre_ { -1, -1 }; // in output pixels
    QRect spot_;
    std::optional<PreviewFrame> frame_;
    QImage spot_image_;
};

} // namespace quillora
