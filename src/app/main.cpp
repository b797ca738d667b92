#include "AppRoot.h"
#include "AppSetup.h"
#include "BuildInfo.h"
#include "Installer.h"
#include "Platform.h"
#include "SingleInstance.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

/// What `velora --help` prints: the options and every setting, as the README and the manual page list them.
constexpr char kHelp[] = R"(Usage: velora [--help | --version]

Velora makes images with an OpenAI-compatible image API in a workspace shaped like a chat.

Options:
  --help       print this text and exit
  --version    print the version and exit

Settings come from the environment and from .env files (KEY=value lines; a non-empty environment
variable wins, and among the files the later one wins):
  1. .env in the current working directory
  2. .env next to the velora executable
  3. $XDG_CONFIG_HOME/Velora/.env (normally ~/.config/Velora/.env; %LOCALAPPDATA%\Velora\.env on Windows)

  OPENAI_API_KEY      key of the image API
  OPENAI_BASE_URL     the API's chat-completions URL or origin; images go to /images/... beside it
  OPENAI_IMAGE_MODEL  model sent with every request (default gpt-image-2)
  OPENAI_API_STYLE    official (only what the official API accepts) or compatible (every parameter);
                      default official for api.openai.com, else compatible
  RELAY_API_BASE_URL  when set, every generation and edit goes to this relay service instead
  OPENAI_PARTIAL_IMAGES  0 to 3 partial images shown while a picture is made (0: off); default 2 for
                      the GPT image models in the official style, off for compatible servers

Files:
  ~/.local/share/Velora/qmv_chat_local.db   sessions, messages and images (follows XDG_DATA_HOME)
  ~/.config/Velora/image_prices.json        your own prices, merged over the built-in ones

See velora(1).
)";

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any window system is needed, so packagers and scripts can ask on any machine.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Velora %s\n", qPrintable(BuildInfo::version()));
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }

    QGuiApplication app(argc, argv);
    // An update interrupted in the middle of its swap left this folder half old, half new: it becomes
    // the old installation or the new one, whole, before anything of it is used.
    Installer::recover(QCoreApplication::applicationDirPath());
    AppSetup::prepareApplication();
    QGuiApplication::setApplicationVersion(BuildInfo::version());

    // A second window on the same file would write under sessions the first one deletes: a later start
    // brings the running window forward instead.
    const QString databasePath = AppRoot::defaultDatabasePath();
    SingleInstance instance(databasePath, Platform::runtimeDirectory());
    // The running one answers from its event loop, which a start on a busy machine can keep waiting for
    // several seconds: only a long silence means it hangs.
    switch (instance.claim(std::chrono::seconds(15))) {
    case SingleInstance::Claim::first:
        break;
    case SingleInstance::Claim::handedOver:
        return 0;
    case SingleInstance::Claim::unanswered:
        std::fprintf(stderr, "Velora 已在使用这份本地数据，但没有响应；请关闭它后再启动。\n");
        return 1;
    }

    AppRoot::Options options;
    options.databasePath = databasePath;
    options.version = BuildInfo::version();
    options.updateMetadataUrl = BuildInfo::updateMetadataUrl();
    options.updatePublicKeyBase64 = BuildInfo::updatePublicKeyBase64();
    if (const auto folder = Platform::userSettingsFolder())
        options.windowStateFile = QDir(*folder).filePath(QStringLiteral("window.ini"));
    AppRoot root(std::move(options));
    if (!root.load())
        return 1;
    QObject::connect(&instance, &SingleInstance::activationRequested, &app,
                     [&root] { root.bringWindowForward(); });

    // Smoke checks start the app and leave once the first frame is on screen.
    if (app.arguments().contains(QStringLiteral("--quit-after-start"))) {
        QObject::connect(
            root.window(), &QQuickWindow::frameSwapped, &app,
            [] { QTimer::singleShot(500, qApp, &QCoreApplication::quit); }, Qt::SingleShotConnection);
    }
    return app.exec();
}
