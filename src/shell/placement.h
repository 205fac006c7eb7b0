// Window placement kept between runs: a window's maximized state, position and size in one
// section of an INI file in the program's settings folder ("Maximize", "XPosit", "YPosit",
// "Width", "Height"). Positions and sizes are the window's normal (not maximized) geometry
// in device-independent pixels: the inner rectangle, as QWidget::normalGeometry gives it and
// QWidget::setGeometry takes it, so that a saved value restores the same placement.
#pragma once

#include <QString>

class QWidget;

namespace tarvel {

// The INI file `fileName` in the program's settings folder, "tarvel" in the user's
// configuration folder.
QString iniPath(const QString& fileName);

// Stores the placement of `window` under `section`. Call it when the window is about to
// close, before it closes. A minimized window writes nothing. Reports no error.
void saveWindowPlacement(QWidget* window, const QString& section, const QString& fileName);

// Applies the placement stored under `section` to `window`. Call it right after the window
// has been shown. Reports no error.
void restoreWindowPlacement(QWidget* window, const QString& section, const QString& fileName);

} // namespace tarvel
