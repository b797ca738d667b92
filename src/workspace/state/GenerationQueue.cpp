/*
 * Each job lives in two places tied by its id: a row of m_jobs, in joining order, and an entry of
 * m_entries with its promises, stop and timer. join() adds both and leave() drops both, since
 * lookups in m_entries throw for an id it lacks. A flow awaits its turn, which startWaiting()
 * finishes once a place is free; when its Place goes, the row goes too and the next job can start.
 * A rate-limited job keeps its row and its place while a timer runs.
 */
#include "GenerationQueue.h"

#include <algorithm>

namespace {

// The exception alone leaves the future unfinished; finish() is what ends it, and what the
// isFinished() checks of the queue look at.
void fail(QPromise<void> &promise, std::exception_ptr failure)
{
    promise.setException(std::move(failure));
    promise.finish();
}

} // namespace

// The source's id becomes 0, so its destructor takes nothing out; otherwise the job would leave
// the queue as soon as the moved-from value died.
GenerationQueue::Place::Place(Place &&other) noexcept
    : m_queue(std::move(other.m_queue)), m_id(std::exchange(other.m_id, 0)), m_turn(std::move(other.m_turn)),
      m_stop(other.m_stop)
{}

GenerationQueue::Place &GenerationQueue::Place::operator=(Place &&other) noexcept
{
    // Without this check a self-assignment would take its own job out.
    if (this != &other) {
        // The job held so far leaves first: its id, overwritten below, is the only means this
        // place has to remove it.
        leave();
        m_queue = std::move(other.m_queue);
        m_id = std::exchange(other.m_id, 0);
        m_turn = std::move(other.m_turn);
        m_stop = other.m_stop;
    }
    return *this;
}

std::optional<QFuture<void>> GenerationQueue::Place::retryAfter(std::chrono::seconds wait)
{
    // A place already given up, or one whose queue is gone, gets the same answer as a job with no
    // tries left.
    if (!m_queue || m_id == 0)
        return std::nullopt;
    return m_queue->retryAfter(m_id, wait);
}

void GenerationQueue::Place::leave()
{
    // The id is cleared before the queue is called, so a second leave(), from the destructor for
    // example, finds nothing to do.
    const quint64 id = std::exchange(m_id, 0);
    // A place may outlive its queue (a flow unwinding after its workspace went): it then ends quietly.
    if (id != 0 && m_queue)
        m_queue->leave(id);
    m_queue.clear();
}

GenerationQueue::GenerationQueue(QObject *parent) : QAbstractListModel(parent) {}

GenerationQueue::~GenerationQueue()
{
    for (auto &[session, wait] : m_idleWaits)
        fail(*wait, std::make_exception_ptr(LeftQueue()));
    for (auto &[id, entry] : m_entries) {
        // A finished turn belongs to a job that was already started, so only pending turns are
        // failed.
        if (!entry.turn->future().isFinished())
            fail(*entry.turn, std::make_exception_ptr(LeftQueue()));
        if (entry.retry && !entry.retry->future().isFinished())
            fail(*entry.retry, std::make_exception_ptr(GenerationStopped()));
    }
}

void GenerationQueue::setConcurrency(int concurrency)
{
    // Out-of-range values are moved to the nearest limit: 9 becomes 4 and 0 becomes 1.
    concurrency = std::clamp(concurrency, 1, kMaxConcurrency);
    if (concurrency == m_concurrency)
        return;
    m_concurrency = concurrency;
    Q_EMIT concurrencyChanged();
    // After a decrease this starts nothing, because the running jobs already reach the new limit;
    // they go on until they end.
    startWaiting();
}

int GenerationQueue::parseConcurrency(const std::optional<QString> &stored)
{
    bool isNumber = false;
    // Unlike setConcurrency(), a number out of range falls back to 1 instead of the nearest limit:
    // "3" gives 3, but "7", "abc" and a missing value all give 1.
    const int value = stored ? stored->toInt(&isNumber) : 0;
    return isNumber && value >= 1 && value <= kMaxConcurrency ? value : 1;
}

