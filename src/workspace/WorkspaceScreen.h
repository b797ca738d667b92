#pragma once

#include "ChatWorkspace.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageDownloadAction.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include <memory>

class ShownImages;

/// The workspace as its QML screen sees it: the state object, its dialogs, the texts and flags the views
/// show, and the actions they forward. Made by the application root with the services it hands down.
class WorkspaceScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application root.")
    Q_PROPERTY(ChatWorkspace *workspace READ workspace CONSTANT)
    Q_PROPERTY(DialogBridge *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY sessionsChanged)
    Q_PROPERTY(QString panelSubtitle READ panelSubtitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusCount READ statusCount NOTIFY sessionsChanged)
    Q_PROPERTY(QString statusTime READ statusTime NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroSessions READ heroSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QString heroImages READ heroImages NOTIFY sessionsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    /// Where the image picker opens first.
    Q_PROPERTY(QUrl pictureFolderUrl READ pictureFolderUrl CONSTANT)
    Q_PROPERTY(QVariantList pendingImages READ pendingImages NOTIFY composerChanged)
    Q_PROPERTY(QString pendingHeading READ pendingHeading NOTIFY composerChanged)
    Q_PROPERTY(QString referencePillText READ referencePillText NOTIFY composerChanged)
    Q_PROPERTY(QString sizePillText READ sizePillText NOTIFY composerChanged)
    Q_PROPERTY(QString qualityPillText READ qualityPillText NOTIFY composerChanged)
    Q_PROPERTY(QVariantList sizeChoices READ sizeChoices CONSTANT)
    Q_PROPERTY(QVariantList qualityChoices READ qualityChoices CONSTANT)
    Q_PROPERTY(QString composerHint READ composerHint NOTIFY composerChanged)
    Q_PROPERTY(bool promptEnabled READ promptEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool referenceEnabled READ referenceEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool optionsEnabled READ optionsEnabled NOTIFY composerChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY composerChanged)
    /// The send button stops the running generation or edit instead.
    Q_PROPERTY(bool stopOffered READ stopOffered NOTIFY composerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY composerChanged)
    Q_PROPERTY(bool olderPillVisible READ olderPillVisible NOTIFY composerChanged)
    Q_PROPERTY(QString olderPillText READ olderPillText NOTIFY composerChanged)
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
    QVariantList sessions() const;
    bool hasActiveSession() const { return m_workspace->sessionList()->activeSession().has_value(); }
    QString panelSubtitle() const;
    QString statusTitle() const;
    QString statusCount() const;
    QString statusTime() const;
    QString heroTitle() const;
    QString heroSessions() const;
    QString heroImages() const;
    QString versionText() const;
    QUrl pictureFolderUrl() const { return m_pictureFolderUrl; }
    QVariantList pendingImages() const;
    QString pendingHeading() const;
    QString referencePillText() const;
    QString sizePillText() const;
    QString qualityPillText() const;
    QVariantList sizeChoices() const;
    QVariantList qualityChoices() const;
    QString composerHint() const;
    bool promptEnabled() const;
    bool referenceEnabled() const;
    bool optionsEnabled() const;
    bool sendEnabled() const;
    bool stopOffered() const { return m_workspace->lock()->isSending(); }
    bool busy() const;
    bool olderPillVisible() const;
    QString olderPillText() const;

    /// What a long-running placeholder says of the time it has waited: nothing for the first ten seconds,
    /// then "已用时 12 秒", from a minute on "已用时 2 分 05 秒".
    Q_INVOKABLE static QString elapsedText(int seconds);
    /// Bottom space the timeline keeps free for the floating composer.
    Q_INVOKABLE int reservedHeight(double screenWidth) const;

    // Actions from the views; images are addressed by their message's id and their place in it.
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void quoteGeneratedImage(qint64 messageId, int index);
    Q_INVOKABLE void quoteLocalImage(qint64 messageId, int index);
    Q_INVOKABLE void startInpaint(qint64 messageId, int index);
    Q_INVOKABLE void startOutpaint(qint64 messageId, int index);
    Q_INVOKABLE void scrolledNearTop(double offsetFromTop);
    /// "我知道了": stores the acknowledgement, then closes the notice `requestId`; it stays open on failure.
    Q_INVOKABLE void acknowledgePrivacyNotice(int requestId);
    /// The repair offered under an inpaint answer that changed the image outside the brushed region.
    Q_INVOKABLE void keepOnlyBrushedRegion(qint64 messageId);

Q_SIGNALS:
    void sessionsChanged();
    void composerChanged();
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

    ImageCache &m_images;
    LocalStorageService &m_storage;
    const QUrl m_pictureFolderUrl;
    DialogBridge m_dialogs;
    std::unique_ptr<ChatWorkspace> m_workspace;
    std::unique_ptr<ShownImages> m_shownImages;
    std::unique_ptr<ImageDownloadService> m_downloads;
    QPointer<GeneratedImageHistorySheet> m_historySheet;
    Lifetime m_lifetime; // last: destroyed first
};
