#pragma once

#include "studio/export_panel.h"
#include "studio/file_list.h"
#include "studio/preview_pane.h"
#include "studio/run_arguments.h"
#include "studio/settings_panel.h"

#include <QLabel>
#include <QMainWindow>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

namespace quillora {

// Quillora Studio's window: the list of pictures on the left, the preview in the middle, the
// batch tool's options on the right and the export below. Every setting goes through the batch
// tool's parser, for the preview, the export, presets and the copied command alike.
class StudioWindow : public QMainWindow {
    Q_OBJECT

public:
    // settings: where the last folders and settings are kept between runs.
    StudioWindow(std::unique_ptr<QSettings> settings, std::string installed_assets, QWidget* parent = nullptr);
    ~StudioWindow() override;

    FileList* file_list() const { return files_; }
    PreviewPane* preview() const { return preview_; }
    SettingsPanel* settings_panel() const { return panel_; }
    ExportPanel* export_panel() const { return export_; }

    // The batch tool's arguments for an export of the list as it stands.
    [[nodiscard]] std::vector<std::string> export_arguments(bool resume = false) const;
    // The command line "Copy as command" puts on the clipboard.
    [[nodiscard]] QString command() const;

    Status open_preset(const QString& path);
    Status save_preset(const QString& path);
    void export_list(bool resume);
    void copy_command();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_menus();
    void settings_changed();
    void add_files();
    void add_folder();
    void say(const QString& message);
    void restore_state();
    void keep_state();

    std::unique_ptr<QSettings> settings_;
    FileList* files_ = nullptr;
    QLabel* list_note_ = nullptr;
    PreviewPane* preview_ = nullptr;
    SettingsPanel* panel_ = nullptr;
    ExportPanel* export_ = nullptr;
};

} // namespace quillora
