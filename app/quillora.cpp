/*
 * Builds the main window and connects its controls to the handlers. The constructor makes the
 * window with an empty settings column and a black placeholder for the preview, stores the start
 * settings, then fills the column, whose captions read those settings. After that, control arrives
 * through signals: a connected lambda copies the control's state into a field, calls a member
 * function, or does both. Qt parents own the widgets, so the raw pointers in the fields only give
 * access to them.
 */
#include "app/quillora.h"

#include "app/real_slider.h"
#include "base/settings.h"
#include "app/stack_layout.h"
#include "base/trace.h"
#include "app/widgets.h"
#include "picture/preview_canvas.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QRadioButton>

namespace quillora {

namespace {
    constexpr int kLabelSize = 23; // characters: the watermark caption and its entry
    constexpr int kButtonSize = 21; // characters: the three buttons

    QFrame* make_group(QWidget* parent)
    {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::NoFrame);
        // A layout constructed with a widget installs itself there, so the frame owns it and
        // stack_of can find it.
        new StackLayout(frame);
        return frame;
    }

    // The cast is unchecked: pass only frames whose layout is a StackLayout, as make_group and
    // build_window set them up.
    StackLayout* stack_of(QWidget* frame) { return static_cast<StackLayout*>(frame->layout()); }

    QString number_label(const char* text, int value) { return QString::fromLatin1(text) + QString::number(value); }
} // namespace

