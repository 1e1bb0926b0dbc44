/*
 * Tells the user about failures through a modal box, the log through standard error, or both.
 */
#include "app/notify.h"

#include <QMessageBox>

#include <cstdio>

namespace quillora {

void show_error_box(QWidget* parent, const QString& title, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
    box.exec();
}

void report_line(std::string_view line)
{
    // A string_view need not end in a null character, so the precision limits what is read.
    std::fprintf(stderr, "quillora: %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

void report_error(QWidget* parent, const QString& title, const QString& message, std::string_view line)
{
    // Logged first, because the box blocks until it is closed.
    report_line(line);
    show_error_box(parent, title, message);
}

} // namespace quillora
