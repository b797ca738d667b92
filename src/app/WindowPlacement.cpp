#include "WindowPlacement.h"

#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

namespace {
const QString kGeometryKey = QStringLiteral("window/geometry");
}

QRect WindowPlacement::place(const QRect &available, QSize preferred, std::optional<QRect> remembered)
{
    const QSize size = (remembered ? remembered->size() : preferred).boundedTo(available.size());
    QRect placed(QPoint(), size);
    placed.moveCenter(available.center());
    if (remembered) {
        // Where it was, moved only as far as it takes to lie wholly on the screen.
        const QPoint wanted = remembered->topLeft();
        placed.moveTopLeft(
            QPoint(std::clamp(wanted.x(), available.left(), available.right() + 1 - size.width()),
                   std::clamp(wanted.y(), available.top(), available.bottom() + 1 - size.height())));
    }
    return placed;
}

void WindowPlacement::apply(QWindow &window, std::optional<QRect> available) const
{
    const QRect area = available ? *available : window.screen()->availableGeometry();
    // A screen smaller than the window's minimum still gets a window that fits.
    window.setMinimumSize(window.minimumSize().boundedTo(area.size()));
    window.setGeometry(place(area, window.size(), remembered()));
}

void WindowPlacement::remember(const QWindow &window) const
{
    if (m_file.isEmpty() || window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(kGeometryKey, window.geometry());
}

std::optional<QRect> WindowPlacement::remembered() const
{
    if (m_file.isEmpty())
        return std::nullopt;
    const QRect geometry = QSettings(m_file, QSettings::IniFormat).value(kGeometryKey).toRect();
    // A file edited by hand or from another machine: only a window of some size is taken.
    if (geometry.width() < 200 || geometry.height() < 150 || geometry.width() > 20000 ||
        geometry.height() > 20000)
        return std::nullopt;
    return geometry;
}
