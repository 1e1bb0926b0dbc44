#pragma once

#include "base/settings.h"
#include "metadata/metadata.h"
#include "picture/file_identity.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QComboBox;
class QWidget;

namespace quillora {

class PreviewCanvas;
class RealSlider;

// The chosen source file, held open for reading with its full path as the dialog gave it.
struct SourceFile {
    QString name;
    std::unique_ptr<QFile> handle;
};

// The source as last decoded for a confirmation, kept while the file on disk is unchanged.
struct DecodedSource {
    QString name;
    FileIdentity identity;
    QImage image;
    PictureMetadata metadata;
};

// The application: the window, its widgets, the watermark settings, the source file, the
// working picture and the preview's fit state. Each operation is one handler or a step of one.
class Quillora {
public:
    Quillora();
    ~Quillora();
    Quillora(const Quillora&) = delete;
    Quillora& operator=(const Quillora&) = delete;

    // Picture loading and preview.
    void open_file();
    void process_file();
    void get_image();
    void resize_image(int width, int height);

    // Watermark rendering.
    void check_type();
    int check_length();
    void repeating_watermark();
    void single_watermark();

    // Export.
    void save_to_file();

    // Settings.
    void set_font(const QString& display_name);
    void set_font_size(double position);
    void set_rotation(double position);
    void set_transparency(double position);
    void set_type();

    // Window and widgets; the window owns the widgets.
    std::unique_ptr<QWidget> window;
    QFrame* settings_frame = nullptr;
    PreviewCanvas* canvas = nullptr;
    QWidget* canvas_temp = nullptr; // gone after the first successful load
    QLabel* label = nullptr;
    QPushButton* get_file_btn = nullptr;
    QFrame* w_m_frame = nullptr;
    QLabel* w_m_label = nullptr;
    QLineEdit* w_m_entry = nullptr;
    QString w_m_var; // always the entry's current text
    QFrame* font_frame = nullptr;
    QComboBox* font_menu = nullptr;
    QLabel* font_label = nullptr;
    RealSlider* font_scale = nullptr;
    QFrame* rotation_frame = nullptr;
    QLabel* rotation_label = nullptr;
    RealSlider* rotation_scale = nullptr;
    QFrame* transparency_frame = nullptr;
    QLabel* transparency_label = nullptr;
    RealSlider* transparency_scale = nullptr;
    QButtonGroup* type_group = nullptr;
    QRadioButton* watermark_repeat = nullptr;
    QRadioButton* watermark_single = nullptr;
    QPushButton* w_m_confirm = nullptr;
    QPushButton* save_btn = nullptr;

    // Watermark settings and the controls' variables; the font table is fixed for the run.
    const std::array<FontEntry, 5>& font_types = kFontTypes;
    std::string selected_font;
    int font_size = 0;
    int rotation = 0;
    int transparency = 0;
    bool repeating = true;
    QString option_var;
    int type_variable = 0;

    // Source file and working picture; the metadata travels with the picture it came from.
    std::optional<SourceFile> path;
    std::optional<QImage> image;
    PictureMetadata image_metadata;
    std::optional<DecodedSource> decoded_source; // repeated confirmations start from a copy of it

    // Preview fit state; 0 until first written. The display copy lives in the canvas.
    int event_width = 0;
    int event_height = 0;
    int image_width = 0;
    int image_height = 0;

    // Where the font files live, relative to the working directory.
    QString assets_dir = QStringLiteral("assets");

private:
    void build_window();
    void build_settings_panel();
};

} // namespace quillora
