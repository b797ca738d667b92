/*
 * Stands in for the desktop: each override turns its request into one text line, appended to a
 * shared list in call order, and reports success.
 */
#pragma once

#include "Desktop.h"

/// Records what the workspace asked of the desktop instead of doing it.
class RecordingDesktop : public Desktop
{
public:
    QStringList calls;

    bool openUrl(const QUrl &url) override { return record(QStringLiteral("open ") + url.toString()); }
    bool revealFile(const QString &path) override { return record(QStringLiteral("reveal ") + path); }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        // Program "a" with arguments "b" and "c" is recorded as "start a b c".
        return record(QStringLiteral("start ") + (QStringList{program} + arguments).join(u' '));
    }

private:
    bool record(const QString &call)
    {
        calls << call;
        return true;
    }
};