Quillora::Quillora()
{
    // Must come first: the panel's widgets go into settings_frame, and their connections use the
    // window as context.
    build_window();

    // Settings first: three of the panel's labels show their start values.
    selected_font = std::string(kStartFont);
    font_size = kStartFontSize;
    trace(font_table_line());
    trace(selected_font);
    rotation = kStartRotation;
    transparency = kStartTransparency;
    repeating = true;
    // The menu shows its first entry without emitting activated, so option_var is set here to
    // match it.
    option_var = QString::fromUtf8(font_types[0].display_name.data(), qsizetype(font_types[0].display_name.size()));
    type_variable = 0;

    build_settings_panel();
    static_cast<QGridLayout*>(window->layout())->addWidget(settings_frame, 0, 0);
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the complete
// type to delete the window.
Quillora::~Quillora() = default;

void Quillora::build_window()
{
    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Watermarking App"));
    window->resize(1080, 768);

    auto* grid = new QGridLayout(window.get());
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(0);
    // Four equal columns, one for the settings and three for the preview. At the start width, 1080
    // less two margins of 20 leaves 1040, so 260 pixels for the panel and 780 for the preview.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    grid->setRowStretch(0, 1);

    settings_frame = new QFrame(window.get());
    settings_frame->setFrameShape(QFrame::NoFrame);
    // Ignored makes the grid disregard the panel's size hint, so a long caption or font name
    // cannot widen the column at the preview's expense.
    settings_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    new StackLayout(settings_frame);

    canvas = new PreviewCanvas(window.get());
    canvas->hide(); // placed by the first redraw

    canvas_temp = new QWidget(window.get());
    make_black(*canvas_temp);
    grid->addWidget(canvas_temp, 0, 1, 1, 3);
}

// Fills the column in the order of the add calls, then connects the controls. A group has a stack
// of its own inside the panel's, so its inner gaps and the gap around it are set separately.
void Quillora::build_settings_panel()
{
    QWidget* panel = settings_frame;
    StackLayout* stack = stack_of(panel);

    label = new WrappedLabel(QStringLiteral("Welcome to the watermarking app, please choose a file using the button "
                                            "below and type your watermark into the box"),
        50, 260, panel);
    // The gap applies above and below: 20 here and 0 for the button leave 20 pixels between the
    // two.
    stack->add(label, 20);

    get_file_btn = new CharButton(QStringLiteral("Get File"), kButtonSize, 5, panel);
    stack->add(get_file_btn, 0);

    w_m_frame = make_group(panel);
    w_m_label = new CharLabel(QStringLiteral("Watermark:"), kLabelSize, w_m_frame);
    stack_of(w_m_frame)->add(w_m_label, 0);
    w_m_entry = new CharLineEdit(kLabelSize, w_m_frame);
    stack_of(w_m_frame)->add(w_m_entry, 0);
    stack->add(w_m_frame, 20);

    font_frame = make_group(panel);
    font_menu = new QComboBox(font_frame);
    for (const auto& entry : font_types)
        font_menu->addItem(QString::fromUtf8(entry.display_name.data(), qsizetype(entry.display_name.size())));
    font_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    stack_of(font_frame)->add(font_menu, 10);
    // The caption is filled from the field because RealSlider reports nothing on creation, so
    // set_font_size has not run yet.
    font_label = new CharLabel(number_label("Font Size: ", font_size), 0, font_frame);
    stack_of(font_frame)->add(font_label, 0);
    font_scale = new RealSlider(kFontSizeRange.low, kFontSizeRange.high, kStartFontSize, font_frame);
    stack_of(font_frame)->add(font_scale, 10);
    stack->add(font_frame, 10);

    rotation_frame = make_group(panel);
    rotation_label = new CharLabel(number_label("Rotation: ", rotation), 0, rotation_frame);
    stack_of(rotation_frame)->add(rotation_label, 0);
    stack->add(rotation_frame, 10);
    rotation_scale = new RealSlider(kRotationRange.low, kRotationRange.high, kStartRotation, panel);
    stack->add(rotation_scale, 0);

    transparency_frame = make_group(panel);
    transparency_label = new CharLabel(number_label("Transparency: ", transparency), 0, transparency_frame);
    stack_of(transparency_frame)->add(transparency_label, 5);
    transparency_scale
        = new RealSlider(kTransparencyRange.low, kTransparencyRange.high, kStartTransparency, transparency_frame);
    stack_of(transparency_frame)->add(transparency_scale, 0);
    stack->add(transparency_frame, 20);

    type_group = new QButtonGroup(panel);
    watermark_repeat = new QRadioButton(QStringLiteral("Repeating Watermark"), panel);
    watermark_single = new QRadioButton(QStringLiteral("Single Watermark"), panel);
    type_group->addButton(watermark_repeat, 0);
    type_group->addButton(watermark_single, 1);
    // idClicked answers only to clicks, so this does not reach set_type; the constructor has
    // already given repeating and type_variable the matching values.
    watermark_repeat->setChecked(true);
    stack->add(watermark_repeat, 0);
    stack->add(watermark_single, 0);

    w_m_confirm = new CharButton(QStringLiteral("Confirm Watermark"), kButtonSize, 5, panel);
    stack->add(w_m_confirm, 10);
    save_btn = new CharButton(QStringLiteral("Save to File"), kButtonSize, 5, panel);
    stack->add(save_btn, 0);

    // Wiring.
    QObject::connect(get_file_btn, &QPushButton::clicked, window.get(), [this] { open_file(); });
    // textChanged also fires when code changes the text, so w_m_var follows the entry either way;
    // both start empty.
    QObject::connect(w_m_entry, &QLineEdit::textChanged, window.get(), [this](const QString& text) { w_m_var = text; });
    // activated is emitted only for a choice made by the user, even if the same entry is picked
    // again.
    QObject::connect(font_menu, &QComboBox::activated, window.get(), [this](int index) {
        option_var = font_menu->itemText(index);
        set_font(option_var);
    });
    QObject::connect(font_scale, &RealSlider::position_changed, window.get(), [this](double p) { set_font_size(p); });
    QObject::connect(
        rotation_scale, &RealSlider::position_changed, window.get(), [this](double p) { set_rotation(p); });
    QObject::connect(
        transparency_scale, &RealSlider::position_changed, window.get(), [this](double p) { set_transparency(p); });
    // The id is stored before the call because set_type takes no argument and reads type_variable.
    QObject::connect(type_group, &QButtonGroup::idClicked, window.get(), [this](int id) {
        type_variable = id;
        set_type();
    });
    QObject::connect(w_m_confirm, &QPushButton::clicked, window.get(), [this] { check_type(); });
    QObject::connect(save_btn, &QPushButton::clicked, window.get(), [this] { save_to_file(); });
}

} // namespace quillora
