/*
 * Offers the store's operations as futures: each wraps its work in a job for the DatabaseWorker,
 * where the row functions run on the one connection. Ordinary reads and writes go through
 * onOpenDatabase(), which fails them until initialize() has opened the file. Edits to sessions,
 * messages or the image history are announced inside the same job, before its future finishes.
 * Long work is cut into steps that queue their successor, a backup as foreground jobs and the
 * completion of image rows as background ones. The progress of upgrading and clearing crosses
 * threads in atomics.
 */
#include "LocalStorageService.h"

#include "AppStateRows.h"
#include "DatabaseWorker.h"
#include "LineageRows.h"
#include "Logging.h"
#include "MessageRows.h"
#include "RequestRows.h"
#include "Schema.h"
#include "SessionRows.h"

#include <QFile>
#include <QPromise>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <limits>

namespace {

/// Raised by every operation that reaches the database before it was opened; reads as its message.
class StoreNotOpen : public ExternalFailure
{
public:
    StoreNotOpen() : ExternalFailure(QStringLiteral("数据库尚未初始化。")) {}
};

/// A share kept in thousandths by the database thread, -1 meaning none.
std::optional<double> share(const std::atomic<int> &permille)
{
    // Loaded once, because the database thread may set -1 between a check and a second load. 250
    // reads as 0.25.
    const int value = permille.load();
    if (value < 0)
        return std::nullopt;
    return value / 1000.0;
}

} // namespace

// The worker's thread starts here, but the file is not touched until initialize().
LocalStorageService::LocalStorageService(QString databasePath)
    : m_databasePath(std::move(databasePath)), m_worker(std::make_unique<DatabaseWorker>())
{}

// The flag is set before the members, and with them m_worker, are destroyed. The worker's
// destructor still runs every queued job, and a backup step that sees the flag fails its future
// instead of queueing the next step.
LocalStorageService::~LocalStorageService()
{
    // The worker runs the jobs still queued before it stops; a pass that is completing the image rows stops
    // queueing more of itself and goes on at the next start.
    m_closing = true;
}

LocalStorageService::Touched LocalStorageService::added(const ChatMessage &message, qint64 sessionId)
{
    // The history is marked as changed only for a message with generated images, which spares
    // plain text the reading of a history page.
    return {.sessions = true,
            .images = !message.generatedImages().isEmpty(),
            .messages = StoreChange::Messages::added,
            .sessionId = sessionId,
            .message = message};
}

LocalStorageService::Touched LocalStorageService::everything()
{
    // No sessionId is given, since a restore or a clear concerns every session.
    return {.sessions = true, .images = true, .messages = StoreChange::Messages::rewritten};
}

void LocalStorageService::announce(SqliteDatabase &db, const Touched &touched)
{
    StoreChange change{.sessionsChanged = touched.sessions,
                       .historyChanged = touched.images,
                       .messages = touched.messages,
                       .sessionId = touched.sessionId,
                       .message = touched.message};
    // Read in the same job, so those who show the lists have them before the write's future finishes. A read
    // that fails leaves them to read the lists themselves.
    try {
        if (touched.sessions)
            change.sessions = SessionRows::loadAll(db);
        if (touched.images)
            change.history = MessageRows::loadHistory(db, kHistoryPageSize, std::nullopt);
    } catch (const std::exception &error) {
        // Swallowed, because the outcome of the write is settled by now and must not turn into a
        // failure over a list. Restoring and clearing also call this from a scope guard, where an
        // escaping exception would end the program.
        qCWarning(lcDb) << "The lists a write changed were not read:" << error.what();
    }
    // Runs on the database thread and passes on whichever lists were read, even if none was.
    m_changes.announce(std::move(change));
}

QString LocalStorageService::databasePath() const
{
    return m_databasePath;
}

// The check is made inside the job, not by the caller, so an operation queued right behind
// initialize() already finds the database open. The deduced return type requires this definition
// to stand above its uses.
template <typename Job> auto LocalStorageService::onOpenDatabase(Job job)
{
    return m_worker->run([job = std::move(job)](SqliteDatabase &db) mutable {
        if (!db.isOpen())
            throw StoreNotOpen();
        return job(db);
    });
}

