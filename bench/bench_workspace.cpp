// Workspace start-up and session opening on a large database; prints figures, asserts nothing.
#include "BenchSupport.h"
#include "ChatWorkspace.h"
#include "ImageCache.h"
#include "RecordingDesktop.h"
#include "Settings.h"
#include "WorkspaceDialogs.h"

#include <QCoreApplication>
#include <QDir>

namespace {
class SilentDialogs : public WorkspaceDialogs
{
public:
    void showError(const QString &message) override { qFatal("error: %s", qPrintable(message)); }
    void showNotice(const QString &) override {}
    QCoro::Task<bool> confirm(QString, QString, QString, Consequence) override { co_return false; }
    QCoro::Task<std::optional<QString>> askSessionTitle(QString) override { co_return std::nullopt; }
    QCoro::Task<ExitChoice> confirmExitDuringGeneration() override { co_return ExitChoice::exitAnyway; }
    QCoro::Task<std::optional<QString>> pickPromptTemplate() override { co_return std::nullopt; }
    QCoro::Task<> showPrivacyNotice() override { co_return; }
    QCoro::Task<PrivacySheetChoice> showPrivacySheet() override { co_return PrivacySheetChoice::none; }
    QCoro::Task<> showPrivacySettingsPage() override { co_return; }
    QCoro::Task<std::optional<InpaintRequest>> openInpaintEditor(GeneratedImageAsset) override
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
        waitUntil([&] { return workspace.sessionList()->activeSession()->id == 2; });
        workspace.sessionActions()->openSession(1);
        waitUntil([&] {
            return workspace.sessionList()->activeSession()->id == 1 &&
                   workspace.timeline()->messages().size() == 36;
        });
    });
    return 0;
}
