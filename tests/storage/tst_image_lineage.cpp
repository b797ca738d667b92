/*
 * Makes images through recorded requests and their answers in a real database file, then checks
 * the links between them: parents, children and whole families, also after images are rewritten or
 * deleted. A request names its parents, and saving its answer gives those links to each image of
 * the answer. Most tests reopen the store before reading, so that the results come from the file
 * and not from memory. Reopening replaces the store object, and references taken earlier must not
 * be used afterwards.
 */
#include "StoreFixture.h"

namespace {

ChatImageAttachment attachment(const QByteArray &bytes, const QString &name)
{
    return ChatImageAttachment(bytes, name, QStringLiteral("image/png"));
}

// The name and type are the same for every image, so only the bytes tell two of them apart.
GeneratedImageAsset asset(const QByteArray &bytes)
{
    return GeneratedImageAsset::fromBytes(bytes, QStringLiteral("a.png"), QStringLiteral("image/png"));
}

// Fixed pictures, so that a test can recognise the mask or the user's reference when a link hands
// it back.
const ChatImageAttachment kMask = attachment("mask bytes", QStringLiteral("inpaint_mask.png"));
const ChatImageAttachment kReference = attachment("reference bytes", QStringLiteral("参考.png"));

/// A store where images are made the way the workspace makes them: each through a recorded request whose
/// answer carries the images.
struct LineageFixture : StoreFixture
{
    // The order of these members matters: the store comes from the base, is opened here, and then
    // makes the two sessions. This reference is valid only until reopen(), so the helpers below go
    // through the store pointer.
    LocalStorageService &first = open();
    const ChatSessionInfo home = awaitFuture(first.createSession());
    const ChatSessionInfo away = awaitFuture(first.createSession());

    /// The ids of the generated images of `messageId`, in order.
    QList<qint64> imagesOf(qint64 messageId) const
    {
        // Read over a separate connection, so it sees what has been committed to the file. The
        // tests use the index in this list as the image's place in its answer.
        QList<qint64> ids;
        for (const QString &id :
             sql(QStringLiteral("SELECT id FROM generated_images WHERE message_id = %1 ORDER BY id")
                     .arg(messageId)))
            ids << id.toLongLong();
        return ids;
    }

    /// Stores the answer to a request of `route` made from `parents`, with `count` images; its message.
    ChatMessage answer(qint64 sessionId, GenerationRequest::Route route, QList<ImageParent> parents,
                       int count = 1)
    {
        GenerationRequest request{.sessionId = sessionId, .route = route, .prompt = "p", .parents = parents};
        // An edit also carries the picture it changes and a mask; kMask is what the tests expect
        // back in the links.
        if (request.isEdit()) {
            request.sourceImage = attachment("source", "source.png");
            request.maskImage = kMask;
        }
        // The request has to be recorded first, because its id is what ties the answer, and
        // through it the images, to the parents.
        const auto recorded = awaitFuture(store->recordGenerationRequest(request));
        QList<GeneratedImageAsset> images;
        // The bytes are the request id times ten plus the index, so request 3 with two images gets
        // "30" and "31". They stay distinct for up to ten images.
        for (int i = 0; i < count; ++i)
            images << asset(QByteArray::number(qint64(recorded.id.value()) * 10 + i));
        return awaitFuture(
            store->saveAnswer(ChatMessage({.text = "done", .role = Role::bot, .generatedImages = images}),
                              sessionId, *recorded.id));
    }
    /// The one image of a new answer.
    qint64 image(qint64 sessionId, GenerationRequest::Route route, QList<ImageParent> parents)
    {
        return imagesOf(*answer(sessionId, route, parents).id()).front();
    }