QFuture<void> LocalStorageService::initialize()
{
    return m_worker->run([this, path = databasePath()](SqliteDatabase &db) {
        // A repeated call finishes without doing anything.
        if (db.isOpen())
            return;
        db.open(path);
        try {
            Schema::createOrUpgrade(db);
        } catch (...) {
            // Closed again, so that later operations fail with StoreNotOpen instead of working on
            // a half-upgraded schema, and another initialize() can try afresh.
            db.close();
            throw;
        }
        prepare(db);
    });
}

// Runs after opening and again after a restore has replaced the contents, which may bring an older
// schema with them; that is why it upgrades once more itself.
void LocalStorageService::prepare(SqliteDatabase &db)
{
    Schema::createOrUpgrade(db); // done already for a file just opened: its version is current
    Schema::ensureCompatibility(db);
    Schema::cleanupLegacySessionSwitchLogsIfNeeded(db);
    try {
        RequestRows::answerInterrupted(db);
    } catch (const std::exception &error) {
        // The store works without it; the requests stay open and the next start answers them.
        qCWarning(lcDb) << "Requests left open by an earlier run were not answered:" << error.what();
    }
    // The number of rows counted here stays the total that progress is measured against. Progress
    // is set to 0 before the first step is queued, and the lowest possible id makes that step
    // start at the first row.
    if (const qint64 incomplete = Schema::incompleteImageRows(db); incomplete > 0) {
        m_upgradePermille = 0;
        m_completedImageRows = 0;
        completeImageRows(std::numeric_limits<qint64>::min(), incomplete, {});
    }
}

QFuture<StoreContents> LocalStorageService::backupTo(QString path)
{
    // The result comes from a later job than the first, so the future run() returns would finish
    // too early. This promise is shared along the whole chain of steps instead.
    auto promise = std::make_shared<QPromise<StoreContents>>();
    QFuture<StoreContents> future = promise->future();
    promise->start();
    promise->setProgressRange(0, kProgressRange);
    m_worker->run([this, path, promise](SqliteDatabase &db) {
        try {
            if (!db.isOpen())
                throw StoreNotOpen();
            // The copy is created on the database thread, as it works on the connection. From here
            // on backupStep() ends the promise; the catch below covers a store that is not open
            // and a copy that cannot be started.
            backupStep(std::make_shared<StoreBackup::Copy>(db, path), promise);
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
        }
    });
    return future;
}

