#pragma once

#include "Lifetime.h"
#include "StoreBackup.h"
#include "WorkspaceParts.h"

#include <QObject>
#include <QUrl>

/// Backing up the local store to a file while the workspace runs, and restoring one: checked first,
/// confirmed with what it holds, then replacing everything (never merged) and shown as the workspace anew.
class BackupController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    /// 0 to 1 while a backup is written, -1 otherwise.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    /// The name the save dialog proposes: "velora-backup-{yyyyMMdd-HHmm}.db".
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY changed)

public:
    explicit BackupController(WorkspaceParts parts, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    double progress() const { return m_progress; }
    QString statusText() const;
    QString suggestedFileName() const;

    /// Writes a backup of the store to the local file `file`; a generation may run meanwhile.
    Q_INVOKABLE void backupTo(const QUrl &file);
    /// Checks the local file `file`, asks with what it holds, and replaces the store by it; refused while a
    /// generation runs.
    Q_INVOKABLE void restoreFrom(const QUrl &file);

    /// "{n} 个会话、{m} 条消息、{k} 张图片".
    static QString describe(const StoreContents &contents);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> backupFlow(QString path);
    QCoro::Task<> restoreFlow(QString path);
    void setBusy(bool busy, double progress = -1);

    WorkspaceParts m_parts;
    bool m_busy = false;
    double m_progress = -1;
    Lifetime m_lifetime; // last: destroyed first
};
