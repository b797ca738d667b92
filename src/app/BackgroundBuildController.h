#pragma once

#include <QObject>
#include <QQmlIncubationController>

/// Builds views loaded asynchronously in slices of a set length with the event loop between them, so frames
/// keep coming while they build.
///
/// Qt Quick's own controller gives them a third of a frame per frame, and only once frames come; with these
/// slices the intro's layers are usually built before the window's first frame.
class BackgroundBuildController : public QObject, public QQmlIncubationController
{
public:
    explicit BackgroundBuildController(int sliceMs = 16) : m_sliceMs(sliceMs) {}

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_sliceMs;
    int m_timer = 0;
};