void LocalStorageService::backupStep(std::shared_ptr<StoreBackup::Copy> copy,
                                     std::shared_ptr<QPromise<StoreContents>> promise)
{
    // 64 pages (256 KB) per job: a store of images takes many jobs, and a send waits for one at most.
    constexpr int kPagesPerStep = 64;
    m_worker->run([=, this](SqliteDatabase &) {
        try {
            // Without this check the worker's destructor would go on through every remaining step
            // before it could stop.
            if (m_closing)
                throw ExternalFailure(QStringLiteral("应用正在关闭，备份未完成。"));
            if (!copy->step(kPagesPerStep)) {
                promise->setProgressValue(int(kProgressRange * copy->progress()));
                // Queued behind whatever arrived during this step, so other foreground jobs take
                // their turn between two steps. Returning here leaves the promise unfinished for
                // the next step.
                backupStep(copy, promise);
                return;
            }
            promise->addResult(copy->finish());
            promise->setProgressValue(kProgressRange);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
}

QFuture<StoreContents> LocalStorageService::inspectBackup(QString path)
{
    // Goes to the worker directly, since it reads only the given file and so does not need the
    // store to be open.
    return m_worker->run([path](SqliteDatabase &) { return StoreBackup::inspect(path); });
}

QFuture<StoreContents> LocalStorageService::restoreFrom(QString path, QString keptCopy)
{
    return onOpenDatabase([this, path, keptCopy](SqliteDatabase &db) {
        // The counts are not used here; what matters is that a file inspect() throws on is turned
        // down before anything is copied or replaced.
        StoreBackup::inspect(path);
        // Taken before the first change, as it is the only way back if the replacement fails.
        StoreBackup::copyWhole(db, keptCopy);
        // Whether it is replaced or put back, what was shown of it is read again.
        const auto announced = qScopeGuard([this, &db] { announce(db, everything()); });
        try {
            StoreBackup::replaceWith(db, path);
            // Inside the try, so contents that were copied but cannot be upgraded are rolled back
            // too.
            prepare(db);
        } catch (...) {
            // The kept copy goes back in; if even that fails it stays on disk for the user.
            StoreBackup::replaceWith(db, keptCopy);
            prepare(db);
            // Reached only once the old contents are back and prepared. The rethrow then hands the
            // caller the error that stopped the restore.
            QFile::remove(keptCopy);
            throw;
        }
        QFile::remove(keptCopy);
        return StoreBackup::countContents(db);
    });
}

// One step of a chain whose state travels in the arguments: `after` is the last id looked at,
// `read` the names not yet written, `total` the count taken at the start. prepare() calls it only
// with a total above 0, which the division below relies on.
void LocalStorageService::completeImageRows(qint64 after, qint64 total, QList<Schema::ImageName> read)
{
    // A few images per job, queued as background work, so the jobs the screens queue meanwhile run first and
    // without waiting for a step in between; what was read is written in a few large transactions, each a
    // commit to disk.
    constexpr int kImagesPerJob = 8;
    constexpr int kImagesPerCommit = 512;
    m_worker->runWhenIdle([=, this, read = std::move(read)](SqliteDatabase &db) mutable {
        try {
            const QList<Schema::ImageName> names = Schema::readMissingImageNames(db, after, kImagesPerJob);
            // The next step starts behind this id, so a row that stays incomplete is not read
            // again in this pass and cannot keep it going forever.
            const qint64 last = names.isEmpty() ? after : names.back().id;
            read += names;
            const bool finished = names.isEmpty() || m_closing;
            // At 8 per job the 64th job reaches 512 and commits. With 520 rows, the 65th job reads
            // the last 8, the 66th finds none and writes those 8. Closing also counts as finished,
            // so names already read are not lost.
            if (finished || read.size() >= kImagesPerCommit) {
                Schema::completeImageRows(db, read);
                m_completedImageRows += read.size();
                read.clear();
            }
            if (!finished) {
                // Names read but not yet written count as well: 512 written and 256 read of 1024
                // give 750. The minimum keeps the value at 1000 or below if more rows turn up than
                // were counted.
                m_upgradePermille = int(1000 * std::min(m_completedImageRows + read.size(), total) / total);
                completeImageRows(last, total, std::move(read));
                return;
            }
        } catch (...) {
            // Left as it is: readers fall back to generated_images; the next start goes on.
        }
        // Reached at the end and after a failure, but not between steps, so upgradeProgress() has
        // a value for as long as the pass goes on.
        m_upgradePermille = -1;
    });
}

// Reads an atomic instead of queueing a job, so it answers at once even while the worker is busy.
std::optional<double> LocalStorageService::upgradeProgress() const
{
    return share(m_upgradePermille);
}

std::optional<double> LocalStorageService::clearProgress() const
{
    return share(m_clearPermille);
}

QFuture<ChatSessionInfo> LocalStorageService::createSession()
{
    return onOpenDatabase([this](SqliteDatabase &db) {
        ChatSessionInfo created = SessionRows::create(db);
        announce(db, {.sessions = true});
        return created;
    });
}

QFuture<QList<ChatSessionInfo>> LocalStorageService::loadSessions()
{
    return onOpenDatabase([](SqliteDatabase &db) { return SessionRows::loadAll(db); });
}

QFuture<void> LocalStorageService::renameSession(qint64 sessionId, QString title)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        SessionRows::rename(db, sessionId, title);
        announce(db, {.sessions = true});
    });
}

