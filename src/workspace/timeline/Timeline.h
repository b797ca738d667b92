#pragma once

#include "Lifetime.h"
#include "ListFollower.h"
#include "MessageListModel.h"

#include <QImage>
#include <QObject>

class FlowGroup;
class GenerationQueue;
class LocalStorageService;
class SessionList;
struct StoreChange;

/// The open session's messages as the timeline shows them, and its older pages. The messages follow the
/// store: a message stored in the open session arrives at the end (in place of its job's placeholder), one
/// rewritten changes in place, and when they changed otherwise the newest page is read again.
class Timeline : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MessageListModel *messages READ model CONSTANT)
    Q_PROPERTY(bool isLoadingOlderMessages READ isLoadingOlderMessages NOTIFY stateChanged)
    Q_PROPERTY(bool hasMoreMessages READ hasMoreMessages NOTIFY stateChanged)
    /// The index (from 0) of the partial image the running generation's placeholder shows; -1 for none.
    Q_PROPERTY(int partialImageIndex READ partialImageIndex NOTIFY partialImageChanged)
    /// The caption over that partial image ("预览 1" for the first); empty for none.
    Q_PROPERTY(QString partialImageText READ partialImageText NOTIFY partialImageChanged)
    /// The job whose placeholder shows that partial image; 0 for none.
    Q_PROPERTY(double partialImageJobId READ partialImageJobIdForView NOTIFY partialImageChanged)

public:
    /// Older pages are read from `storage` for the open session of `sessions`, and the jobs of `queue` in
    /// that session are shown by their placeholders; all of them outlive the timeline.
    Timeline(ImageCache &images, const ImagePriceTable &prices, LocalStorageService &storage,
             const SessionList &sessions, const GenerationQueue &queue, FlowGroup &flows,
             QObject *parent = nullptr);

    MessageListModel *model() { return &m_messages; }
    const QList<ChatMessage> &messages() const { return m_messages.messages(); }
    bool isLoadingOlderMessages() const { return m_isLoadingOlderMessages; }
    bool hasMoreMessages() const { return m_hasMoreMessages; }

    /// Shows the newest page of a session (a full page means older ones may exist), then the placeholders of
    /// its jobs that run or wait.
    void showPage(QList<ChatMessage> page);
    /// The placeholder of the job `jobId`: a pending bot message shaped by `options`.
    static ChatMessage placeholder(quint64 jobId, const ImageGenerationOptions &options);
    /// Shows an empty session.
    void showEmpty() { showPage({}); }
    /// Reads the page before the oldest message shown, unless one is loading or none is left.
    Q_INVOKABLE void loadOlderMessages();
    /// The generated image `index` of the shown message `messageId`, holding its bytes (read from the store
    /// when the timeline left them there); none when no such image is shown. An image whose stored bytes
    /// cannot be read comes without bytes.
    QCoro::Task<std::optional<GeneratedImageAsset>> generatedImage(qint64 messageId, int index);
    int partialImageIndex() const { return m_partialImageIndex; }
    const QImage &partialImage() const { return m_partialImage; }
    QString partialImageText() const;
    quint64 partialImageJobId() const { return m_partialImageJobId; }
    double partialImageJobIdForView() const { return double(m_partialImageJobId); }
    /// The placeholder of the job `jobId` shows `image`, its partial image number `index`; it is never
    /// stored. One partial image is shown at a time: the latest to arrive.
    void showPartialImage(quint64 jobId, int index, QImage image);
    /// The job `jobId` ended: its placeholder shows no partial image any more.
    void clearPartialImage(quint64 jobId);

    /// The view should move to the end after the next frame.
    void scrollToBottom(bool animated) { Q_EMIT scrollToBottomRequested(animated); }

Q_SIGNALS:
    void stateChanged();
    /// The timeline should move to its end after the next frame.
    void scrollToBottomRequested(bool animated);
    /// A page of `count` older messages was inserted in front; the view keeps the visible row in place.
    void olderMessagesInserted(int count);
    void partialImageChanged();

private:
    void follow(const StoreChange &change);
    /// Reads the open session's newest page again and shows it, unless another session opened meanwhile.
    QCoro::Task<> readNewestPage(Lifetime::Token alive);
    QCoro::Task<> loadOlderFlow();
    void setLoadingOlder(bool loading);

    LocalStorageService &m_storage;
    const SessionList &m_sessions;
    const GenerationQueue &m_queue;
    FlowGroup &m_flows;
    MessageListModel m_messages;
    bool m_isLoadingOlderMessages = false;
    bool m_hasMoreMessages = false;
    int m_partialImageIndex = -1;
    quint64 m_partialImageJobId = 0;
    QImage m_partialImage;
    ListFollower m_follower;
    Lifetime m_lifetime; // last: destroyed first
};