std::optional<GenerationQueue::Place> GenerationQueue::join(quint64 id, qint64 sessionId,
                                                            const QString &prompt,
                                                            const ImageGenerationOptions &options,
                                                            const GenerationStop &stop)
{
    if (isFull() || indexOf(id) >= 0)
        return std::nullopt;
    Entry entry{.stop = stop};
    entry.turn = std::make_shared<QPromise<void>>();
    entry.turn->start();
    // The future is taken before the entry is moved into the map, where the promise lives from
    // then on.
    QFuture<void> turn = entry.turn->future();
    m_entries.emplace(id, std::move(entry));
    beginInsertRows({}, int(m_jobs.size()), int(m_jobs.size()));
    m_jobs.append({.id = id, .sessionId = sessionId, .prompt = prompt, .options = options});
    endInsertRows();
    // The entry and the row must both exist by now. With a free place the turn finishes right
    // here, so the caller may receive a Place whose turn is already over.
    startWaiting();
    announce();
    return Place(*this, id, std::move(turn), stop);
}

QString GenerationQueue::fullText()
{
    return QStringLiteral("排队的生成已达 %1 个，请等前面的完成后再发送。").arg(kMaxJobs);
}

void GenerationQueue::leave(quint64 id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    // Moved out of the map so that the promises outlive the erase and can still be failed. The
    // retry timer dies with this local value, so no timeout comes for a job that left.
    Entry entry = std::move(m_entries.at(id));
    m_entries.erase(id);
    if (!entry.turn->future().isFinished())
        fail(*entry.turn, std::make_exception_ptr(LeftQueue()));
    if (entry.retry && !entry.retry->future().isFinished())
        fail(*entry.retry, std::make_exception_ptr(GenerationStopped()));
    beginRemoveRows({}, row, row);
    m_jobs.removeAt(row);
    endRemoveRows();
    // Must follow the removal of the row, since places are counted from the rows: with a
    // concurrency of 2, A and B running and C waiting, removing A leaves one running and C starts.
    startWaiting();
    announce();
    endIdleWaits();
}

QFuture<void> GenerationQueue::whenIdle(std::optional<qint64> sessionId)
{
    auto wait = std::make_shared<QPromise<void>>();
    wait->start();
    // Registered before the check, so a wait that is already over takes the same path and finishes
    // at once.
    m_idleWaits.append({sessionId, wait});
    endIdleWaits();
    return wait->future();
}

QFuture<void> GenerationQueue::stopAndWait(std::optional<qint64> sessionId)
{
    // Waiting jobs are gone after this call, but a running one is only told to stop; its row stays
    // until its flow lets the place go, which is what the returned future waits for.
    if (sessionId)
        stopSession(*sessionId);
    else
        stopAll();
    return whenIdle(sessionId);
}

void GenerationQueue::endIdleWaits()
{
    m_idleWaits.removeIf([this](const auto &wait) {
        const bool idle = wait.first ? jobsInSession(*wait.first) == 0 : m_jobs.isEmpty();
        if (idle)
            wait.second->finish();
        return idle;
    });
}

QString GenerationQueue::stopsJobsText(int count, bool ofSession)
{
    if (count == 0)
        return {};
    return (ofSession ? QStringLiteral("该会话有 %1 个生成任务，继续将停止它们。")
                      : QStringLiteral("还有 %1 个生成任务，继续将停止它们。"))
        .arg(count);
}

std::optional<QFuture<void>> GenerationQueue::retryAfter(quint64 id, std::chrono::seconds wait)
{
    const int row = indexOf(id);
    // Only a running job can begin a wait, so a job has at most one retry pending.
    if (row < 0 || m_jobs[row].state != State::running)
        return std::nullopt;
    Entry &entry = m_entries.at(id);
    // The tries are counted over the whole life of the job: three calls succeed and the fourth
    // gets nullopt, which makes four requests at most. A stopped job gets the same answer.
    if (entry.retries >= kMaxRetries || entry.stop.isStopped())
        return std::nullopt;
    ++entry.retries;
    entry.retry = std::make_shared<QPromise<void>>();
    entry.retry->start();
    entry.retryTimer = std::make_unique<QTimer>();
    entry.retryTimer->setSingleShot(true);
    connect(entry.retryTimer.get(), &QTimer::timeout, this, [this, id] { endRetryWait(id); });
    entry.retryTimer->start(wait);
    m_jobs[row].state = State::waitingToRetry;
    m_jobs[row].retryAt = QDateTime::currentDateTime().addSecs(wait.count());
    announce();
    return entry.retry->future();
}

