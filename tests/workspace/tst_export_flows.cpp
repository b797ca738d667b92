/*
 * Runs exports and checks what they leave on disk. An export started through the workspace or the
 * history sheet returns while work is still going on, so the tests wait for isBusy() to clear
 * before they read the parent directory. The pictures come from prompts sent to an image service
 * process shared by the tests. The last test needs no workspace: it uses GalleryFolder directly to
 * show how an unfinished folder is cleaned up.
 */
#include "GalleryExport.h"
#include "ImageFixtures.h"
#include "ImageStoryFiles.h"
#include "WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <unistd.h>

/// "导出…": a folder of images with their stories, index.json and an offline gallery.
class TestExportFlows : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // The process outlives the single tests, so those that send a prompt set its behaviour
    // themselves instead of relying on what an earlier one left.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    // Generates one image, then a second that quotes it, so the export has two pictures and a
    // parent link to check in index.json, in the picture's own story and in the page.
    void sessionExportWritesAGalleryFolder()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const ChatMessage first = workspace.timeline()->messages().back();
        workspace.composer()->quoteGeneratedImage(first.generatedImages().front(),
                                                  StoredImageRef::inMessage(*first.id(), 0));
        QVERIFY(waitUntil([&] { return workspace.draft()->attachments().size() == 1; }));
        // The tag in the prompt tests escaping: index.json and the story must keep it as typed,
        // while the page must show it as &lt;b&gt;.
        f.send(QStringLiteral("雨夜里的灯塔 <b>"));
        const qint64 session = workspace.sessionList()->activeSession()->id;

        const QString parent = f.dir.filePath(QStringLiteral("exports"));
        QDir().mkpath(parent);
        f.dialogs.notices.clear();
        workspace.exports()->exportSession(session, QUrl::fromLocalFile(parent));
        // Checked straight after the call: the export is marked busy before control returns to the
        // event loop, so the wait below can't end too early.
        QVERIFY(workspace.exports()->isBusy());
        QVERIFY(waitUntil([&] { return !workspace.exports()->isBusy(); }));
        QVERIFY2(f.dialogs.errors.isEmpty(), qPrintable(f.dialogs.errors.join('\n')));
        const QStringList folders = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QVERIFY(folders.front().startsWith(QStringLiteral("Velora 导出 ")));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已导出 2 张图片到“%1”。").arg(folders.front()));
        const QDir folder(QDir(parent).filePath(folders.front()));
        const QStringList files = folder.entryList(QDir::Files, QDir::Name);
        // Two pictures plus index.html and index.json. Sorted by name the pictures come first, so
        // files.at(0) and files.at(1) are pictures and mid(2) holds the two index files.
        QCOMPARE(files.size(), 4);
        QCOMPARE(files.mid(2), (QStringList{"index.html", "index.json"}));

        QFile index(folder.filePath(QStringLiteral("index.json")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QJsonArray images = QJsonDocument::fromJson(index.readAll()).object().value("images").toArray();
        QCOMPARE(images.size(), 2);
        // The index lists the newest image first, so entry 0 is the second prompt and entry 1 the
        // lighthouse it was made from.
        const QJsonObject newest = images.at(0).toObject();
        QCOMPARE(newest.value("prompt").toString(), QStringLiteral("雨夜里的灯塔 <b>"));
        QCOMPARE(newest.value("file").toString(), files.at(0));
        const qint64 older = images.at(1).toObject().value("id").toInteger();
        // A parent is named by the same id its own entry carries, so the link can be followed
        // within index.json.
        QCOMPARE(newest.value("parents").toArray().at(0).toObject().value("imageId").toInteger(), older);

        QFile picture(folder.filePath(files.at(0)));
        QVERIFY(picture.open(QIODevice::ReadOnly));
        const std::optional<ImageStory> story = ImageStoryFiles::read(picture.readAll());
        QVERIFY(story);
        QCOMPARE(story->prompt, QStringLiteral("雨夜里的灯塔 <b>"));

        QFile html(folder.filePath(QStringLiteral("index.html")));
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(html.readAll());
        QVERIFY(page.contains(QStringLiteral("<img src=\"%1\"").arg(files.at(0))));
        QVERIFY(page.contains(QStringLiteral("雨夜里的灯塔 &lt;b&gt;")));
        QVERIFY(!page.contains(QLatin1String("http"))); // nothing to fetch: it works offline

        // A browser shows it from the folder alone: the first card's picture is drawn, not the page behind
        // it.
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // QSKIP leaves the function here and reports the test as skipped, though the file checks
        // above have already passed.
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (apt-get install chromium)");
        const QString shot = f.dir.filePath(QStringLiteral("gallery.png"));
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"),
                              QStringLiteral("--window-size=1200,700"),
                              QStringLiteral("--screenshot=") + shot,
                              QUrl::fromLocalFile(folder.filePath(QStringLiteral("index.html"))).toString()};
        if (geteuid() == 0)
            arguments.prepend(QStringLiteral("--no-sandbox")); // Chromium refuses its sandbox to root
        QProcess browser;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps what the browser stores under HOME inside the fixture's directory and out of the
        // user's own.
        environment.insert(QStringLiteral("HOME"), f.dir.path());
        browser.setProcessEnvironment(environment);
        browser.start(chromium, arguments);
        QVERIFY(browser.waitForFinished(90000));
        const QImage gallery(shot);
        // A null image means no readable screenshot was written, so the browser's error output
        // becomes the failure message.
        QVERIFY2(!gallery.isNull(), browser.readAllStandardError().constData());
        // In the 1200 by 700 window this point is taken as bare page, and (160, 230) as inside the
        // first card's picture. The channel differences must add up to more than 60: 250,250,250
        // against 230,235,225 gives 20 + 15 + 25 = 60 and would still fail.
        const QColor background = gallery.pixelColor(600, 650);
        const QColor drawn = gallery.pixelColor(160, 230);
        QVERIFY2(qAbs(drawn.red() - background.red()) + qAbs(drawn.green() - background.green()) +
                         qAbs(drawn.blue() - background.blue()) >
                     60,
                 qPrintable(drawn.name() + QLatin1Char(' ') + background.name()));
    }

    void historySelectionIsExported()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        f.send(QStringLiteral("a forest"));
        ScreenHistorySheet sheet(workspace, *f.store);
        // With nothing selected there is nothing to export, so the sheet must keep the action
        // disabled.
        QVERIFY(!sheet.exportEnabled());
        sheet.toggleSelectionMode();
        sheet.toggleEntrySelection(workspace.historyList()->entries().back().id); // the older one
        QVERIFY(sheet.exportEnabled());
        const QString parent = f.dir.filePath(QStringLiteral("exports"));
        QDir().mkpath(parent);
        sheet.exportSelected(QUrl::fromLocalFile(parent));
        // The sheet hands the work to the workspace's exporter, so that is the one to wait for.
        QVERIFY(waitUntil([&] { return !workspace.exports()->isBusy(); }));
        const QStringList folders = QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(folders.size(), 1);
        QFile index(QDir(QDir(parent).filePath(folders.front())).filePath(QStringLiteral("index.json")));
        QVERIFY(index.open(QIODevice::ReadOnly));
        const QJsonArray images = QJsonDocument::fromJson(index.readAll()).object().value("images").toArray();
        // One entry shows that the unselected forest image stayed out.
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.at(0).toObject().value("prompt").toString(), QStringLiteral("a lighthouse"));
    }

    void cancelledExportLeavesNoFolder()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &workspace = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const QString parent = f.dir.filePath(QStringLiteral("exports"));
        QDir().mkpath(parent);
        workspace.exports()->exportEntries({workspace.historyList()->entries().front().id},
                                           QUrl::fromLocalFile(parent));
        // Called with no return to the event loop since the export began, so the cancel meets it
        // at its very start.
        workspace.exports()->cancel();
        QVERIFY(waitUntil([&] { return !workspace.exports()->isBusy(); }));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已取消导出，未留下文件。"));
        // Lists files and directories alike, so a leftover partial folder would fail this too.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void folderGivenUpHalfWayIsRemoved()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("gallery"));
        {
            // Contents are gathered under the target name plus ".part", and the target itself
            // doesn't appear while the folder is unfinished. Nothing here completes it, so its
            // destructor at the end of the block must remove the partial folder.
            GalleryFolder folder(target);
            ExportedImage image;
            image.bytes = solidPng(QSize(4, 4), Qt::red);
            folder.add(image, true);
            QVERIFY(QFile::exists(target + QStringLiteral(".part")));
            QVERIFY(!QFile::exists(target));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QDir().mkpath(target);
        // An existing target makes the constructor throw, so an export can't mix its files into a
        // folder that is already there.
        QCOMPARE(VELORA_THROWN_TEXT(GalleryFolder(target)),
                 QStringLiteral("导出文件夹 %1 已存在，请换一个名称。").arg(target));
    }
};

QTEST_MAIN(TestExportFlows)
#include "tst_export_flows.moc"
