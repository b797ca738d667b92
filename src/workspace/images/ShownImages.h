#pragma once

#include <QObject>

class ChatWorkspace;
class ImageCache;

/// Keeps the image cache holding exactly the images the workspace shows: the timeline's and the
/// composer's, re-published whenever either changes.
class ShownImages : public QObject
{
    Q_OBJECT

public:
    ShownImages(ChatWorkspace &workspace, ImageCache &cache, QObject *parent = nullptr);
    ~ShownImages() override;

private:
    void publish();

    ChatWorkspace &m_workspace;
    ImageCache &m_cache;
};