// Reached when the timer runs out and, earlier, from stop(); the job's stop tells the two apart
// and decides whether the flow continues or fails.
void GenerationQueue::endRetryWait(quint64 id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    Entry &entry = m_entries.at(id);
    entry.retryTimer.reset();
    // The job is running again before its promise ends, because a flow that meets another rate
    // limit calls retryAfter(), which refuses any other state.
    m_jobs[row].state = State::running;
    m_jobs[row].retryAt = QDateTime();
    announce();
    if (entry.stop.isStopped())
        fail(*entry.retry, std::make_exception_ptr(GenerationStopped()));
    else
        entry.retry->finish();
}

const GenerationQueue::Job *GenerationQueue::find(quint64 id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : &m_jobs[row];
}

int GenerationQueue::runningCount() const
{
    // A job between two tries counts as running and keeps its place: with a concurrency of 1,
    // nothing else starts during its wait.
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(),
                             [](const Job &job) { return job.state != State::waiting; }));
}

int GenerationQueue::waitingCount() const
{
    return int(m_jobs.size()) - runningCount();
}

int GenerationQueue::jobsInSession(qint64 sessionId) const
{
    return int(std::count_if(m_jobs.cbegin(), m_jobs.cend(),
                             [sessionId](const Job &job) { return job.sessionId == sessionId; }));
}

int GenerationQueue::position(quint64 id) const
{
    int position = 0;
    for (const Job &job : m_jobs) {
        // Counted before the id is compared, so the job includes itself: with rows 7 running, 8
        // and 9 waiting, job 9 gets 2, job 8 gets 1 and job 7 gets 0.
        if (job.state == State::waiting)
            ++position;
        if (job.id == id)
            return job.state == State::waiting ? position : 0;
    }
    return 0;
}

bool GenerationQueue::remove(quint64 id)
{
    const int row = indexOf(id);
    if (row < 0 || m_jobs[row].state != State::waiting)
        return false;
    // The flow that waits for the turn learns it first, then the row goes: its place is gone already.
    leave(id);
    return true;
}

void GenerationQueue::stop(quint64 id)
{
    const int row = indexOf(id);
    if (row < 0)
        return;
    // A waiting job has sent nothing, so it is removed and its turn fails with LeftQueue, not
    // GenerationStopped.
    if (m_jobs[row].state == State::waiting) {
        remove(id);
        return;
    }
    Entry &entry = m_entries.at(id);
    // Must come before endRetryWait(), which reads the stop to choose between failing and
    // finishing the wait.
    entry.stop.stop();
    // A job waiting to try again has no request to abort: its wait ends now.
    if (m_jobs[row].state == State::waitingToRetry)
        endRetryWait(id);
}

void GenerationQueue::stopLatest()
{
    // Jobs start in the order they joined: the last running row started last.
    for (auto job = m_jobs.crbegin(); job != m_jobs.crend(); ++job) {
        // A stopped job keeps its row until its flow ends, so it is passed over: with A, B and C
        // running, a first call stops C and a second one B.
        if (job->state != State::waiting && !m_entries.at(job->id).stop.isStopped()) {
            stop(job->id);
            return;
        }
    }
}

int GenerationQueue::stopSession(qint64 sessionId)
{
    // The ids are collected first because stop() can remove rows, which would upset a loop over
    // m_jobs.
    QList<quint64> ids;
    for (const Job &job : std::as_const(m_jobs)) {
        if (job.sessionId == sessionId)
            ids.append(job.id);
    }
    for (const quint64 id : std::as_const(ids))
        stop(id);
    return int(ids.size());
}

int GenerationQueue::stopAll()
{
    QList<quint64> ids;
    for (const Job &job : std::as_const(m_jobs))
        ids.append(job.id);
    // An id that has left the queue by the time it is reached is ignored by stop(), yet it still
    // counts in the result.
    for (const quint64 id : std::as_const(ids))
        stop(id);
    return int(ids.size());
}

