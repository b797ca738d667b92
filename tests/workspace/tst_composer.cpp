/*
 * Checks how references reach the composer's draft from drops, the picker, the clipboard and
 * generated images, and how its options, reserved height and story offer follow. Plain rules are
 * checked with data tables; the other tests start a workspace over the shared service process and
 * read the draft, the notices and the errors. Files and downloads are read asynchronously, so
 * those tests wait for the draft or the notices to change, while attachments made in memory are
 * checked at once. Notices pile up during a test, so later steps depend on the count left by
 * earlier ones.
 */
#include "ComposerRules.h"
#include "ImageFiles.h"
#include "ImageFixtures.h"
#include "ImageLimits.h"
#include "ImageStoryFiles.h"
#include "StoryOffer.h"
#include "WorkspaceFixture.h"

#include <QFile>
#include <QMimeData>

namespace {

// Returns the file as a local URL, the form in which drops and picked files arrive. The file is
// closed as the function returns, so its content is on disk before the caller uses the URL.
QUrl writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return QUrl::fromLocalFile(file.fileName());
}

// Joins name and type, as in "photo.JPG|image/jpeg", so that one list comparison covers the
// number, order, names and types of the attachments.
QStringList namesOf(const QList<ChatImageAttachment> &attachments)
{
    QStringList names;
    for (const auto &attachment : attachments)
        names << attachment.name() + QStringLiteral("|") + attachment.mimeType();
    return names;
}

} // namespace

