#pragma once

#include "ChatWorkspace.h"
#include "ComposerView.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageDownloadAction.h"
#include "SessionsView.h"
#include "TimelineView.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

class ShownImages;

/// The workspace as its QML screen sees it: the state object, its dialogs, the view objects that give the
/// sessions, the composer and the timeline their texts and flags, and the actions the views forward. Made by
/// the application root with the services it hands down.
class WorkspaceScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root.")
    Q_PROPERTY(ChatWorkspace *workspace READ workspace CONSTANT)
    Q_PROPERTY(DialogBridge *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(SessionsView *sessionsView READ sessionsView CONSTANT)
    Q_PROPERTY(ComposerView *composerView READ composerView CONSTANT)
    Q_PROPERTY(TimelineView *timelineView READ timelineView CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    /// Where the image picker opens first.
    Q_PROPERTY(QUrl pictureFolderUrl READ pictureFolderUrl CONSTANT)
    /// The open history sheet, or null while it is closed.
    Q_PROPERTY(GeneratedImageHistorySheet *historySheet READ historySheet NOTIFY historySheetChanged)
    Q_PROPERTY(ImageDownloadService *downloads READ downloads CONSTANT)

public:
    explicit WorkspaceScreen(WorkspaceServices services, QObject *parent = nullptr);
    ~WorkspaceScreen() override;

    ChatWorkspace *workspace() { return m_workspace.get(); }
    DialogBridge *dialogs() { return &m_dialogs; }
    GeneratedImageHistorySheet *historySheet() const { return m_historySheet; }
    ImageDownloadService *downloads() { return m_downloads.get(); }
    SessionsView *sessionsView() { return &m_sessionsView; }
    ComposerView *composerView() { return &m_composerView; }
    TimelineView *timelineView() { return &m_timelineView; }
    QString versionText() const;
    QUrl pictureFolderUrl() const { return m_pictureFolderUrl; }

    /// What a long-running placeholder says of the time it has waited: nothing for the first ten seconds,
    /// then "已用时 12 秒", from a minute on "已用时 2 分 05 秒".
    Q_INVOKABLE static QString elapsedText(int seconds);
    /// A job's line in the queue strip at `nowMs`: its session, the start of its prompt, and its place in
    /// the queue, its rate-limit wait or how long it has run ("灯塔 · 海边的灯塔，黄昏… · 排队中 · 第 1 个").
    Q_INVOKABLE QString queueLine(double jobId, double nowMs) const;
    /// Opens the session of the job `jobId` (the strip's lines lead there).
    Q_INVOKABLE void openJobSession(double jobId);
    /// Bottom space the timeline keeps free for the floating composer, as tall as it stands now.
    Q_INVOKABLE static int reservedHeight(double screenWidth, bool hasPendingImages, double composerHeight);

    /// Why the picture at `source` ("image://velora/…") shows nothing, once its view reports an error.
    Q_INVOKABLE QString imageFailureText(const QUrl &source) const;

    // Actions from the views; images are addressed by their message's id and their place in it.
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void quoteGeneratedImage(qint64 messageId, int index);
    Q_INVOKABLE void quoteLocalImage(qint64 messageId, int index);
    Q_INVOKABLE void startInpaint(qint64 messageId, int index);
    Q_INVOKABLE void startOutpaint(qint64 messageId, int index);
    /// "我知道了": stores the acknowledgement, then closes the notice `requestId`; it stays open on failure.
    Q_INVOKABLE void acknowledgePrivacyNotice(int requestId);
    /// The repair offered under an inpaint answer that changed the image outside the brushed region.
    Q_INVOKABLE void keepOnlyBrushedRegion(qint64 messageId);

Q_SIGNALS:
    void historySheetChanged();
    /// The prompt takes the keyboard focus: once start-up is done and after each send, not on other
    /// changes, so a selection in the timeline survives them.
    void promptFocusRequested();

private:
    QCoro::Task<> acknowledgeFlow(int requestId);
    std::optional<GeneratedImageAsset> generatedImage(qint64 messageId, int index) const;
    void openHistorySheet();
    /// Opens the history sheet narrowed to the family of `image`.
    void openFamilyHistory(const StoredImageRef &image);

    LocalStorageService &m_storage;
    const ImageCache &m_images;
    const QUrl m_pictureFolderUrl;
    DialogBridge m_dialogs;
    std::unique_ptr<ChatWorkspace> m_workspace;
    SessionsView m_sessionsView;
    ComposerView m_composerView;
    TimelineView m_timelineView;
    std::unique_ptr<ShownImages> m_shownImages;
    std::unique_ptr<ImageStorySource> m_stories;
    std::unique_ptr<ImageDownloadService> m_downloads;
    QPointer<GeneratedImageHistorySheet> m_historySheet;
    Lifetime m_lifetime; // last: destroyed first
};
