#pragma once

#include "GenerationStop.h"
#include "ImageGenerationOptions.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

/// Thrown into the flow of a job that was taken out of the queue before its turn came: nothing was sent.
class LeftQueue : public Failure
{
public:
    LeftQueue() : Failure(QStringLiteral("已从队列中移除，未发送。")) {}
};

/// The generations and edits of the workspace, in the order they were asked for: at most concurrency() of
/// them run at a time (1 to 4), the others wait for their turn, and every one can be stopped or, while it
/// waits, taken out. Jobs start in the order they joined, so the rows (the jobs as the queue strip lists
/// them, in that order) show the running ones first, then the waiting ones by their place.
///
/// A flow takes a Place for its job, awaits its turn, sends, and lets the place go when it is done however
/// it ends: the next job starts then. The queue decides only when jobs run; what they send and store is
/// their flows' business.
class GenerationQueue : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int concurrency READ concurrency NOTIFY concurrencyChanged)
    Q_PROPERTY(int runningCount READ runningCount NOTIFY jobsChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY jobsChanged)
    /// Counts every change of the jobs, so that a view's binding on it asks again.
    Q_PROPERTY(int revision READ revision NOTIFY jobsChanged)

public:
    static constexpr int kMaxConcurrency = 4;
    /// Jobs at most in the queue, running or waiting: one more is refused (kFullText).
    static constexpr int kMaxJobs = 20;
    /// Tries after a rate limit, beyond the first.
    static constexpr int kMaxRetries = 3;

    enum class State { waiting, running, waitingToRetry };
    Q_ENUM(State)

    /// What a job is, as the strip and the session list show it.
    struct Job
    {
        quint64 id = 0;
        qint64 sessionId = 0;
        QString prompt;
        /// What its placeholder is shaped by.
        ImageGenerationOptions options;
        State state = State::waiting;
        /// When it started running; when it waits to retry, until when.
        QDateTime startedAt;
        QDateTime retryAt;
    };

    enum Roles {
        JobIdRole = Qt::UserRole + 1,
        SessionIdRole,
        PromptRole,
        /// True while it runs (also while it waits to try again).
        IsRunningRole,
        /// 1-based among the waiting jobs; 0 for a running one.
        PositionRole,
        /// In milliseconds since the epoch; 0 when not running.
        StartedAtRole,
        /// When a rate-limited job tries again, in milliseconds since the epoch; 0 otherwise.
        RetryAtRole,
    };

    /// One job's hold on its place in the queue, owned by the flow that runs it; moved, never copied. The
    /// job leaves the queue when its place is destroyed (the flow ended, however it ended) and the next
    /// waiting job may start.
    class Place
    {
    public:
        Place(Place &&other) noexcept;
        Place &operator=(Place &&other) noexcept;
        Place(const Place &) = delete;
        Place &operator=(const Place &) = delete;
        ~Place() { leave(); }

        quint64 id() const { return m_id; }
        /// Finishes when the job may run: a place is free and every job asked for before it has started.
        /// Fails with LeftQueue when the job was taken out first, with GenerationStopped when it was stopped.
        QFuture<void> turn() const { return m_turn; }
        /// What the job's request listens to: stop(), stopLatest() and the others stop it through this.
        const GenerationStop &stop() const { return m_stop; }
        /// After a rate limit: false once kMaxRetries tries were made; otherwise counts one more, shows the
        /// job waiting until `wait` has passed and gives the future that finishes then. That future fails
        /// with GenerationStopped when the job is stopped meanwhile.
        std::optional<QFuture<void>> retryAfter(std::chrono::seconds wait);
        /// Ends the hold now (the destructor does it otherwise).
        void leave();

    private:
        friend class GenerationQueue;
        Place(GenerationQueue &queue, quint64 id, QFuture<void> turn, GenerationStop stop)
            : m_queue(&queue), m_id(id), m_turn(std::move(turn)), m_stop(std::move(stop))
        {}

        QPointer<GenerationQueue> m_queue;
        quint64 m_id = 0;
        QFuture<void> m_turn;
        GenerationStop m_stop;
    };

    explicit GenerationQueue(QObject *parent = nullptr);
    ~GenerationQueue() override;

    int concurrency() const { return m_concurrency; }
    /// How many jobs run at once, held to 1 to 4; a larger value lets waiting jobs start at once, a smaller
    /// one lets the running ones finish.
    void setConcurrency(int concurrency);
    /// The stored setting's value as a concurrency: 1 unless it is a whole number from 1 to 4.
    static int parseConcurrency(const std::optional<QString> &stored);

    /// Puts the job `id` (its GenerationJob's) of `sessionId` asking for `prompt` with `options` at the end
    /// of the queue; it starts at once when a place is free, and the queue stops it through `stop`. Nullopt
    /// when the queue holds kMaxJobs already (or that job).
    [[nodiscard]] std::optional<Place> join(quint64 id, qint64 sessionId, const QString &prompt,
                                            const ImageGenerationOptions &options = {},
                                            const GenerationStop &stop = {});
    bool isFull() const { return m_jobs.size() >= kMaxJobs; }
    /// "排队的生成已达 20 个，请等前面的完成后再发送。"
    static QString fullText();

    const QList<Job> &jobs() const { return m_jobs; }
    const Job *find(quint64 id) const;
    int runningCount() const;
    int waitingCount() const;
    /// The jobs of one session, running or waiting.
    int jobsInSession(qint64 sessionId) const;
    /// 1-based place among the waiting jobs; 0 when the job runs or is not in the queue.
    int position(quint64 id) const;

    /// Takes a waiting job out before it starts: its turn fails with LeftQueue and nothing is sent. False
    /// when it is not waiting (it runs, or is gone).
    Q_INVOKABLE bool remove(quint64 id);
    /// Stops a running job (its request ends at once) or takes a waiting one out.
    Q_INVOKABLE void stop(quint64 id);
    /// Stops the job that started last among those running, if any.
    Q_INVOKABLE void stopLatest();
    /// Stops every job of `sessionId`, running or waiting; how many there were.
    int stopSession(qint64 sessionId);
    /// Stops every job; how many there were.
    int stopAll();
    /// Finishes once no job of `sessionId` (without one: no job at all) is left in the queue; at once when
    /// none is. Fails with LeftQueue when the queue goes first.
    QFuture<void> whenIdle(std::optional<qint64> sessionId = std::nullopt);
    /// Stops every job of `sessionId` (without one: every job) and gives whenIdle() of it: what deletes their
    /// session waits until each has stored its answer.
    QFuture<void> stopAndWait(std::optional<qint64> sessionId);
    /// What a question about deleting or clearing adds when jobs would be stopped: "该会话有 2 个生成任务，
    /// 继续将停止它们。", or for all local data "还有 2 个生成任务，继续将停止它们。"; empty for none.
    static QString stopsJobsText(int count, bool ofSession);

    /// What a placeholder says for its job at `now`: "排队中 · 第 N 个" while it waits, "接口限流，12
    /// 秒后重试" while it waits to try again; empty while it runs (the placeholder shows its elapsed time) or
    /// is gone.
    QString statusText(quint64 id, const QDateTime &now = QDateTime::currentDateTime()) const;
    static QString waitingText(int position);
    static QString retryText(int secondsLeft);
    /// statusText() at `nowMs` (milliseconds since the epoch), for a placeholder's view.
    Q_INVOKABLE QString placeholderStatus(quint64 id, double nowMs) const;
    /// When the job started running, in milliseconds since the epoch; 0 while it waits or is gone.
    Q_INVOKABLE double startedAtMs(quint64 id) const;
    /// What a placeholder's own button does: "停止" a running job, "移除" a waiting one; empty when gone.
    Q_INVOKABLE QString stopLabel(quint64 id) const;
    int revision() const { return m_revision; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void concurrencyChanged();
    /// A job joined, started, waits to try again, or left.
    void jobsChanged();

private:
    /// What the queue keeps of a job beside what it shows.
    struct Entry
    {
        std::shared_ptr<QPromise<void>> turn;
        GenerationStop stop;
        int retries = 0;
        std::shared_ptr<QPromise<void>> retry;
        std::unique_ptr<QTimer> retryTimer;
    };

    void leave(quint64 id);
    std::optional<QFuture<void>> retryAfter(quint64 id, std::chrono::seconds wait);
    void endRetryWait(quint64 id);
    /// Starts waiting jobs in order while places are free.
    void startWaiting();
    /// Every row may have changed its state or place.
    void announce();
    int indexOf(quint64 id) const;

    /// Finishes the waits of whenIdle() that are over.
    void endIdleWaits();

    QList<Job> m_jobs; // in the order they joined
    QList<std::pair<std::optional<qint64>, std::shared_ptr<QPromise<void>>>> m_idleWaits;
    std::map<quint64, Entry> m_entries; // by job id
    int m_concurrency = 1;
    int m_revision = 0;
};
