#pragma once

#include <QObject>

class Draft;
class ImageCache;
class Timeline;

/// Keeps the image cache holding exactly the images the workspace shows: the timeline's and the
/// composer's, re-published whenever either changes.
class ShownImages : public QObject
{
    Q_OBJECT

public:
    ShownImages(Timeline &timeline, const Draft &draft, ImageCache &cache, QObject *parent = nullptr);
    ~ShownImages() override;

private:
    void publish();

    Timeline &m_timeline;
    const Draft &m_draft;
    ImageCache &m_cache;
};