QFuture<void> LocalStorageService::deleteSession(qint64 sessionId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        SessionRows::remove(db, sessionId);
        announce(db, {.sessions = true, .images = true});
    });
}

QFuture<void> LocalStorageService::activateSession(qint64 sessionId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        SessionRows::activate(db, sessionId);
        announce(db, {.sessions = true});
    });
}

QFuture<std::optional<qint64>> LocalStorageService::loadLastActiveSessionId()
{
    return onOpenDatabase([](SqliteDatabase &db) { return SessionRows::lastActiveSessionId(db); });
}

QFuture<std::optional<ChatSessionInfo>> LocalStorageService::loadLatestSession()
{
    return onOpenDatabase([](SqliteDatabase &db) { return SessionRows::latest(db); });
}

QFuture<void> LocalStorageService::maybeUpdateSessionTitleFromMessage(qint64 sessionId, QString text)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        // The sessions are announced afterwards whether or not the title changed.
        SessionRows::maybeRetitleFromMessage(db, sessionId, text);
        announce(db, {.sessions = true});
    });
}

QFuture<void> LocalStorageService::clearSessionMessages(qint64 sessionId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        SessionRows::clearMessages(db, sessionId);
        // Naming the session limits the rewrite to its messages, unlike everything().
        announce(db, {.sessions = true,
                      .images = true,
                      .messages = StoreChange::Messages::rewritten,
                      .sessionId = sessionId});
    });
}

QFuture<ChatMessage> LocalStorageService::saveMessage(ChatMessage message, qint64 sessionId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        // The message as save() returned it, not the one passed in, is both announced and
        // returned, so listeners and the caller get the same.
        const ChatMessage stored = MessageRows::save(db, message, sessionId);
        announce(db, added(stored, sessionId));
        return stored;
    });
}

QFuture<std::optional<ChatMessage>> LocalStorageService::updateMessage(ChatMessage message, qint64 messageId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        const std::optional<ChatMessage> stored = MessageRows::update(db, message, messageId);
        // If update() gives nothing back, nobody is told of a change and the caller receives
        // nullopt.
        if (stored) {
            announce(db, {.sessions = true,
                          .images = !stored->generatedImages().isEmpty(),
                          .messages = StoreChange::Messages::updated,
                          .message = stored});
        }
        return stored;
    });
}

QFuture<QList<ChatMessage>> LocalStorageService::loadMessages(qint64 sessionId,
                                                              std::optional<Timestamp> beforeCreatedAt,
                                                              std::optional<qint64> beforeMessageId)
{
    return onOpenDatabase([=](SqliteDatabase &db) {
        return MessageRows::loadPage(db, sessionId, beforeCreatedAt, beforeMessageId);
    });
}

// Recording or starting a request announces nothing; its answer is announced by saveAnswer().
QFuture<GenerationRequest> LocalStorageService::recordGenerationRequest(GenerationRequest request)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return RequestRows::record(db, request); });
}

QFuture<GenerationRequest> LocalStorageService::recordQueuedRequest(GenerationRequest request)
{
    return onOpenDatabase(
        [=](SqliteDatabase &db) { return RequestRows::record(db, request, RequestRows::Start::queued); });
}

QFuture<void> LocalStorageService::startQueuedRequest(qint64 requestId)
{
    return onOpenDatabase([=](SqliteDatabase &db) { RequestRows::markStarted(db, requestId); });
}

QFuture<QList<GenerationRequest>> LocalStorageService::loadQueuedRequests()
{
    return onOpenDatabase([](SqliteDatabase &db) { return RequestRows::loadQueued(db); });
}

QFuture<ChatMessage> LocalStorageService::saveAnswer(ChatMessage answer, qint64 sessionId, qint64 requestId)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        const ChatMessage stored = RequestRows::saveAnswer(db, answer, sessionId, requestId);
        announce(db, added(stored, sessionId));
        return stored;
    });
}

