#pragma once

#include "Desktop.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

/// Starts programs for real (so updaters run) and records the links and files it is asked to show.
class ProcessDesktop final : public Desktop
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
        if (refusedPrograms.contains(program))
            return false;
        if (pretendUpdaters) {
            // Answers for the updater at once, without installing anything.
            for (const QString &argument : arguments) {
                if (argument.startsWith(QLatin1String("--ready-file="))) {
                    QFile flag(argument.mid(13));
                    return flag.open(QIODevice::WriteOnly);
                }
            }
        }
        return QProcess::startDetached(program, arguments);
    }

    bool canOpen = true;
    bool pretendUpdaters = false; ///< confirm updaters without running them
    QStringList refusedPrograms;
    QStringList openedUrls;
    QStringList revealedFiles;
    QStringList started;
};
