#pragma once

#include "ChatMessage.h"
#include "ChatSessionInfo.h"
#include "GeneratedImageHistoryEntry.h"
#include "GenerationRequest.h"
#include "ImageLineage.h"
#include "Schema.h"
#include "StoreBackup.h"
#include "StoreChanges.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class DatabaseWorker;

/// The local SQLite store of sessions, messages, generated images and application state.
///
/// Every operation runs on the store's own database thread, one at a time, and returns a future that
/// the caller awaits; the calling thread never waits on the database. Operations before initialize()
/// has opened the file fail with "数据库尚未初始化。".
class LocalStorageService
{
public:
    /// Messages per timeline page.
    static constexpr int kMessagePageSize = 36;
    /// History rows per page; every reload asks for at least this many.
    static constexpr int kHistoryPageSize = 48;

    /// The database file's name inside the per-user data folder.
    static constexpr const char *kDatabaseFileName = "qmv_chat_local.db";

    /// A store over the file `databasePath`; its folder must exist before initialize().
    explicit LocalStorageService(QString databasePath);
    ~LocalStorageService();

    /// Opens the file, creating or upgrading the schema; does nothing when already open. Every started
    /// request left without an answer by an earlier run (the application was closed or killed meanwhile) gets
    /// its answer here: a bot message in the interrupted state, "上次生成未完成（应用已关闭）", with the
    /// request's options, which can be sent again like any other answer. Queued ones stay queued.
    QFuture<void> initialize();
    /// While the store completes what a file from an earlier release lacks, in the background after
    /// initialize() (one pass over its images, between the other jobs): the share done (0 to 1); otherwise
    /// none. Safe to ask from any thread.
    std::optional<double> upgradeProgress() const;

    // Sessions
    QFuture<ChatSessionInfo> createSession();
    QFuture<QList<ChatSessionInfo>> loadSessions();
    QFuture<void> renameSession(qint64 sessionId, QString title);
    QFuture<void> deleteSession(qint64 sessionId);
    QFuture<void> activateSession(qint64 sessionId);
    QFuture<std::optional<qint64>> loadLastActiveSessionId();
    QFuture<std::optional<ChatSessionInfo>> loadLatestSession();
    QFuture<void> maybeUpdateSessionTitleFromMessage(qint64 sessionId, QString text);
    QFuture<void> clearSessionMessages(qint64 sessionId);

    // Messages
    QFuture<ChatMessage> saveMessage(ChatMessage message, qint64 sessionId);
    QFuture<std::optional<ChatMessage>> updateMessage(ChatMessage message, qint64 messageId);
    /// A page of messages; their generated images leave their bytes in the store (`bytesInStore`), to be
    /// read with loadGeneratedImageBytes() by their `storedId` when needed.
    QFuture<QList<ChatMessage>> loadMessages(qint64 sessionId, std::optional<Timestamp> beforeCreatedAt = {},
                                             std::optional<qint64> beforeMessageId = {});

    // Requests: what each generation or edit asked for, journaled while it runs
    /// Records `request` as started, before it is sent; gives it back with its id. Until an answer is saved
    /// for it, the request is open: if the application ends first, the next initialize() answers it as
    /// interrupted. Pass the references as kept with the user message (none when reference images are not
    /// kept), for an edit the source and mask exactly as sent, and as `parents` the stored images it was
    /// made from (quoted references, the edit's source).
    QFuture<GenerationRequest> recordGenerationRequest(GenerationRequest request);
    /// recordGenerationRequest() for a request that waits in the queue for its turn: while it waits, an end
    /// of the application leaves it queued (loadQueuedRequests() gives it back), not interrupted.
    QFuture<GenerationRequest> recordQueuedRequest(GenerationRequest request);
    /// The queued request `requestId` is being sent: from now on it is open as a started one.
    QFuture<void> startQueuedRequest(qint64 requestId);
    /// The requests an earlier run left waiting in the queue, in their order, to be offered again; each stays
    /// queued until it is started or answered. One that cannot be read back is answered as interrupted.
    QFuture<QList<GenerationRequest>> loadQueuedRequests();
    /// saveMessage() for the answer to the request `requestId` (a result, a failure, a stop), closing the
    /// request in the same transaction; the stored message carries `requestId`, and its images get the
    /// request's parents (an inpaint's its mask as well).
    QFuture<ChatMessage> saveAnswer(ChatMessage answer, qint64 sessionId, qint64 requestId);
    /// The request the message `messageId` answers, to send it again; nullopt for a message that answers
    /// none (a user message, or an answer stored by an earlier release). A record that cannot give the
    /// request back exactly fails with "这次生成的请求记录已损坏，无法重新发送。".
    QFuture<std::optional<GenerationRequest>> loadRequestForAnswer(qint64 messageId);

