#pragma once

#include "app/quillora.h"

#include <QTest>
#include <QWidget>

#include <memory>

namespace quillora::testing {

// A Quillora whose window is shown and laid out, as after start-up.
inline std::unique_ptr<Quillora> shown_app()
{
    auto app = std::make_unique<Quillora>();
    app->window->show();
    if (!QTest::qWaitForWindowExposed(app->window.get()))
        qWarning("window not exposed");
    return app;
}

} // namespace quillora::testing
