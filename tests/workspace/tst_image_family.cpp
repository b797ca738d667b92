#include "WorkspaceFixture.h"

#include "ImageFixtures.h"

#include <QTest>

namespace {

/// The newest answer of the timeline, which a test has just waited for.
qint64 lastAnswerId(ChatWorkspace &workspace)
{
    return *workspace.timeline()->messages().back().id();
}

GeneratedImageAsset lastAnswerImage(ChatWorkspace &workspace)
{
    return workspace.timeline()->messages().back().generatedImages().front();
}

/// What the preview's strip lists of `links`: each thumbnail's relation text.
QStringList relations(const QVariantList &links)
{
    QStringList texts;
    for (const QVariant &link : links)
        texts.append(link.toMap().value(QStringLiteral("relationText")).toString());
    return texts;
}

/// Shows the family of the first image of `messageId` as the preview does, and waits until it is read.
bool showFamily(ImageFamily &family, qint64 messageId, int parents, int children)
{
    family.show(messageId, 0, true);
    return waitUntil(
        [&] { return family.parents().size() == parents && family.children().size() == children; }, 10000);
}

} // namespace

/// The images an image came from and those made from it, as the preview, the comparison and the history
/// sheet show them, followed along a chain of answers.
class ImageFamilyTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

    void awaitEdit(ChatWorkspace &workspace, std::size_t requests)
    {
        QVERIFY(waitUntil(
            [&] { return m_service->requests().size() == requests && !workspace.lock()->isSending(); },
            20000));
    }