QString GenerationQueue::statusText(quint64 id, const QDateTime &now) const
{
    const Job *job = find(id);
    if (!job)
        return {};
    switch (job->state) {
    case State::waiting:
        return waitingText(position(id));
    case State::waitingToRetry:
        // Rounded up: the wait is over only when the text would say 0.
        return retryText(int(std::max<qint64>(1, (now.msecsTo(job->retryAt) + 999) / 1000)));
    case State::running:
        break;
    }
    return {};
}

QString GenerationQueue::waitingText(int position)
{
    return QStringLiteral("排队中 · 第 %1 个").arg(position);
}

QString GenerationQueue::retryText(int secondsLeft)
{
    return QStringLiteral("接口限流，%1 秒后重试").arg(secondsLeft);
}

void GenerationQueue::startWaiting()
{
    // Counted once and kept up to date in the loop: with a concurrency of 3, one job running and
    // three waiting, the first two start and the third stays.
    int running = runningCount();
    bool started = false;
    for (Job &job : m_jobs) {
        if (running >= m_concurrency)
            break;
        if (job.state != State::waiting)
            continue;
        job.state = State::running;
        job.startedAt = QDateTime::currentDateTime();
        ++running;
        started = true;
        // Even a job whose turn fails here holds its place until its flow lets go; leave() then
        // calls this method again for the next one.
        Entry &entry = m_entries.at(job.id);
        // A job stopped while it waited never runs.
        if (entry.stop.isStopped())
            fail(*entry.turn, std::make_exception_ptr(GenerationStopped()));
        else
            entry.turn->finish();
    }
    if (started)
        announce();
}

void GenerationQueue::announce()
{
    // All rows are reported, since one job starting or leaving shifts the positions of those
    // behind it.
    if (!m_jobs.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_jobs.size()) - 1));
    // Raised before the signal, so bindings that read it on jobsChanged see a new value.
    ++m_revision;
    Q_EMIT jobsChanged();
}

QString GenerationQueue::placeholderStatus(quint64 id, double nowMs) const
{
    return statusText(id, QDateTime::fromMSecsSinceEpoch(qint64(nowMs)));
}

double GenerationQueue::startedAtMs(quint64 id) const
{
    const Job *job = find(id);
    // The start time is kept through retries, so elapsed time includes the waits between tries.
    return job && job->startedAt.isValid() ? double(job->startedAt.toMSecsSinceEpoch()) : 0;
}

QString GenerationQueue::stopLabel(quint64 id) const
{
    const Job *job = find(id);
    if (!job)
        return {};
    // A job waiting to try again is labelled like a running one, matching how stop() treats it.
    return job->state == State::waiting ? QStringLiteral("移除") : QStringLiteral("停止");
}

int GenerationQueue::indexOf(quint64 id) const
{
    const auto it =
        std::find_if(m_jobs.cbegin(), m_jobs.cend(), [id](const Job &job) { return job.id == id; });
    return it == m_jobs.cend() ? -1 : int(it - m_jobs.cbegin());
}

int GenerationQueue::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_jobs.size());
}

QVariant GenerationQueue::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_jobs.size())
        return {};
    const Job &job = m_jobs[index.row()];
    switch (role) {
    case JobIdRole:
        return job.id;
    case SessionIdRole:
        return job.sessionId;
    case PromptRole:
        return job.prompt;
    case IsRunningRole:
        return job.state != State::waiting;
    case PositionRole:
        return position(job.id);
    case StartedAtRole:
        return job.startedAt.isValid() ? job.startedAt.toMSecsSinceEpoch() : qint64(0);
    case RetryAtRole:
        return job.retryAt.isValid() ? job.retryAt.toMSecsSinceEpoch() : qint64(0);
    default:
        return {};
    }
}

QHash<int, QByteArray> GenerationQueue::roleNames() const
{
    return {{JobIdRole, "jobId"},         {SessionIdRole, "sessionId"}, {PromptRole, "prompt"},
            {IsRunningRole, "isRunning"}, {PositionRole, "position"},   {StartedAtRole, "startedAtMs"},
            {RetryAtRole, "retryAtMs"}};
}