QFuture<std::optional<GenerationRequest>> LocalStorageService::loadRequestForAnswer(qint64 messageId)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return RequestRows::loadForAnswer(db, messageId); });
}

QFuture<QList<ImageLink>> LocalStorageService::loadImageParents(StoredImageRef image)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return LineageRows::parents(db, image); });
}

QFuture<QList<ImageLink>> LocalStorageService::loadImageChildren(StoredImageRef image)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return LineageRows::children(db, image); });
}

QFuture<QList<GeneratedImageHistoryEntry>>
LocalStorageService::loadImageFamilyHistory(StoredImageRef image, int limit,
                                            std::optional<HistoryCursor> after)
{
    // The return type is spelled out because the compiler cannot deduce one from `return {}`.
    return onOpenDatabase([=](SqliteDatabase &db) -> QList<GeneratedImageHistoryEntry> {
        const auto imageId = LineageRows::resolve(db, image).generatedImageId;
        // A family is traced by image id, so a user's reference, which has none, gives an empty
        // page.
        if (!imageId)
            return {};
        return MessageRows::loadHistory(db, limit, after, {}, *imageId);
    });
}

QFuture<QList<GeneratedImageHistoryEntry>>
LocalStorageService::loadGeneratedImageHistory(int limit, std::optional<HistoryCursor> after)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return MessageRows::loadHistory(db, limit, after); });
}

QFuture<QList<GeneratedImageHistoryEntry>>
LocalStorageService::searchGeneratedImageHistory(QString query, int limit, std::optional<HistoryCursor> after)
{
    // Runs of white space count as one separator, so "  red   cat " gives "red" and "cat", and a
    // blank query gives an empty list.
    const QStringList words = query.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return onOpenDatabase(
        [=](SqliteDatabase &db) { return MessageRows::loadHistory(db, limit, after, words); });
}

QFuture<std::optional<QByteArray>> LocalStorageService::loadGeneratedImageBytes(qint64 imageId)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return MessageRows::loadImageBytes(db, imageId); });
}

QFuture<std::optional<QByteArray>> LocalStorageService::loadGeneratedImageThumbnail(qint64 imageId)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return MessageRows::loadThumbnail(db, imageId); });
}

QFuture<void> LocalStorageService::saveGeneratedImageThumbnail(qint64 imageId, QByteArray thumbnail)
{
    return onOpenDatabase([=](SqliteDatabase &db) { MessageRows::saveThumbnail(db, imageId, thumbnail); });
}

QFuture<void> LocalStorageService::deleteGeneratedImageHistoryEntries(QList<qint64> ids)
{
    return onOpenDatabase([=, this](SqliteDatabase &db) {
        MessageRows::deleteHistoryEntries(db, ids);
        // The ids may belong to several sessions, so the rewrite names none.
        announce(db, {.sessions = true, .images = true, .messages = StoreChange::Messages::rewritten});
    });
}

QFuture<std::optional<QString>> LocalStorageService::readAppState(QString key)
{
    return onOpenDatabase([=](SqliteDatabase &db) { return AppStateRows::read(db, key); });
}

QFuture<void> LocalStorageService::writeAppState(QString key, QString value)
{
    return onOpenDatabase([=](SqliteDatabase &db) { AppStateRows::write(db, key, value); });
}

QFuture<void> LocalStorageService::clearAllLocalData()
{
    return onOpenDatabase([this](SqliteDatabase &db) {
        m_clearPermille = 0;
        // One transaction: after a failure all of it is as it was, and what was taken from the screen
        // meanwhile is read again either way.
        const auto cleared = qScopeGuard([this, &db] {
            // Reset before the announcement, so listeners that ask for the progress on hearing of
            // it no longer find a clear under way.
            m_clearPermille = -1;
            announce(db, everything());
        });
        // The callback stores whole thousandths and cuts off the rest: 0.4567 becomes 456, which
        // clearProgress() returns as 0.456.
        MessageRows::clearAll(db, [this](double share) { m_clearPermille = int(share * 1000); });
    });
}
