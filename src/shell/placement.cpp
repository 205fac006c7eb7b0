#include "shell/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "records/settings.h"
#include "shell/core/ini.h"

namespace tarvel {
namespace {

const char* const kMaximize = "Maximize";
const char* const kXPosit = "XPosit";
const char* const kYPosit = "YPosit";
const char* const kWidth = "Width";
const char* const kHeight = "Height";

// A window whose minimum and maximum sizes are equal (QWidget::setFixedSize) has a frame the
// user cannot resize.
bool hasResizableFrame(const QWidget* window) {
    return window->minimumSize() != window->maximumSize() &&
           !window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

// Whether a rectangle with its top-left corner at (x, y) and the given size shares a pixel
// with some screen's available area. Worked out in 64 bits: a hand-edited file can hold
// values near the ends of int, where QRect's own arithmetic overflows and its intersects()
// answers wrongly.
bool liesOnSomeScreen(int64_t x, int64_t y, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect a = screen->availableGeometry();
        if (x < a.x() + int64_t(a.width()) && a.x() < x + width &&
            y < a.y() + int64_t(a.height()) && a.y() < y + height)
            return true;
    }
    return false;
}

} // namespace

QString iniPath(const QString& fileName) {
    const std::string configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return QString::fromStdString(settingsFolder(configDir)) + "/" + fileName;
}

void saveWindowPlacement(QWidget* window, const QString& section, const QString& fileName) {
    const std::string path = iniPath(fileName).toStdString();
    const std::string sec = section.toStdString();
    // 1. Whether the window is maximized.
    const char* maximized = window->isMaximized() ? "Yes" : "No";
    // 2. Its normal position and size. The window is not taken out of the maximized state to
    // read them: normalGeometry gives them at once, without the window visibly changing while
    // it closes (and without waiting for the windowing system to report the new geometry).
    const QRect normal = window->normalGeometry();
    // 3. A minimized window writes nothing.
    if (window->isMinimized()) return;
    // 4, 5. The state, then position and size in this order.
    writeProfileString(path, sec, kMaximize, maximized);
    writeProfileString(path, sec, kXPosit, std::to_string(normal.x()));
    writeProfileString(path, sec, kYPosit, std::to_string(normal.y()));
    writeProfileString(path, sec, kWidth, std::to_string(normal.width()));
    writeProfileString(path, sec, kHeight, std::to_string(normal.height()));
}

void restoreWindowPlacement(QWidget* window, const QString& section, const QString& fileName) {
    const std::string path = iniPath(fileName).toStdString();
    const std::string sec = section.toStdString();
    // 1. No horizontal position: nothing at all is restored, not even the maximized state.
    if (readProfileInt(path, sec, kXPosit) == 0) return;
    // 2. A window that is maximized already keeps its normal placement.
    if (!window->isMaximized()) {
        // 3. Both positions, or straight on to the maximized state.
        const int x = readProfileInt(path, sec, kXPosit);
        const int y = readProfileInt(path, sec, kYPosit);
        if (x != 0 && y != 0) {
            // 4. The stored size for a resizable frame, the window's own size otherwise.
            int width = window->width();
            int height = window->height();
            bool haveSize = true;
            if (hasResizableFrame(window)) {
                width = readProfileInt(path, sec, kWidth);
                height = readProfileInt(path, sec, kHeight);
                haveSize = width != 0 && height != 0;
            }
            // 5. Move and size. For safety the window is not moved to a rectangle that no
            // screen shows (a screen that has gone since the save, or values edited by hand):
            // it would open where the user cannot reach it. It then keeps its placement.
            // The size is first held within what the window may have, as setGeometry would
            // hold it, so that the check sees the rectangle the window would really take. A
            // size larger than all the screens together was not saved on this desktop (and
            // would make the window ask for an enormous image to draw into); a far edge that
            // no int can hold is no placement at all (building it would overflow).
            if (haveSize && width > 0 && height > 0) {
                width = std::clamp(width, window->minimumWidth(), window->maximumWidth());
                height = std::clamp(height, window->minimumHeight(), window->maximumHeight());
                const QScreen* primary = QGuiApplication::primaryScreen();
                const QSize desktop = primary ? primary->virtualGeometry().size() : QSize();
                const bool fits = width <= desktop.width() && height <= desktop.height();
                const bool representable =
                    int64_t(x) + width - 1 <= INT_MAX && int64_t(y) + height - 1 <= INT_MAX;
                if (fits && representable && liesOnSomeScreen(x, y, width, height))
                    window->setGeometry(QRect(x, y, width, height));
            }
        }
    }
    // 6. Maximized exactly when the stored value is "Yes".
    const Qt::WindowStates state = window->windowState();
    if (readProfileString(path, sec, kMaximize) == "Yes")
        window->setWindowState(state | Qt::WindowMaximized);
    else
        window->setWindowState(state & ~Qt::WindowMaximized);
}

} // namespace tarvel