    // The family of an image, oldest first. The history comes newest first, so each entry is put
    // in front. The limit of 48 is far above what a test here creates, so one page holds the whole
    // family.
    QList<qint64> family(qint64 imageId) const
    {
        QList<qint64> ids;
        for (const auto &entry :
             awaitFuture(store->loadImageFamilyHistory(StoredImageRef::generated(imageId), 48)))
            ids.prepend(entry.id);
        return ids;
    }
};

// Names the parent by its row id alone, without its message or place; the store fills those in
// when it returns the link.
ImageParent quoted(qint64 imageId)
{
    return {ImageRelation::reference, StoredImageRef::generated(imageId)};
}

// The same reference as in quoted(), but as the image being edited.
ImageParent sourceOf(qint64 imageId)
{
    return {ImageRelation::source, StoredImageRef::generated(imageId)};
}

constexpr auto kGenerate = GenerationRequest::Route::generate;
constexpr auto kInpaint = GenerationRequest::Route::inpaint;
constexpr auto kOutpaint = GenerationRequest::Route::outpaint;

} // namespace

class TestImageLineage : public QObject
{
    Q_OBJECT

private slots:
    void eachKindOfParentIsRecorded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("quoted from an answer") << "quote";
        QTest::newRow("quoted from an answer by its place") << "quote by place";
        QTest::newRow("quoted from a user message") << "user reference";
        QTest::newRow("inpaint") << "inpaint";
        QTest::newRow("outpaint") << "outpaint";
    }
    void eachKindOfParentIsRecorded()
    {
        QFETCH(QString, kind);
        LineageFixture f;
        // The message has two pictures and the test quotes the second, so a link that ignored the
        // place would return the wrong one.
        const ChatMessage user = awaitFuture(
            f.store->saveMessage(ChatMessage({.text = "灯塔",
                                              .role = Role::user,
                                              .localImages = {attachment("other", "o.png"), kReference}}),
                                 f.home.id));
        const ChatMessage parentAnswer = f.answer(f.home.id, kGenerate, {});
        const qint64 parent = f.imagesOf(*parentAnswer.id()).front();

        // Generated images come back with their id, their answer and their place in it.
        const ImageLink fromAnswer{.relation = ImageRelation::reference,
                                   .image = StoredImageRef{parent, parentAnswer.id(), 0},
                                   .sessionId = f.home.id,
                                   .messageId = parentAnswer.id()};
        // The plain quote by id is the default; the branches below change only what differs for
        // the other kinds.
        ImageParent asked = quoted(parent);
        QList<ImageLink> expected{fromAnswer};
        auto route = kGenerate;
        if (kind == "quote by place") {
            // The expected link stays as it is: a parent named by its place has to come back with
            // its row id filled in.
            asked.image = StoredImageRef::inMessage(*parentAnswer.id(), 0);
        } else if (kind == "user reference") {
            // A user's picture has no generated image id, so the link keeps the message and place
            // and carries the picture itself.
            asked = {ImageRelation::reference, StoredImageRef::inMessage(*user.id(), 1)};
            expected = {{.relation = ImageRelation::reference,
                         .image = asked.image,
                         .sessionId = f.home.id,
                         .messageId = user.id(),
                         .attachment = kReference}};
        } else if (kind.startsWith("inpaint") || kind.startsWith("outpaint")) {
            // An edit records its parent as the source. An inpaint has a second link for the mask,
            // which belongs to no message and so has only its attachment; for an outpaint no mask
            // is expected.
            route = kind == "inpaint" ? kInpaint : kOutpaint;
            asked = sourceOf(parent);
            expected.front().relation = ImageRelation::source;
            if (route == kInpaint)
                expected.append({.relation = ImageRelation::mask, .attachment = kMask});
        }
        // Made in another session, with two images: each has the parents.
        const ChatMessage child = f.answer(f.away.id, route, {asked}, 2);
        // Both images of the answer are checked, the first by its id and the second by its place,
        // and each must list the same parents.
        const QList<qint64> children = f.imagesOf(*child.id());
        auto &restarted = f.reopen();
        // Asked by id or by place alike.
        QCOMPARE(awaitFuture(restarted.loadImageParents(StoredImageRef::generated(children[0]))), expected);
        QCOMPARE(awaitFuture(restarted.loadImageParents(StoredImageRef::inMessage(*child.id(), 1))),
                 expected);

        // Seen from the parent, each child appears once, in the order of its place in the answer,
        // under the relation the request gave. The session is the child's, not the parent's.
        QList<ImageLink> madeFrom;
        for (int i = 0; i < children.size(); ++i)
            madeFrom.append({.relation = asked.relation,
                             .image = StoredImageRef{children[i], child.id(), i},
                             .sessionId = f.away.id,
                             .messageId = child.id()});
        QCOMPARE(awaitFuture(restarted.loadImageChildren(asked.image)), madeFrom);
        // An image made from nothing stored has no parents, nor has a user's reference image.
        QVERIFY(awaitFuture(restarted.loadImageParents(StoredImageRef::generated(parent))).isEmpty());
        QVERIFY(awaitFuture(restarted.loadImageParents(StoredImageRef::inMessage(*user.id(), 1))).isEmpty());
    }

    // A family follows links only upwards from the image and only downwards from it, without
    // turning. From c it finds b, a and d, but not s, which is reached only by going up to a and
    // down again.
    void aFamilyIsItsAncestorsAndDescendants()
    {
        LineageFixture f;
        // a → b (quoted) → c (inpaint of b) → d (outpaint of c); s is a sibling of b, u is unrelated.
        const qint64 a = f.image(f.home.id, kGenerate, {});
        const qint64 u = f.image(f.home.id, kGenerate, {});
        const qint64 b = f.image(f.home.id, kGenerate, {quoted(a)});
        // With two parents, s belongs to the families of both a and u, yet u stays out of the
        // family of a.
        const qint64 s = f.image(f.away.id, kGenerate, {quoted(a), quoted(u)});
        const qint64 c = f.image(f.away.id, kInpaint, {sourceOf(b)});
        const qint64 d = f.image(f.home.id, kOutpaint, {sourceOf(c)});
        // The first pass reads from the store that made the images, the second from the file
        // reopened.
        for (int start = 0; start < 2; ++start) {
            QCOMPARE(f.family(a), (QList<qint64>{a, b, s, c, d}));
            QCOMPARE(f.family(c), (QList<qint64>{a, b, c, d}));
            QCOMPARE(f.family(d), (QList<qint64>{a, b, c, d}));
            QCOMPARE(f.family(s), (QList<qint64>{a, u, s}));
            QCOMPARE(f.family(u), (QList<qint64>{u, s}));
            f.reopen();
        }
        // Paged like the history, newest first.
        const auto firstPage = awaitFuture(f.store->loadImageFamilyHistory(StoredImageRef::generated(a), 2));
        // The family of a, newest first, is d, c, s, b, a. The first page of two ends at c, and
        // the next one starts after the position of c, which leaves three entries ending with a.
        QCOMPARE(firstPage.size(), 2);
        QCOMPARE(firstPage[0].id, d);
        const auto next = awaitFuture(
            f.store->loadImageFamilyHistory(StoredImageRef::generated(a), 48, firstPage.back().position));
        QCOMPARE(next.size(), 3);
        QCOMPARE(next.back().id, a);
    }

    void aParentRewrittenWhileItsRequestRunsIsFollowed()
    {
        // The images of an answer are written anew when their bytes arrive after it, with new ids; a request
        // quoting one of them meanwhile still names it when its answer is stored, and when it is sent again.
        LineageFixture f;
        const ChatMessage parentAnswer = f.answer(f.home.id, kGenerate, {}, 2);
        // The parent is named by its place, before its images are rewritten and while this request
        // has no answer yet.
        const auto request = awaitFuture(f.store->recordGenerationRequest(
            {.sessionId = f.away.id,
             .prompt = "p",
             .parents = {{ImageRelation::reference, StoredImageRef::inMessage(*parentAnswer.id(), 1)}}}));
        // Both images are replaced between the request and its answer; this order is what the test
        // is about.
        awaitFuture(f.store->updateMessage(parentAnswer.withGeneratedImages({asset("1b"), asset("2b")}),
                                           *parentAnswer.id()));
        const qint64 rewritten = f.imagesOf(*parentAnswer.id())[1];
        const ChatMessage answer = awaitFuture(f.store->saveAnswer(
            ChatMessage({.text = "done", .role = Role::bot, .generatedImages = {asset("c")}}), f.away.id,
            *request.id));

        auto &restarted = f.reopen();
        const auto links =
            awaitFuture(restarted.loadImageParents(StoredImageRef::inMessage(*answer.id(), 0)));
        QCOMPARE(links.size(), 1);
        QVERIFY(!links.front().gone);
        // The link has to name the new row, at the same place in the same answer.
        QCOMPARE(links.front().image, (StoredImageRef{rewritten, parentAnswer.id(), 1}));
        // The stored request has been brought up to date too: asked by place, it now names the
        // rewritten image by id, so sending it again finds its parent.
        QCOMPARE(awaitFuture(restarted.loadRequestForAnswer(*answer.id()))->parents,
                 (QList<ImageParent>{quoted(rewritten)}));
    }

    void aDeletedParentLeavesItsChildWithTheLinkMarkedGone_data()
    {
        QTest::addColumn<QString>("action");
        // Whether the source link is expected to be gone. Rewriting an answer with as many images
        // keeps the link; rewriting it with none loses it.
        QTest::addColumn<bool>("gone");
        QTest::newRow("parent deleted from the history") << "delete image" << true;
        QTest::newRow("parent's session deleted") << "delete session" << true;
        QTest::newRow("parent's session emptied") << "clear session" << true;
        QTest::newRow("parent's answer loses its images") << "rewrite without images" << true;
        QTest::newRow("parent's images rewritten with their bytes") << "rewrite" << false;
        QTest::newRow("an unrelated session deleted") << "delete other session" << false;
    }
    void aDeletedParentLeavesItsChildWithTheLinkMarkedGone()
    {
        QFETCH(QString, action);
        QFETCH(bool, gone);
        LineageFixture f;
        // This session has an answer of its own, so deleting it removes real rows that must not
        // touch the links of the others.
        const ChatSessionInfo third = awaitFuture(f.store->createSession());
        f.answer(third.id, kGenerate, {});
        // The child is made from the second of two images, so following a rewrite needs the right
        // place and not just the right answer.
        const ChatMessage parentAnswer = f.answer(f.home.id, kGenerate, {}, 2);
        const QList<qint64> parents = f.imagesOf(*parentAnswer.id());
        const ChatMessage user = awaitFuture(f.store->saveMessage(
            ChatMessage({.text = "u", .role = Role::user, .localImages = {kReference}}), f.home.id));
        // The child gets three links, in this order: the source, the user's reference, and the
        // mask that comes with an inpaint.
        const qint64 child = f.image(
            f.away.id, kInpaint,
            {sourceOf(parents[1]), {ImageRelation::reference, StoredImageRef::inMessage(*user.id(), 0)}});
        const qint64 grandchild = f.image(f.away.id, kGenerate, {quoted(child)});

        auto &store = *f.store;
        if (action == "delete image")
            awaitFuture(store.deleteGeneratedImageHistoryEntries({parents[1]}));
        else if (action == "delete session")
            awaitFuture(store.deleteSession(f.home.id));
        else if (action == "clear session")
            awaitFuture(store.clearSessionMessages(f.home.id));
        else if (action == "delete other session")
            awaitFuture(store.deleteSession(third.id));
        else
            awaitFuture(store.updateMessage(
                parentAnswer.withGeneratedImages(action == "rewrite" ? QList{asset("1b"), asset("2b")}
                                                                     : QList<GeneratedImageAsset>{}),
                *parentAnswer.id()));
        // Read after the action. When the parent is gone this list can be empty or shorter, so its
        // second entry is used only when the link still holds.
        const QList<qint64> rewritten = f.imagesOf(*parentAnswer.id());

        auto &restarted = f.reopen();
        const auto links = awaitFuture(restarted.loadImageParents(StoredImageRef::generated(child)));
        // A lost parent does not remove its link: all three stay, and only the mark and the
        // details change.
        QCOMPARE(links.size(), 3);
        const ImageLink &source = links[0];
        QCOMPARE(source.relation, ImageRelation::source);
        QCOMPARE(source.gone, gone);
        // A link that is gone no longer names a session, since there is nothing left to open.
        QCOMPARE(source.sessionId.has_value(), !gone);
        // A rewritten parent is followed to its new row; a gone one keeps the id it had.
        const StoredImageRef followed =
            gone ? StoredImageRef::generated(parents[1]) : StoredImageRef{rewritten[1], parentAnswer.id(), 1};
        QCOMPARE(source.image, followed);
        // The user's message is in the parent's session, so it disappears only when that session
        // is deleted or emptied, not when the parent image alone is removed.
        const bool userGone = action == "delete session" || action == "clear session";
        QCOMPARE(links[1].gone, userGone);
        QCOMPARE(links[1].attachment, userGone ? std::optional<ChatImageAttachment>() : kReference);
        QCOMPARE(links[2].attachment, kMask); // the mask stays with the child's own request
        // The child and its own child are untouched; the family reaches what is left.
        QCOMPARE(awaitFuture(restarted.loadImageParents(StoredImageRef::generated(grandchild))).front().gone,
                 false);
        // Oldest first. A parent that is still there comes in front, even when its row was
        // rewritten after the child was made.
        QList<qint64> family{child, grandchild};
        if (!gone)
            family.prepend(*source.image->generatedImageId);
        QCOMPARE(f.family(grandchild), family);
        // The child's own picture has to stay readable whatever happened to its parent.
        QVERIFY(awaitFuture(restarted.loadGeneratedImageBytes(child)));
    }

    // The opposite case: when the child goes, its links go with it and are not kept with a mark.
    void aDeletedChildTakesItsLinksAlong_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("child deleted from the history") << "delete image";
        QTest::newRow("child's session deleted") << "delete session";
        QTest::newRow("child's session emptied") << "clear session";
        QTest::newRow("all local data cleared") << "clear all";
    }
    void aDeletedChildTakesItsLinksAlong()
    {
        QFETCH(QString, action);
        LineageFixture f;
        const qint64 parent = f.image(f.home.id, kGenerate, {});
        // An inpaint has a source link and a mask link, so both kinds have to disappear.
        const qint64 child = f.image(f.away.id, kInpaint, {sourceOf(parent)});
        auto &store = *f.store;
        if (action == "delete image")
            awaitFuture(store.deleteGeneratedImageHistoryEntries({child}));
        else if (action == "delete session")
            awaitFuture(store.deleteSession(f.away.id));
        else if (action == "clear session")
            awaitFuture(store.clearSessionMessages(f.away.id));
        else
            awaitFuture(store.clearAllLocalData());
        // Counts the rows in the table itself, since the two loads below would also come back
        // empty if leftover rows were merely skipped.
        QCOMPARE(f.sql(QStringLiteral("SELECT count(*) FROM image_lineage")), QStringList{"0"});
        // In the first three cases the parent still exists and must simply have no children; in
        // the last it has been cleared as well.
        QVERIFY(awaitFuture(store.loadImageChildren(StoredImageRef::generated(parent))).isEmpty());
        QVERIFY(awaitFuture(store.loadImageParents(StoredImageRef::generated(child))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestImageLineage)
#include "tst_image_lineage.moc"
