#pragma once

#include "AsyncTestSupport.h"
#include "ChatWorkspace.h"
#include "GeneratedImageHistorySheet.h"
#include "ImageCache.h"
#include "ImageServiceProcess.h"
#include "LocalStorageService.h"
#include "RecordingDesktop.h"
#include "Settings.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

#include <QPromise>
#include <QQueue>
#include <QTemporaryDir>
#include <QTimer>

/// The bytes of a generated image as the store keeps them: the images the timeline shows leave them there.
inline QByteArray storedBytesOf(LocalStorageService &store, const GeneratedImageAsset &image)
{
    if (image.hasBytes())
        return *image.imageBytes();
    if (!image.bytesInStore())
        return {};
    return awaitFuture(store.loadGeneratedImageBytes(*image.storedId())).value_or(QByteArray());
}

/// Dialog answers scripted by a test, and a record of everything the workspace reported.
class ScriptedDialogs : public WorkspaceDialogs
{
public:
    QStringList errors;
    QStringList notices;
    QStringList questions;           // titles of confirmations asked, in order
    QList<Consequence> consequences; // what each of them said its action does
    QQueue<bool> confirmAnswers;
    QQueue<std::optional<QString>> titleAnswers;
    ExitChoice exitAnswer = ExitChoice::keepGenerating;
    int exitQuestions = 0;
    QQueue<std::optional<QString>> templatePicks;
    int privacyNotices = 0;
    /// While set, the privacy notice stays open until `privacyNoticeAnswer` fires (start it to answer).
    bool holdPrivacyNotice = false;
    QTimer privacyNoticeAnswer;
    QQueue<PrivacySheetChoice> sheetChoices;
    int privacyPages = 0;
    QQueue<std::optional<InpaintRequest>> inpaintAnswers;
    QQueue<std::optional<OutpaintRequest>> outpaintAnswers;
    QList<GeneratedImageAsset> editedImages; // what the inpaint editor was opened with
    int outpaintDialogs = 0;

    void showError(const QString &message) override { errors << message; }
    void showNotice(const QString &message) override { notices << message; }
    QCoro::Task<bool> confirm(QString title, QString text, QString, Consequence consequence) override
    {
        questions << title + QStringLiteral("|") + text;
        consequences << consequence;
        co_return confirmAnswers.isEmpty() ? false : confirmAnswers.dequeue();
    }
    QCoro::Task<std::optional<QString>> askSessionTitle(QString) override
    {
        co_return titleAnswers.isEmpty() ? std::nullopt : titleAnswers.dequeue();
    }
    QCoro::Task<ExitChoice> confirmExitDuringGeneration() override
    {
        ++exitQuestions;
        co_return exitAnswer;
    }
    QCoro::Task<std::optional<QString>> pickPromptTemplate() override
    {
        co_return templatePicks.isEmpty() ? std::nullopt : templatePicks.dequeue();
    }
    QCoro::Task<> showPrivacyNotice() override
    {
        ++privacyNotices;
        if (holdPrivacyNotice) {
            // Awaited through a future: a wait for the timer's own signal would bind a reference to the
            // null pointer Qt passes for that signal's private argument, which UBSan stops.
            QObject waiting; // ends the connection with the wait, however it ends
            QPromise<void> answered;
            answered.start();
            QObject::connect(&privacyNoticeAnswer, &QTimer::timeout, &waiting,
                             [&answered] { answered.finish(); });
            co_await answered.future();
        }
    }
    QCoro::Task<PrivacySheetChoice> showPrivacySheet() override
    {
        co_return sheetChoices.isEmpty() ? PrivacySheetChoice::none : sheetChoices.dequeue();
    }
    QCoro::Task<> showPrivacySettingsPage() override
    {
        ++privacyPages;
        co_return;
    }
    QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(GeneratedImageAsset image) override
    {
        editedImages << image;
        co_return inpaintAnswers.isEmpty() ? std::nullopt : inpaintAnswers.dequeue();
    }
    QCoro::Task<std::optional<OutpaintRequest>> askOutpaintRequest() override
    {
        ++outpaintDialogs;
        co_return outpaintAnswers.isEmpty() ? std::nullopt : outpaintAnswers.dequeue();
    }
};

/// A workspace over its own database file, talking to its own local image service.
struct WorkspaceFixture
{
    QTemporaryDir dir;
    QString databasePath = dir.filePath(QStringLiteral("qmv_chat_local.db"));
    ImageServiceProcess &service;
    std::unique_ptr<LocalStorageService> store = std::make_unique<LocalStorageService>(databasePath);
    FixedSettings settings;
    ImageCache images;
    RecordingDesktop desktop;
    ScriptedDialogs dialogs;
    std::unique_ptr<ChatWorkspace> workspace;

    explicit WorkspaceFixture(ImageServiceProcess &imageService)
        : service(imageService), settings{{QStringLiteral("OPENAI_BASE_URL"), service.origin()},
                                          {QStringLiteral("OPENAI_API_KEY"), QStringLiteral("test-key")}}
    {
        service.setBehaviour({});
    }

    WorkspaceServices services() { return {*store, settings, images, desktop}; }

    /// Builds the workspace and waits until its start-up has finished.
    ChatWorkspace &start()
    {
        workspace = std::make_unique<ChatWorkspace>(services(), dialogs);
        workspace->start();
        if (!waitUntil([this] { return !workspace->isInitializing(); }))
            qFatal("start-up did not finish");
        return *workspace;
    }
    /// Closes workspace and store and starts again on the same file.
    ChatWorkspace &restart()
    {
        workspace.reset();
        store = std::make_unique<LocalStorageService>(databasePath);
        return start();
    }
    /// Sends `prompt` and waits for the generation to end.
    /// `deadlineMs` is only a safety net for answers of tens of MB on a loaded machine.
    void send(const QString &prompt, int deadlineMs = 20000)
    {
        workspace->draft()->setText(prompt);
        workspace->sending()->handleSend();
        waitUntil([this] { return workspace->lock()->isSending(); }, 5000);
        if (!waitUntil([this] { return !workspace->lock()->isSending(); }, deadlineMs))
            qFatal("generation did not end");
    }
};

/// The history sheet as the workspace screen makes it: over the workspace's history, opening the session it
/// is asked for.
class ScreenHistorySheet : public GeneratedImageHistorySheet
{
public:
    ScreenHistorySheet(ChatWorkspace &workspace, LocalStorageService &store)
        : GeneratedImageHistorySheet(*workspace.historyList(), *workspace.history(), workspace.prices(),
                                     store)
    {
        connect(this, &GeneratedImageHistorySheet::sessionChosen, workspace.sessionActions(),
                &SessionActions::openSession);
        connect(this, &GeneratedImageHistorySheet::exportRequested, workspace.exports(),
                &ExportController::exportEntries);
    }
};
