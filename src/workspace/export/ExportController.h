#pragma once

#include "GalleryExport.h"
#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <atomic>
#include <memory>

/// "导出…" from the history's selection or a session's menu: writes a gallery folder (GalleryFolder) into a
/// chosen folder, image by image off the UI thread, with progress and a cancel.
class ExportController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    /// 0 to 1 while an export runs.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    /// The most images one export takes.
    static constexpr int kMaxImages = 5000;

    explicit ExportController(WorkspaceParts parts, QObject *parent = nullptr);

    bool isBusy() const { return m_busy; }
    double progress() const { return m_total > 0 ? double(m_done) / m_total : 0.0; }
    QString statusText() const;

    /// Exports the history entries `ids` into a new folder inside the local folder `folder`.
    Q_INVOKABLE void exportEntries(const QVariantList &ids, const QUrl &folder);
    /// Exports every image of the session `sessionId` the same way.
    Q_INVOKABLE void exportSession(qint64 sessionId, const QUrl &folder);
    /// Stops the running export after the image being written; nothing is left under the final name.
    Q_INVOKABLE void cancel();

    /// The new folder's name: "Velora 导出 {yyyyMMdd-HHmmss}".
    static QString folderName(const QDateTime &now);

Q_SIGNALS:
    void changed();

private:
    /// Which entries to take: those with these ids, or those of this session.
    struct Choice
    {
        QSet<qint64> ids;
        std::optional<qint64> sessionId;
        bool takes(const GeneratedImageHistoryEntry &entry) const
        {
            return sessionId ? entry.sessionId == *sessionId : ids.contains(entry.id);
        }
    };
    void start(Choice choice, const QUrl &folder);
    QCoro::Task<> exportFlow(Choice choice, QString target);
    void setProgress(int done, int total);

    WorkspaceParts m_parts;
    bool m_busy = false;
    int m_done = 0;
    int m_total = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    Lifetime m_lifetime; // last: destroyed first
};
