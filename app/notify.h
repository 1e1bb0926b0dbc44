#pragma once

#include <QString>

#include <string_view>

class QWidget;

namespace quillora {

// The window's one reporter: every error box and every line for standard error goes through here.

// The box for an action asked for without a picture, shared by Confirm and Save.
inline const QString kNoPictureMessage = QStringLiteral("No valid image found, please select an image file.");

// A modal error box with one OK button; returns once the user has closed it.
void show_error_box(QWidget* parent, const QString& title, const QString& message);

// "quillora: <line>" on standard error, flushed at once.
void report_line(std::string_view line);

// A failure that is both shown and logged: the line for standard error, then the box.
void report_error(QWidget* parent, const QString& title, const QString& message, std::string_view line);

} // namespace quillora
