#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

/// The desktop operations the update path needs: open a link, show a file, start a program.
class Desktop
{
public:
    virtual ~Desktop() = default;

    virtual bool openUrl(const QUrl &url) = 0;
    virtual bool revealFile(const QString &filePath) = 0;
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};
