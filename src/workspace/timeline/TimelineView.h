#pragma once

#include <QObject>
#include <QString>

class Timeline;

/// The timeline's older pages as the screen shows them: the pill at its top, and the page read when the
/// view comes near its top.
class TimelineView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool olderPillVisible READ olderPillVisible NOTIFY olderPillChanged)
    Q_PROPERTY(QString olderPillText READ olderPillText NOTIFY olderPillChanged)

public:
    /// `timeline` outlives the view.
    explicit TimelineView(Timeline &timeline, QObject *parent = nullptr);

    bool olderPillVisible() const;
    QString olderPillText() const;
    /// The view scrolled to `offsetFromTop` from the top of its content.
    Q_INVOKABLE void scrolledNearTop(double offsetFromTop);

Q_SIGNALS:
    void olderPillChanged();

private:
    Timeline &m_timeline;
};