class TestComposer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("upper-case JPEG") << "photo.JPEG"
                                         << "image/jpeg";
        QTest::newRow("jpg") << "a.jpg"
                             << "image/jpeg";
        // Both the extension and the type matter here: .heif is reported as image/heic, not as
        // image/heif.
        QTest::newRow("heif") << "scan.heif"
                              << "image/heic";
        QTest::newRow("webp") << "x.webp"
                              << "image/webp";
        QTest::newRow("bmp") << "x.bmp"
                             << "image/bmp";
        QTest::newRow("gif") << "x.gif"
                             << "image/gif";
        // An extension that is not known falls back to image/png. The type therefore does not
        // prove that a file is an image; droppedAndPickedFiles has the same notes.txt refused.
        QTest::newRow("text") << "notes.txt"
                              << "image/png";
        // An empty extension and a missing one take the same fallback.
        QTest::newRow("trailing dot") << "archive."
                                      << "image/png";
        QTest::newRow("no dot") << "README"
                                << "image/png";
    }
    void mimeTypes()
    {
        QFETCH(QString, fileName);
        QTEST(ImageFiles::mimeTypeForFileName(fileName), "mimeType");
    }

    void reservedHeight_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<double>("composer");
        QTest::addColumn<int>("height");
        QTest::newRow("narrow with image") << 650.0 << true << 200.0 << 322;
        // 699 is still narrow, while the row at 700 below is wide, so these two rows pin the edge
        // between the layouts.
        QTest::newRow("narrow") << 699.0 << false << 150.0 << 206;
        QTest::newRow("wide") << 1200.0 << false << 120.0 << 176;
        QTest::newRow("wide with image") << 700.0 << true << 220.0 << 272;
        // A prompt of several lines: the composer stands taller than its usual room.
        QTest::newRow("wide, grown") << 1200.0 << false << 250.4 << 291;
        QTest::newRow("narrow with image, grown") << 650.0 << true << 300.0 << 340;
    }
    void reservedHeight()
    {
        QFETCH(double, width);
        QFETCH(bool, pending);
        QFETCH(double, composer);
        QTEST(ComposerRules::measureComposerReservedHeight(width, pending, composer), "height");
    }

    void timeLabel()
    {
        // The year, the seconds and the milliseconds are dropped, and the leading zeros are kept.
        QCOMPARE(Timestamp::parse(u"2025-03-07T09:05:02.417")->toShortText(), QStringLiteral("03-07 09:05"));
    }

    void duplicatesAreDroppedWithNotices()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        // The first two share their bytes under different names, and the third shares a name with
        // different bytes: a duplicate is told by its content, not by its name.
        const ChatImageAttachment a(QByteArray("same bytes"), "a.png", "image/png");
        const ChatImageAttachment b(QByteArray("same bytes"), "other-name.png", "image/png");
        const ChatImageAttachment c(QByteArray("different"), "a.png", "image/png");
        // Set by hand so that the check below can show that appending ends the hover state.
        workspace.draft()->setDragHovering(true);
        workspace.composer()->appendAttachments({a, b, c});
        QCOMPARE(namesOf(workspace.draft()->attachments()),
                 QStringList({"a.png|image/png", "a.png|image/png"}));
        QCOMPARE(f.dialogs.notices, QStringList{"已自动去重，重复图片已忽略。"});
        QVERIFY(!workspace.draft()->isDragHovering());

        // A batch with nothing new in it gets a different notice from one where some images were
        // kept.
        workspace.composer()->appendAttachments({b});
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("重复图片已自动忽略。"));
        QCOMPARE(workspace.draft()->attachments().size(), 2);

        workspace.composer()->quoteLocalImage(c); // already pending: only the confirmation stays visible
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已引用到对话，后续发送会将它作为参考图。"));
        QCOMPARE(workspace.draft()->attachments().size(), 2);

        // An index outside the list, on either side, changes nothing.
        workspace.composer()->removeAttachmentAt(5);
        workspace.composer()->removeAttachmentAt(-1);
        QCOMPARE(workspace.draft()->attachments().size(), 2);
        workspace.composer()->removeAttachmentAt(0);
        // With the first image gone, the one with different bytes moves to the front.
        QCOMPARE(workspace.draft()->attachments().front().bytes(), QByteArray("different"));
    }

    /// A model that cannot take the references stops the send before anything is stored or sent: the
    /// prompt and the references stay in the composer, and the edit actions stop before their dialogs.
    void modelRefusalKeepsTheComposer()
    {
        WorkspaceFixture f(*m_service);
        // Both settings are in place before the workspace starts.
        f.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        f.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("dall-e-3"));
        auto &workspace = f.start();
        const ChatImageAttachment reference(QByteArray("bytes"), "a.png", "image/png");
        workspace.composer()->appendAttachments({reference});
        // The spaces around the prompt show that a refused send leaves the text exactly as typed,
        // without trimming it.
        workspace.draft()->setText(QStringLiteral("  海边的灯塔 "));
        workspace.sending()->handleSend();
        QCOMPARE(f.dialogs.errors.size(), 1);
        QVERIFY2(f.dialogs.errors[0].startsWith(QStringLiteral("模型 dall-e-3 只能根据文字生成图片")),
                 qPrintable(f.dialogs.errors[0]));
        QCOMPARE(workspace.draft()->text(), QStringLiteral("  海边的灯塔 "));
        QCOMPARE(workspace.draft()->attachments().size(), 1);
        QVERIFY(!workspace.lock()->isSending());
        QVERIFY(workspace.timeline()->messages().isEmpty());

        // The outpaint action meets the same refusal: a second error, and no dialog opened.
        workspace.edits()->outpaint(GeneratedImageAsset::fromBytes(QByteArray("png"), "a.png", "image/png"));
        QCOMPARE(f.dialogs.errors.size(), 2);
        QCOMPARE(f.dialogs.outpaintDialogs, 0);
        QCOMPARE(m_service->requests().size(), 0u);
    }

    void droppedAndPickedFiles()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        QTemporaryDir files;
        const QUrl photo = writeFile(files, "photo.JPG", "jpeg bytes");
        const QUrl notes = writeFile(files, "notes.txt", "plain text");
        const QUrl empty = writeFile(files, "empty.png", "");
        const QUrl missing = QUrl::fromLocalFile(files.filePath("missing.png"));

        // A file the picker would not show is refused by name, as a pasted one is.
        workspace.composer()->handleFileDrop({empty, photo, missing, notes});
        QVERIFY(waitUntil(
            [&] { return workspace.draft()->attachments().size() == 1 && !f.dialogs.notices.isEmpty(); }));
        QCOMPARE(namesOf(workspace.draft()->attachments()), QStringList({"photo.JPG|image/jpeg"}));
        QCOMPARE(f.dialogs.notices.last(), ComposerRules::notAnImageText(QStringLiteral("notes.txt")));

        // The attachments stay at one from here on, so the waits below count notices instead.
        workspace.composer()->handleFileDrop({photo});
        QVERIFY(waitUntil([&] { return f.dialogs.notices.size() == 2; }));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("重复图片已自动忽略。"));

        // When none of the dropped files can be read, there is one notice for the whole drop, not
        // one for each file.
        workspace.composer()->handleFileDrop({empty, missing});
        QVERIFY(waitUntil([&] { return f.dialogs.notices.size() == 3; }));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("暂时无法读取拖拽的图片，请重试。"));

        // The picker has its own wording for an unreadable file. An empty file ends in a notice,
        // whereas the missing one below ends in an error.
        workspace.composer()->addPickedFiles({empty});
        QVERIFY(waitUntil([&] { return f.dialogs.notices.size() == 4; }));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("暂时无法读取所选图片，请更换图片后重试。"));

        workspace.composer()->addPickedFiles({missing});
        QVERIFY(waitUntil([&] { return !f.dialogs.errors.isEmpty(); }));
        QVERIFY2(f.dialogs.errors.last().startsWith(QStringLiteral("选择图片失败：")),
                 qPrintable(f.dialogs.errors.last()));
    }

    /// Ctrl+V: what the clipboard holds, and what the composer took from it. Files go through the picker's
    /// checks (its image types, the image limits); a picture is taken as its PNG; text is left to the field.
    void pastedImagesPassThePickersChecks_data()
    {
        QTest::addColumn<QString>("holds");
        // The value pasteFrom returns: true when the composer dealt with the clipboard, false when
        // the paste is left to the text field. It does not say that a reference was added, as the
        // oversized file shows: taken, yet with no references.
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("references");
        QTest::addColumn<QString>("notice");
        const QString limits =
            QStringLiteral("“huge.png”超过参考图的上限（单张最多 64 MB、6400 万像素），已忽略。");
        // A pasted picture has no file name of its own, so it gets a fixed one, both as PNG bytes
        // and as a decoded picture.
        QTest::newRow("PNG bytes") << "png" << true << QStringList{"粘贴的图片.png|image/png"} << "";
        QTest::newRow("decoded picture") << "image" << true << QStringList{"粘贴的图片.png|image/png"} << "";
        // The usable file goes in and the other is refused by name, so one paste can give both a
        // reference and a notice.
        QTest::newRow("copied files")
            << "files" << true << QStringList{"photo.png|image/png"}
            << "“notes.txt”不是可用作参考图的图片（bmp、gif、jpeg、jpg、png），已忽略。";
        QTest::newRow("file past the limit") << "huge" << true << QStringList{} << limits;
        QTest::newRow("text") << "text" << false << QStringList{} << "";
        // A web address is not fetched, even when it ends in .png.
        QTest::newRow("web address") << "url" << false << QStringList{} << "";
    }
    void pastedImagesPassThePickersChecks()
    {
        QFETCH(QString, holds);
        QFETCH(bool, taken);
        QFETCH(QStringList, references);
        QFETCH(QString, notice);
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        QTemporaryDir files;
        const QByteArray png = solidPng(QSize(6, 4), Qt::green);
        // pasteFrom takes plain mime data, so these rows need no system clipboard and run without
        // a GUI application.
        QMimeData clipboard;
        if (holds == QLatin1String("png")) {
            clipboard.setData(QStringLiteral("image/png"), png);
        } else if (holds == QLatin1String("image")) {
            // This clipboard holds a decoded image and no PNG bytes, so the composer has to encode
            // it to get the image/png attachment.
            clipboard.setImageData(QImage::fromData(png));
        } else if (holds == QLatin1String("files")) {
            clipboard.setUrls(
                {writeFile(files, "photo.png", png), writeFile(files, "notes.txt", "plain text")});
        } else if (holds == QLatin1String("huge")) {
            const QUrl huge = writeFile(files, "huge.png", png);
            // The file begins as a valid PNG and ends one byte over the limit, so its size is what
            // gets it refused.
            QFile(huge.toLocalFile()).resize(ImageLimits::kMaxBytes + 1); // sparse: nothing is read
            clipboard.setUrls({huge});
        } else if (holds == QLatin1String("text")) {
            clipboard.setText(QStringLiteral("一只猫"));
        } else {
            clipboard.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))});
        }

        // The return value is there at once, but the attachments may follow later, hence the wait
        // for the running flows.
        QCOMPARE(workspace.composer()->pasteFrom(clipboard), taken);
        QVERIFY(waitUntil([&] { return !workspace.hasRunningFlows(); }));
        QCOMPARE(namesOf(workspace.draft()->attachments()), references);
        if (!references.isEmpty()) {
            // The decoded size is compared, not the bytes, because a picture pasted as an image is
            // encoded anew.
            QCOMPARE(QImage::fromData(workspace.draft()->attachments().front().bytes()).size(), QSize(6, 4));
        }
        // Joining the notices makes an unexpected extra one fail the row too, and an empty string
        // means that none was shown.
        QCOMPARE(f.dialogs.notices.join(QLatin1Char('\n')), notice);
        QVERIFY(f.dialogs.errors.isEmpty());
    }

    void imageWithItsStoryOffersItsPromptAndOptions()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        ImageStory story;
        story.prompt = QStringLiteral("雨夜里的灯塔");
        story.requestedSize = QStringLiteral("1536x1024");
        story.actualSize = QStringLiteral("1536x1024");
        story.quality = QStringLiteral("high");
        QTemporaryDir files;
        // The story travels inside the PNG bytes. The two files differ in colour as well, so
        // neither is dropped as a duplicate of the other.
        const QUrl told =
            writeFile(files, "told.png", ImageStoryFiles::embed(solidPng(QSize(6, 4), Qt::red), story));
        const QUrl bare = writeFile(files, "bare.png", solidPng(QSize(6, 4), Qt::blue));
        StoryOffer &offer = *workspace.composer()->storyOffer();

        // An image without a story becomes a reference and makes no offer.
        workspace.composer()->handleFileDrop({bare});
        QVERIFY(waitUntil([&] { return workspace.draft()->attachments().size() == 1; }));
        QVERIFY(!offer.offered());

        workspace.composer()->addPickedFiles({told});
        QVERIFY(waitUntil([&] { return offer.offered(); }));
        // The detail line joins the prompt, the shape and the quality; 1536x1024 reduces to 3:2.
        QCOMPARE(offer.detailText(), QStringLiteral("雨夜里的灯塔 · 3:2 · 高质量"));
        // Accepting replaces a prompt that is already there. The story supplies size and quality,
        // while the count of 2 chosen here survives.
        workspace.draft()->setText(QStringLiteral("旧的提示词"));
        workspace.composer()->updateCount(2);
        offer.accept();
        QVERIFY(!offer.offered());
        QCOMPARE(workspace.draft()->text(), story.prompt);
        QCOMPARE(workspace.draft()->options(),
                 ImageGenerationOptions(QStringLiteral("1536x1024"), QStringLiteral("high"), 2));
        QCOMPARE(workspace.draft()->attachments().size(), 2); // still a reference too

        // The offer goes with its image.
        workspace.composer()->removeAttachmentAt(1);
        workspace.composer()->handleFileDrop({told});
        QVERIFY(waitUntil([&] { return offer.offered(); }));
        // Removing the image withdraws an offer that was not accepted, before the call returns.
        workspace.composer()->removeAttachmentAt(1);
        QVERIFY(!offer.offered());
    }

    void storyOptionsInTheComposersWords_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("chosenQuality");
        QTest::newRow("the size sent") << "1024x1536"
                                       << "1024x1536"
                                       << "low"
                                       << "1024x1536"
                                       << "low";
        // The requested "auto" wins over the 1024x1024 the image really had.
        QTest::newRow("auto stays auto") << "auto"
                                         << "1024x1024"
                                         << "medium"
                                         << "auto"
                                         << "medium";
        // Neither the size nor the quality is among the composer's choices, so both become "auto",
        // each on its own.
        QTest::newRow("a size the composer lacks") << "1792x1024"
                                                   << "1792x1024"
                                                   << "hd"
                                                   << "auto"
                                                   << "auto";
        // With no requested size recorded, the actual one is used, provided that the composer
        // offers it.
        QTest::newRow("size sent unknown: the real one") << ""
                                                         << "1536x1024"
                                                         << ""
                                                         << "1536x1024"
                                                         << "auto";
    }

    void storyOptionsInTheComposersWords()
    {
        QFETCH(QString, requested);
        QFETCH(QString, actual);
        QFETCH(QString, quality);
        QFETCH(QString, size);
        QFETCH(QString, chosenQuality);
        ImageStory story;
        story.requestedSize = requested;
        story.actualSize = actual;
        story.quality = quality;
        // The expected options name no count, so the result must carry the default one.
        QCOMPARE(StoryOffer::optionsOf(story), ImageGenerationOptions(size, chosenQuality));
    }

    void quotingGeneratedImages()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        f.send(QStringLiteral("quote me"));
        // Asks the chat service directly, so this picture does not come from the workspace's own
        // send. Dereferencing its address relies on the service answering with links, not with
        // embedded data.
        const GeneratedImageAsset urlImage = GeneratedImageAsset::fromUrl(
            *awaitTask(workspace.chatService().sendMessage({}, {}, QStringLiteral("another")))
                 .images[0]
                 .imageUrl(),
            "another.png", "image/png");
        // The picture has to be downloaded before it can become a reference, hence the wait.
        workspace.composer()->quoteGeneratedImage(urlImage);
        QVERIFY(waitUntil([&] { return workspace.draft()->attachments().size() == 1; }));
        QCOMPARE(workspace.draft()->attachments()[0].name(), QStringLiteral("another.png"));
        QVERIFY(!QImage::fromData(workspace.draft()->attachments()[0].bytes()).isNull());
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("已引用到对话，后续发送会将它作为参考图。"));

        workspace.composer()->quoteGeneratedImage(
            GeneratedImageAsset::fromUrl(m_service->origin() + "/files/none.png", "x.png", "image/png"));
        // Waits for the text itself, since the last notice is still the confirmation from the
        // quote before.
        QVERIFY(waitUntil([&] {
            return f.dialogs.notices.last() == QStringLiteral("暂时无法引用这张图片，请稍后重试。");
        }));
        workspace.composer()->quoteGeneratedImage(GeneratedImageAsset({}, {}, "x.png", "image/png"));
        QCOMPARE(f.dialogs.notices.last(), QStringLiteral("暂时无法引用这张图片，请稍后重试。"));
        // The failed quotes add nothing: the first picture remains the only reference.
        QCOMPARE(workspace.draft()->attachments().size(), 1);
    }

    void optionsChangeThroughThePills()
    {
        WorkspaceFixture f(*m_service);
        auto &workspace = f.start();
        // After both size calls the size is "auto", and the quality set between them is kept.
        workspace.composer()->updateSize("2048x1152");
        workspace.composer()->updateQuality("low");
        workspace.composer()->updateSize("huge");
        QCOMPARE(workspace.draft()->options(), ImageGenerationOptions("auto", "low"));
        // The count stays within 1 to 4, and with the other options after a send empties the draft.
        workspace.composer()->updateCount(9);
        QCOMPARE(workspace.draft()->options(), ImageGenerationOptions("auto", "low", 4));
        workspace.composer()->updateCount(0);
        QCOMPARE(workspace.draft()->options().count(), 1);
        workspace.composer()->updateCount(3);
        workspace.draft()->setText(QStringLiteral("灯塔"));
        workspace.sending()->handleSend();
        QVERIFY(waitUntil([&] { return !workspace.lock()->isSending() && !workspace.hasRunningFlows(); }));
        // A count of 3 gives one answer with three pictures, not three answers.
        QCOMPARE(workspace.timeline()->messages().back().generatedImages().size(), 3);
        QCOMPARE(workspace.draft()->text(), QString());
        QCOMPARE(workspace.draft()->options(), ImageGenerationOptions("auto", "low", 3));
    }
};

// No test here needs a window or the system clipboard, and QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestComposer)
#include "tst_composer.moc"
