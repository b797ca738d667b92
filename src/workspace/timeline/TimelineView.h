#pragma once

#include "GenerationQueue.h"

#include <QObject>
#include <QString>
#include <QUrl>

class ImageCache;
class Timeline;

/// The timeline as the screen shows it: the older pages' pill at its top and the page read when the view
/// comes near its top, how long a placeholder has waited, and why a picture shows nothing.
class TimelineView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool olderPillVisible READ olderPillVisible NOTIFY olderPillChanged)
    Q_PROPERTY(QString olderPillText READ olderPillText NOTIFY olderPillChanged)
    /// What the placeholder's painter follows.
    Q_PROPERTY(Timeline *timeline READ timeline CONSTANT)
    /// Where a placeholder reads its job's place and stops it.
    Q_PROPERTY(GenerationQueue *queue READ queue CONSTANT)

public:
    /// `timeline`, `queue` and `images` outlive the view.
    TimelineView(Timeline &timeline, GenerationQueue &queue, const ImageCache &images,
                 QObject *parent = nullptr);

    Timeline *timeline() { return &m_timeline; }
    GenerationQueue *queue() { return &m_queue; }

    bool olderPillVisible() const;
    QString olderPillText() const;
    /// The view scrolled to `offsetFromTop` from the top of its content.
    Q_INVOKABLE void scrolledNearTop(double offsetFromTop);
    /// Why the picture at `source` ("image://velora/…") shows nothing, once its view reports an error.
    Q_INVOKABLE QString imageFailureText(const QUrl &source) const;
    /// What a long-running placeholder says of the time it has waited: nothing for the first ten seconds,
    /// then "已用时 12 秒", from a minute on "已用时 2 分 05 秒".
    Q_INVOKABLE static QString elapsedText(int seconds);

Q_SIGNALS:
    void olderPillChanged();

private:
    Timeline &m_timeline;
    GenerationQueue &m_queue;
    const ImageCache &m_images;
};
