#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QWindow;

/// Where the main window opens and what it remembers for the next start: the size and place it had when
/// it was closed, or its preferred size centred, always wholly inside the screen's available area (a screen
/// smaller than the window gets a window its own size, whatever the window's minimum).
class WindowPlacement
{
public:
    /// Remembers in `file` (an INI file); empty: nothing is read or written.
    explicit WindowPlacement(QString file) : m_file(std::move(file)) {}

    /// The geometry to open at on a screen whose available area is `available`.
    static QRect place(const QRect &available, QSize preferred, std::optional<QRect> remembered);

    /// Opens `window` at its place on its screen (or in `available`, when given).
    void apply(QWindow &window, std::optional<QRect> available = std::nullopt) const;
    /// Keeps the window's size and place for the next start; a maximised or full-screen window keeps the
    /// geometry it had before.
    void remember(const QWindow &window) const;

    std::optional<QRect> remembered() const;

private:
    QString m_file;
};
