#pragma once

#include "Desktop.h"

#include <QProcess>
#include <QStringList>

/// Starts programs for real (so updaters run) and records the links and files it is asked to show.
class RecordingDesktop final : public Desktop
{
public:
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url.toString());
        return canOpen;
    }
    bool revealFile(const QString &filePath) override
    {
        revealedFiles.append(filePath);
        return canOpen;
    }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        started.append(program);
        return !refusedPrograms.contains(program) && QProcess::startDetached(program, arguments);
    }

    bool canOpen = true;
    QStringList refusedPrograms;
    QStringList openedUrls;
    QStringList revealedFiles;
    QStringList started;
};
