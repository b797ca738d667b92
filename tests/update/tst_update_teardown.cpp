/*
 * Destroys an UpdateService while one of its coroutines waits for the server, and checks that the
 * coroutine ends with OwnerGone. Each test scripts an answer held back for 300 ms, starts the
 * task, and lets destroyOnceAsked() drop the service once the request has reached the server. The
 * task object belongs to the test and outlives the service, so endedWithItsOwner() can wait for it
 * afterwards.
 */
#include "AsyncTestSupport.h"
#include "PackageServerProcess.h"
#include "ProcessDesktop.h"
#include "UpdateKeys.h"
#include "UpdateService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// Whether `task` ended because its owner went away.
template <typename T> bool endedWithItsOwner(QCoro::Task<T> task)
{
    // Ending normally gives false. An exception of another type is not caught here and fails the
    // test by itself, so it cannot pass for a proper ending.
    try {
        awaitTask(std::move(task));
    } catch (const OwnerGone &) {
        return true;
    }
    return false;
}

} // namespace

/// The update service destroyed while its check or its download waits for a server that answers late: the
/// flow ends there, touches nothing of the service and writes nothing (the sanitizer build sees a touch).
class UpdateTeardownTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void checkEndsWithItsService();
    void downloadEndsWithItsService();

private:
    UpdateConfig config() const;
    /// Waits until the server holds `count` requests of `path`, then destroys the service.
    void destroyOnceAsked(std::unique_ptr<UpdateService> &service, const QString &path);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<PackageServerProcess> m_server;
    SigningKey m_key;
    // A member and not a local of the test, so the desktop outlives the service that refers to it
    // and the coroutine left behind.
    ProcessDesktop m_desktop;
};

void UpdateTeardownTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    if (!m_server)
        m_server = std::make_unique<PackageServerProcess>();
}

UpdateConfig UpdateTeardownTest::config() const
{
    // The timeouts keep their defaults: the answer comes after 300 ms, and it is the destroyed
    // service that should end the wait, not a time limit.
    UpdateConfig config;
    config.metadataUrl = QUrl(m_server->url("/version.json"));
    config.publicKeyBase64 = m_key.publicKeyBase64();
    config.executablePath = m_home->filePath("Velora/velora");
    QDir().mkpath(m_home->filePath("Velora"));
    config.downloadsFolder = [folder = m_home->filePath("Downloads")] {
        return QDir().mkpath(folder) ? std::optional(folder) : std::nullopt;
    };
    config.tempFolder = m_home->path();
    return config;
}

void UpdateTeardownTest::destroyOnceAsked(std::unique_ptr<UpdateService> &service, const QString &path)
{
    // Waiting for the request puts the destruction at a known point: the coroutine has sent it and
    // the answer is still held back. Destroying earlier might end a task that had not reached the
    // network.
    QVERIFY(waitUntil([&] { return m_server->requestCount(path) == 1; }));
    // The pointer is passed by reference, so this empties the caller's own pointer and runs the
    // destructor at once.
    service.reset();
}

void UpdateTeardownTest::checkEndsWithItsService()
{
    // Signed with the key that config() names, so a check that wrongly went on would have a valid
    // document to finish with and would be noticed.
    const auto document = m_key.sign(VersionMetadata::parse(
        R"({"version":"9.0.0","downloadUrl":"https://d.test/v.zip","releaseNotes":"n","isForced":false})"));
    m_server->script("/version.json", {QJsonObject{{"contentType", "application/json"},
                                                   {"body", QString::fromStdString(document.dump())},
                                                   {"delayMs", 300}}});
    auto service = std::make_unique<UpdateService>(config(), m_desktop);
    // The coroutine starts running at this call and returns the task at its first suspension, so
    // the request is under way before the service is destroyed.
    QCoro::Task<std::optional<VersionInfo>> check = service->checkForUpdates();
    destroyOnceAsked(service, "/version.json");

    QVERIFY2(endedWithItsOwner(std::move(check)), "the check went on after its service was destroyed");
}

void UpdateTeardownTest::downloadEndsWithItsService()
{
    m_server->script("/Velora-9.0.0.zip",
                     {QJsonObject{{"status", 200}, {"body", QString(4096, 'z')}, {"delayMs", 300}}});
    auto service = std::make_unique<UpdateService>(config(), m_desktop);
    // The progress callback captures nothing, so it cannot refer to anything that is gone by the
    // time the flow ends.
    QCoro::Task<QString> download = service->downloadPortablePackage(
        m_server->url("/Velora-9.0.0.zip"), "9.0.0", UpdatePackageType::zipPackage, [](const auto &) {});
    destroyOnceAsked(service, "/Velora-9.0.0.zip");

    QVERIFY2(endedWithItsOwner(std::move(download)), "the download went on after its service was destroyed");
    // Hidden files count as well, so a part file left behind by the abandoned download would show
    // here.
    QCOMPARE(QDir(m_home->filePath("Downloads")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(UpdateTeardownTest)
#include "tst_update_teardown.moc"