    // Lineage: where each generated image came from
    /// The parents of a generated image (given by its id, or by its answer and place) in the order recorded;
    /// a deleted parent stays in the list as gone. A user's reference image has none.
    QFuture<QList<ImageLink>> loadImageParents(StoredImageRef image);
    /// The generated images made from `image` (a generated image or a user's reference image), oldest first.
    QFuture<QList<ImageLink>> loadImageChildren(StoredImageRef image);
    /// The history narrowed to one generated image's family: the image, its ancestors and its descendants,
    /// paged as loadGeneratedImageHistory().
    QFuture<QList<GeneratedImageHistoryEntry>>
    loadImageFamilyHistory(StoredImageRef image, int limit, std::optional<HistoryCursor> after = {});

    // Image history and application state
    /// A page of the history, newest first; with `after` (the last entry's `position`), the page just older
    /// than it. Entries carry no image bytes (see `hasStoredBytes`).
    QFuture<QList<GeneratedImageHistoryEntry>>
    loadGeneratedImageHistory(int limit, std::optional<HistoryCursor> after = {});
    /// A page of the history narrowed to images whose prompt contains every word of `query` (words are
    /// separated by white space; Latin letters match in any case). A blank query narrows nothing.
    QFuture<QList<GeneratedImageHistoryEntry>>
    searchGeneratedImageHistory(QString query, int limit, std::optional<HistoryCursor> after = {});
    /// The bytes of one history entry's image, decoded on the database thread; nullopt when the entry is gone
    /// or its stored text is empty or damaged.
    QFuture<std::optional<QByteArray>> loadGeneratedImageBytes(qint64 imageId);
    /// The small copy kept of a generated image (an encoded picture), or nullopt while none was made.
    QFuture<std::optional<QByteArray>> loadGeneratedImageThumbnail(qint64 imageId);
    /// Keeps `thumbnail` beside the image `imageId`; does nothing when the image is gone.
    QFuture<void> saveGeneratedImageThumbnail(qint64 imageId, QByteArray thumbnail);
    QFuture<void> deleteGeneratedImageHistoryEntries(QList<qint64> ids);
    QFuture<std::optional<QString>> readAppState(QString key);
    QFuture<void> writeAppState(QString key, QString value);
    /// Deletes every row of every table (the deleted bytes are overwritten on disk), then shrinks the file to
    /// what is left; ids go on above the ones used before. One transaction: a failure changes nothing.
    QFuture<void> clearAllLocalData();
    /// While clearAllLocalData() runs: the share done (0 to 1); otherwise none. Safe to ask from any thread.
    std::optional<double> clearProgress() const;

    // Backup and restore
    /// Writes a copy of the whole store to the file `path` while the store keeps serving: a few pages per
    /// job, with the other jobs between them, and what they write reaches the copy too. The future's progress
    /// runs from 0 to kProgressRange. The copy takes its name only once it is whole and checked.
    QFuture<StoreContents> backupTo(QString path);
    /// Checks the file `path` as StoreBackup::inspect() does, without touching the store.
    QFuture<StoreContents> inspectBackup(QString path);
    /// Replaces the whole store by the backup `path` once it passed the checks. The current store is first
    /// written to `keptCopy`, which stays until the restore has succeeded; a restore that fails puts it back.
    QFuture<StoreContents> restoreFrom(QString path, QString keptCopy);
    static constexpr int kProgressRange = 1000;

    /// The file this store opens.
    QString databasePath() const;
    /// What each write changed, announced on the thread that made the store once the write is done.
    StoreChanges &changes() { return m_changes; }

private:
    /// What a write touched; announced with the lists it changed read again.
    struct Touched
    {
        bool sessions = false;
        bool images = false;
        StoreChange::Messages messages = StoreChange::Messages::none;
        std::optional<qint64> sessionId;
        std::optional<ChatMessage> message;
    };
    /// What a message stored as new in `sessionId` touched.
    static Touched added(const ChatMessage &message, qint64 sessionId);
    /// Replacing or emptying the whole store touched everything.
    static Touched everything();
    /// Announces `touched` with the lists it changed as `db` holds them now; runs on the database thread.
    void announce(SqliteDatabase &db, const Touched &touched);
    template <typename Job> auto onOpenDatabase(Job job);
    /// What every newly opened or restored file gets: its schema brought up to date, requests an earlier run
    /// left open answered, and the pass that completes old image rows started; runs on the database thread.
    void prepare(SqliteDatabase &db);
    void backupStep(std::shared_ptr<StoreBackup::Copy> copy,
                    std::shared_ptr<QPromise<StoreContents>> promise);
    /// Queues the next step of the pass that completes the image rows of a file from an earlier release, with
    /// the names `read` but not yet written; runs on the database thread.
    void completeImageRows(qint64 after, qint64 total, QList<Schema::ImageName> read);

    QString m_databasePath;
    /// Written by the database thread during an upgrade: thousandths done, or -1.
    std::atomic<int> m_upgradePermille{-1};
    /// Written by the database thread while all local data is cleared: thousandths done, or -1.
    std::atomic<int> m_clearPermille{-1};
    std::atomic<bool> m_closing{false};
    qint64 m_completedImageRows = 0;          // touched only on the database thread
    StoreChanges m_changes;                   // the database thread announces through it
    std::unique_ptr<DatabaseWorker> m_worker; // last: its thread ends before the members it uses go
};
