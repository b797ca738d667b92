#pragma once

#include "ChatWorkspace.h"
#include "ComposerView.h"
#include "ContextMenus.h"
#include "DialogBridge.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageDownloadAction.h"
#include "ImageDrags.h"
#include "KeyboardShortcuts.h"
#include "SessionsView.h"
#include "TimelineView.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

class ShownImages;

/// The workspace as its QML screen sees it: the state object, its dialogs, and the view objects that give the
/// sessions, the composer and the timeline their texts and flags. The views act on the features themselves,
/// reached from `workspace`. Made by the application root with the services it hands down.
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
    Q_PROPERTY(KeyboardShortcuts *shortcuts READ shortcuts CONSTANT)
    /// The clipboard holds images the composer takes as references (its prompt's 粘贴 is then offered).
    Q_PROPERTY(bool clipboardHasImages READ clipboardHasImages NOTIFY clipboardChanged)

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
    KeyboardShortcuts *shortcuts() { return &m_shortcuts; }
    QString versionText() const;
    QUrl pictureFolderUrl() const { return m_pictureFolderUrl; }

    /// A job's line in the queue strip at `nowMs`: its session, the start of its prompt, and its place in
    /// the queue, its rate-limit wait or how long it has run ("灯塔 · 海边的灯塔，黄昏… · 排队中 · 第 1 个").
    Q_INVOKABLE QString queueLine(double jobId, double nowMs) const;
    /// Opens the session of the job `jobId` (the strip's lines lead there).
    Q_INVOKABLE void openJobSession(double jobId);
    /// Bottom space the timeline keeps free for the floating composer, as tall as it stands now.
    Q_INVOKABLE static int reservedHeight(double screenWidth, bool hasPendingImages, double composerHeight);

    /// The context menu of the generated image `index` of message `messageId`: {action, text} each.
    Q_INVOKABLE QVariantList imageMenu(qint64 messageId, int index) const;
    /// The context menu of the picture `index` the user added to message `messageId`.
    Q_INVOKABLE QVariantList localImageMenu(qint64 messageId, int index) const;
    /// Whether the image preview closes before running `action` chosen in its menu.
    Q_INVOKABLE static bool menuLeavesPreview(ContextMenus::Action action)
    {
        return ContextMenus::leavesPreview(action);
    }
    /// The context menu of the user message `messageId`.
    Q_INVOKABLE QVariantList messageMenu(qint64 messageId) const;
    /// Runs a context menu's `action` on the generated image `index` of `messageId` (on the message itself
    /// for its text, on its own picture `index` for a local image's action).
    Q_INVOKABLE void runMenuAction(ContextMenus::Action action, qint64 messageId, int index);
    /// "复制图片": the picture on the clipboard, as its file's bytes and as image data.
    Q_INVOKABLE void copyImage(qint64 messageId, int index);
    /// "复制提示词": the prompt the message answers (its own text for a user's message).
    Q_INVOKABLE void copyPrompt(qint64 messageId);
    /// A drag of the generated image `index` of `messageId` out of the timeline or the preview, or of the
    /// history entry `entryId` out of the history, from the item `from`: it leaves as a file and as image
    /// data.
    Q_INVOKABLE void dragImage(QQuickItem *from, qint64 messageId, int index);
    Q_INVOKABLE void dragHistoryImage(QQuickItem *from, qint64 entryId);
    bool clipboardHasImages() const;
    /// Ctrl+V or 粘贴 in the prompt: true when images on the clipboard were taken as references, false when
    /// the prompt is to paste its text as usual.
    Q_INVOKABLE bool pasteIntoComposer();

    /// What the window's shortcut `action` does; the composer's own keys do nothing here.
    Q_INVOKABLE void runShortcut(KeyboardShortcuts::Action action);

    /// Copies `text` to the clipboard and says so.
    Q_INVOKABLE void copyText(const QString &text);

Q_SIGNALS:
    void historySheetChanged();
    void clipboardChanged();
    /// The prompt takes the keyboard focus: once start-up is done and after each send, not on other
    /// changes, so a selection in the timeline survives them.
    void promptFocusRequested();
    /// The "键盘快捷键" sheet is to be shown.
    void shortcutSheetRequested();

private:
    QCoro::Task<> copyImageFlow(qint64 messageId, int index);
    /// Puts the encoded image `bytes` on the clipboard, as they are under `mimeType` and as a picture.
    QCoro::Task<> copyImageBytes(QByteArray bytes, QString mimeType);
    QCoro::Task<> copyPromptFlow(qint64 messageId);
    std::optional<GeneratedImageAsset> generatedImage(qint64 messageId, int index) const;
    void openHistorySheet();
    /// Opens the history sheet narrowed to the family of `image`.
    void openFamilyHistory(const StoredImageRef &image);

    LocalStorageService &m_storage;
    ImageCache &m_images;
    const QUrl m_pictureFolderUrl;
    DialogBridge m_dialogs;
    std::unique_ptr<ChatWorkspace> m_workspace;
    SessionsView m_sessionsView;
    ComposerView m_composerView;
    TimelineView m_timelineView;
    KeyboardShortcuts m_shortcuts;
    std::unique_ptr<ShownImages> m_shownImages;
    std::unique_ptr<ImageStorySource> m_stories;
    std::unique_ptr<ImageDownloadService> m_downloads;
    ImageDrags m_drags;
    QPointer<GeneratedImageHistorySheet> m_historySheet;
    Lifetime m_lifetime; // last: destroyed first
};
