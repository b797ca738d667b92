// Workspace start-up and session opening on a large database; prints figures, asserts nothing.
#include "BenchSupport.h"
#include "ChatWorkspace.h"
#include "ImageCache.h"
#include "RecordingDesktop.h"
#include "Settings.h"
#include "WorkspaceDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// Times the workspace as its user meets it: starting up, switching between two sessions, and
// clearing all local data of a copied store. The dialogs class answers every question at once, so
// no flow waits for a person, and a reported error ends the run rather than being timed as a
// success. Settings, image cache and desktop are shared by all the workspaces built here, while
// the store is opened separately for each. Clearing comes last, since it needs the confirmation
// switched on.
class SilentDialogs : public WorkspaceDialogs
{
public:
    // What confirm answers. It stays false until main turns it on for the clearing.
    bool confirming = false;
    void showError(const QString &message) override { qFatal("error: %s", qPrintable(message)); }
    void showNotice(const QString &) override {}
    QCoro::Task<bool> confirm(QString, QString, QString, Consequence) override { co_return confirming; }
    QCoro::Task<std::optional<QString>> askSessionTitle(QString) override { co_return std::nullopt; }
    QCoro::Task<ExitChoice> confirmExitDuringGeneration() override { co_return ExitChoice::exitAnyway; }
    QCoro::Task<std::optional<QString>> pickPromptTemplate() override { co_return std::nullopt; }
    QCoro::Task<> showPrivacyNotice() override { co_return; }
    QCoro::Task<PrivacySheetChoice> showPrivacySheet() override { co_return PrivacySheetChoice::none; }
    QCoro::Task<> showPrivacySettingsPage() override { co_return; }
    QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(QFuture<FetchedImage>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<OutpaintRequest>> askOutpaintRequest() override { co_return std::nullopt; }
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = ensureLargeDatabase();
    SilentDialogs dialogs;
    FixedSettings settings;
    ImageCache images;
    RecordingDesktop desktop;

    measure("start-up: initializeLocalState to its end", [&] {
        // Store and workspace are both built within the run, so the figure includes opening the
        // file and tearing both down. The workspace refers to the store and must be declared after
        // it, to be destroyed first.
        LocalStorageService store(path);
        ChatWorkspace workspace({store, settings, images, desktop}, dialogs);
        workspace.start();
        waitUntil([&] { return !workspace.isInitializing(); }, 60000);
    });

    LocalStorageService store(path);
    ChatWorkspace workspace({store, settings, images, desktop}, dialogs);
    workspace.start();
    waitUntil([&] { return !workspace.isInitializing(); }, 60000);
    measure("open a session of 10,000 messages", [&] {
        workspace.sessionActions()->openSession(2);
        // Without this wait the last condition could still be met by session 1 as an earlier run
        // left it, and the clock would stop before anything was opened. The figure therefore
        // covers both switches.
        waitUntil([&] { return workspace.sessionList()->activeSession()->id == 2; });
        workspace.sessionActions()->openSession(1);
        waitUntil([&] {
            // Both parts are needed: the id tells which session is active, the 36 messages that
            // its page has reached the timeline.
            return workspace.sessionList()->activeSession()->id == 1 &&
                   workspace.timeline()->messages().size() == 36;
        });
    });

    // Clearing all local data of a copy of the large store, as the workspace runs it with the latest session
    // shown: the longest stall of the UI thread from the choice to the emptied workspace.
    {
        const QString copy = benchFile("velora-bench-workspace-clearing.db");
        // The clearing empties its file, so it works on a copy and the large database remains for
        // other runs.
        writtenCopy(path, copy);
        LocalStorageService clearing(copy);
        ChatWorkspace shown({clearing, settings, images, desktop}, dialogs);
        shown.start();
        waitUntil([&] { return !shown.isInitializing(); }, 60000);
        // Set before the clearing starts, as its flow goes ahead only when the question is
        // answered with yes.
        dialogs.confirming = true;
        StallMeter meter;
        QElapsedTimer clock;
        meter.start();
        clock.start();
        shown.privacy()->clearAllLocalData();
        waitUntil([&] { return !shown.hasRunningFlows(); }, 600000);
        // Time and stall are both taken before the printing below, whose idle loop runs for a
        // second of its own and must not count.
        const double ms = clock.nsecsElapsed() / 1e6;
        const qint64 stall = meter.stop();
        std::printf(
            "clear all local data (3 GB store, the workspace's flow): %.0f ms, longest UI stall %lld ms "
            "(idle loop %lld ms), file after %.1f MB   %s\n",
            ms, static_cast<long long>(stall), static_cast<long long>(idleLoopStall(1000)),
            QFileInfo(copy).size() / 1e6, qPrintable(machineLoad()));
        QFile::remove(copy);
    }
    return 0;
}
