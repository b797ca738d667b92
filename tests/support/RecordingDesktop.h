#pragma once

#include "Desktop.h"

/// Records what the workspace asked of the desktop instead of doing it.
class RecordingDesktop : public Desktop
{
public:
    QStringList calls;
    /// What every call reports back (false: as if no program could be started).
    bool succeeds = true;

    bool openUrl(const QUrl &url) override { return record(QStringLiteral("open ") + url.toString()); }
    bool revealFile(const QString &path) override { return record(QStringLiteral("reveal ") + path); }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        return record(QStringLiteral("start ") + (QStringList{program} + arguments).join(u' '));
    }

private:
    bool record(const QString &call)
    {
        calls << call;
        return succeeds;
    }
};