private slots:
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void aChainOfQuoteAndInpaintIsFollowedBothWays()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}});

        // A: a generation; B: a generation quoting A; C: an inpaint of B. D is unrelated.
        f.send(QStringLiteral("a lighthouse"));
        const qint64 a = lastAnswerId(w);
        w.composer()->quoteGeneratedImage(lastAnswerImage(w), StoredImageRef::inMessage(a, 0));
        QVERIFY(waitUntil([&] { return w.draft()->attachments().size() == 1; }));
        f.send(QStringLiteral("the lighthouse at night"));
        const qint64 b = lastAnswerId(w);
        f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("a moon"), {{{0.5, 0.5}}}, 0.1});
        w.edits()->inpaint(lastAnswerImage(w), StoredImageRef::inMessage(b, 0));
        awaitEdit(w, 3);
        const qint64 c = lastAnswerId(w);
        f.send(QStringLiteral("a forest"));
        QVERIFY(f.dialogs.errors.isEmpty());

        ImageFamily &family = *w.family();
        QVERIFY(showFamily(family, c, 2, 0));
        QCOMPARE(relations(family.parents()), (QStringList{QStringLiteral("原图"), QStringLiteral("蒙版")}));
        const QVariantMap source = family.parents().front().toMap();
        QCOMPARE(source.value(QStringLiteral("messageId")).toLongLong(), b);
        QVERIFY(source.value(QStringLiteral("editable")).toBool()); // in the open timeline
        QVERIFY(!family.parents().back().toMap().value(QStringLiteral("openable")).toBool()); // the mask
        QVERIFY(family.elsewhereText().isEmpty());

        // One step up: B was quoted from A and repainted into C.
        QVERIFY(showFamily(family, b, 1, 1));
        QCOMPARE(relations(family.parents()), QStringList{QStringLiteral("参考图")});
        QCOMPARE(family.parents().front().toMap().value(QStringLiteral("messageId")).toLongLong(), a);
        QCOMPARE(relations(family.children()), QStringList{QStringLiteral("编辑")});
        QVERIFY(showFamily(family, a, 0, 1));
        QCOMPARE(relations(family.children()), QStringList{QStringLiteral("引用")});

        // Sent again, the inpaint makes a second child of B.
        w.sending()->retry(c);
        awaitEdit(w, 5);
        QVERIFY(showFamily(family, b, 1, 2));

        // The history narrowed to the family holds A, B and both inpaints, not D; a search ends it.
        ScreenHistorySheet sheet(w, *f.store);
        sheet.showFamily(StoredImageRef::inMessage(b, 0));
        QVERIFY(waitUntil([&] { return sheet.cards()->entries().size() == 4; }));
        QStringList prompts;
        for (const auto &entry : sheet.cards()->entries())
            prompts.append(entry.prompt);
        QCOMPARE(prompts,
                 (QStringList{QStringLiteral("a moon"), QStringLiteral("a moon"),
                              QStringLiteral("the lighthouse at night"), QStringLiteral("a lighthouse")}));
        sheet.setSearchText(QStringLiteral("forest"));
        QVERIFY(!sheet.showingFamily());
        QVERIFY(waitUntil([&] { return sheet.cards()->entries().size() == 1; }));
        sheet.showFamilyOf(sheet.cards()->entries().front().id);
        QVERIFY(sheet.searchText().isEmpty());
        QVERIFY(waitUntil([&] { return sheet.cards()->entries().size() == 1 && !sheet.loadingMore(); }));
        sheet.clearFamily();
        QCOMPARE(sheet.cards()->entries().size(), 5);

        // The links are stored: after a restart C still comes from B. A deleted, B keeps its link as gone.
        const qint64 imageA = sheet.cards()->entries().back().id;
        QCOMPARE(sheet.cards()->entries().back().prompt, QStringLiteral("a lighthouse"));
        f.store->deleteGeneratedImageHistoryEntries({imageA}).waitForFinished();
        ChatWorkspace &again = f.restart();
        QVERIFY(showFamily(*again.family(), c, 2, 0));
        QCOMPARE(again.family()->parents().front().toMap().value(QStringLiteral("messageId")).toLongLong(),
                 b);
        QVERIFY(showFamily(*again.family(), b, 1, 2));
        const QVariantMap gone = again.family()->parents().front().toMap();
        QCOMPARE(gone.value(QStringLiteral("relationText")).toString(), QStringLiteral("已删除"));
        QVERIFY(!gone.value(QStringLiteral("openable")).toBool());
    }

    void onlyTheQuotesStillChosenAreParents()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        const auto picture = [](QColor colour) {
            return ChatImageAttachment(solidPng(QSize(8, 8), colour), QStringLiteral("p.png"),
                                       QStringLiteral("image/png"));
        };
        w.composer()->appendAttachments({picture(Qt::red)}); // picked from a folder: no stored image
        w.composer()->quoteLocalImage(picture(Qt::green), StoredImageRef::inMessage(7, 0));
        w.composer()->quoteLocalImage(picture(Qt::blue), StoredImageRef::inMessage(9, 1));
        w.composer()->removeAttachmentAt(1);
        QCOMPARE(w.draft()->referenceParents(),
                 (QList<ImageParent>{{ImageRelation::reference, StoredImageRef::inMessage(9, 1)}}));
        // Chosen again from a folder, the removed picture is no quote any more.
        w.composer()->appendAttachments({picture(Qt::green)});
        QCOMPARE(w.draft()->referenceParents().size(), 1);
        w.draft()->clear();
        QVERIFY(w.draft()->referenceParents().isEmpty());
    }

    void anImageOfAnotherSessionOffersItsSession()
    {
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const qint64 first = lastAnswerId(w);
        const qint64 firstSession = w.sessionList()->activeSession()->id;
        const GeneratedImageAsset image = lastAnswerImage(w);
        w.sessionActions()->createSession();
        QVERIFY(waitUntil([&] { return w.sessionList()->activeSession()->id != firstSession; }));
        w.composer()->quoteGeneratedImage(image, StoredImageRef::inMessage(first, 0));
        QVERIFY(waitUntil([&] { return w.draft()->attachments().size() == 1; }));
        f.send(QStringLiteral("the lighthouse again"));
        const qint64 second = lastAnswerId(w);

        // The quoted parent lives in the first session: it opens there, and cannot be edited from here.
        ImageFamily &family = *w.family();
        QVERIFY(showFamily(family, second, 1, 0));
        const QVariantMap parent = family.parents().front().toMap();
        QVERIFY(parent.value(QStringLiteral("openable")).toBool());
        QVERIFY(!parent.value(QStringLiteral("editable")).toBool());
        QCOMPARE(parent.value(QStringLiteral("sessionId")).toLongLong(), firstSession);

        family.show(first, 0, true, firstSession);
        QVERIFY(family.elsewhereText().startsWith(QStringLiteral("位于会话「")));
        family.openSession();
        QVERIFY(waitUntil([&] { return w.sessionList()->activeSession()->id == firstSession; }));
        QVERIFY(waitUntil([&] { return family.elsewhereText().isEmpty(); }));
    }

    void anEditsAnswerComparesWithItsSource_data()
    {
        QTest::addColumn<bool>("inpaint");
        QTest::addColumn<QString>("beforeLabel");
        QTest::newRow("inpaint") << true << QStringLiteral("重绘前");
        QTest::newRow("outpaint") << false << QStringLiteral("扩图前");
    }
    void anEditsAnswerComparesWithItsSource()
    {
        QFETCH(bool, inpaint);
        QFETCH(QString, beforeLabel);
        WorkspaceFixture f(*m_service);
        ChatWorkspace &w = f.start();
        m_service->setBehaviour({{"mode", "b64"}});
        f.send(QStringLiteral("a lighthouse"));
        const qint64 generated = lastAnswerId(w);
        const GeneratedImageAsset source =
            GeneratedImageAsset::fromBytes(solidPng(QSize(64, 64), Qt::darkGreen),
                                           QStringLiteral("source.png"), QStringLiteral("image/png"));
        if (inpaint) {
            f.dialogs.inpaintAnswers.enqueue(InpaintRequest{QStringLiteral("a moon"), {{{0.5, 0.5}}}, 0.1});
            w.edits()->inpaint(source, StoredImageRef::inMessage(generated, 0));
        } else {
            f.dialogs.outpaintAnswers.enqueue(OutpaintRequest{QStringLiteral("more sea"), 0.5, 0, 0, 0});
            w.edits()->outpaint(source, StoredImageRef::inMessage(generated, 0));
        }
        awaitEdit(w, 2);
        const qint64 edited = lastAnswerId(w);

        EditComparison &comparison = *w.comparison();
        comparison.show(generated); // a generation has no source to compare with
        comparison.show(edited);
        QVERIFY(waitUntil([&] { return comparison.available(); }, 10000));
        QCOMPARE(comparison.beforeLabel(), beforeLabel);
        QCOMPARE(comparison.regionSource().isEmpty(), !inpaint);
        // The source as it was sent: an outpaint's canvas has the added side, with the source on its right.
        const QString key = comparison.beforeSource().mid(QStringLiteral("image://velora/").size());
        QImage before = f.images.decode(key, {}).result();
        QCOMPARE(before.size(), inpaint ? QSize(64, 64) : QSize(128, 64));
        QCOMPARE(QColor(before.pixel(before.width() - 8, 32)), QColor(Qt::darkGreen));
        if (!inpaint)
            QCOMPARE(QColor(before.pixel(8, 32)), QColor(Qt::white)); // the blank side to be filled

        comparison.setComparing(true);
        QCOMPARE(comparison.toggleText(), QStringLiteral("退出对比"));
        comparison.setDivider(1.7);
        QCOMPARE(comparison.divider(), 1.0);
        comparison.nudge(-4);
        QCOMPARE(comparison.divider(), 0.8);

        // Moving on to a generation's answer leaves nothing to compare, also once its reading has ended.
        comparison.show(generated);
        QVERIFY(!comparison.available());
        QVERIFY(!comparison.comparing());
        QCOMPARE(comparison.divider(), 0.5);
        QVERIFY(waitUntil([&] { return !w.hasRunningFlows(); }));
        f.store->loadSessions().waitForFinished(); // the store has answered everything asked before
        QVERIFY(!comparison.available());
    }

    void theBrushedRegionIsTintedAndEdged()
    {
        // A 20 by 20 mask brushed (transparent) in the square from 5 to 14.
        QImage mask(20, 20, QImage::Format_ARGB32);
        mask.fill(Qt::white);
        for (int y = 5; y < 15; ++y) {
            for (int x = 5; x < 15; ++x)
                mask.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
        const QColor tint(0xff, 0x4f, 0x8b);
        const QImage overlay = EditComparison::regionOverlay(mask, tint);
        QCOMPARE(overlay.size(), mask.size());
        QCOMPARE(qAlpha(overlay.pixel(2, 2)), 0);    // not brushed
        QCOMPARE(qAlpha(overlay.pixel(16, 10)), 0);  // not brushed
        QCOMPARE(overlay.pixel(5, 10), tint.rgba()); // the edge, at full strength
        QCOMPARE(overlay.pixel(6, 10), tint.rgba()); // two pixels wide
        QCOMPARE(qAlpha(overlay.pixel(10, 10)), 85); // inside, a third
        QCOMPARE(qRed(overlay.pixel(10, 10)), 0xff);
        QVERIFY(EditComparison::regionOverlay(QImage(), tint).isNull());
    }
};

QTEST_GUILESS_MAIN(ImageFamilyTest)
#include "tst_image_family.moc"
