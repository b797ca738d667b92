// What answers cost: the price table, the texts that show it, and an answer's usage from the image service
// through the store to the timeline, the session panel and the history sheet.
#include "WorkspaceFixture.h"

#include "GeneratedImageHistorySheet.h"
#include "ImagePriceTable.h"
#include "UsageTexts.h"
#include "WorkspaceScreen.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Builds a token usage from its parts, so the totals agree with them: usage("gpt-image-1", 10, 40,
// 4160) reports 10 + 40 = 50 input and 4160 + 0 = 4160 output tokens. The expected lines show
// those totals, while the cost comes from the parts, which have different prices.
ImageUsage usage(const QString &model, qint64 textIn, qint64 imageIn, qint64 imageOut, qint64 textOut = 0)
{
    return ImageUsage{.model = model,
                      .inputTokens = textIn + imageIn,
                      .outputTokens = imageOut + textOut,
                      .inputTextTokens = textIn,
                      .inputImageTokens = imageIn,
                      .outputTextTokens = textOut,
                      .outputImageTokens = imageOut};
}

/// What the user sees of the open session and its newest answer.
struct Shown
{
    // Usage line of the last timeline row; empty when the answer has no usage to show.
    QString answerLine;
    // Cost of the active session only; stays empty if no row in the panel is active.
    QString sessionCost;
    // Taken from the first history card, as is historyDetail; both stay empty when the history has
    // no cards.
    QString historyCost;
    QString historyDetail;
    QString fileName;
};

// Reads the timeline, the session panel and the history sheet as they stand now, without waiting
// for anything. Call it only after start-up or a generation has ended, and with at least one
// message in the timeline, because the last message is read without a check.
Shown shownBy(WorkspaceScreen &screen, LocalStorageService &store)
{
    ChatWorkspace &workspace = *screen.workspace();
    const MessageListModel &timeline = *workspace.timeline()->model();
    Shown shown;
    shown.answerLine =
        timeline.index(timeline.rowCount() - 1).data(MessageListModel::UsageTextRole).toString();
    for (const QVariant &row : screen.sessionsView()->sessions()) {
        if (row.toMap().value("isActive").toBool())
            shown.sessionCost = row.toMap().value("costText").toString();
    }
    // Built afresh on each call over the workspace's own history, and gone when the function
    // returns, so a second call after a restart can't pick up cards from the first.
    ScreenHistorySheet sheet(workspace, store);
    if (sheet.cards()->rowCount() > 0) {
        shown.historyCost = sheet.cards()->index(0).data(HistoryCardModel::CostTextRole).toString();
        // Keeps only the first two parts of the detail, such as "1:1 · 中等质量"; whatever follows the
        // second separator is left out of the comparison.
        shown.historyDetail =
            sheet.cards()->index(0).data(HistoryCardModel::DetailTextRole).toString().section(" · ", 0, 1);
    }
    const auto &images = workspace.timeline()->messages().back().generatedImages();
    // Only the first image is looked at, so an answer with three variations is represented by the
    // name of its first one.
    shown.fileName = images.isEmpty() ? QString() : images.front().fileName();
    return shown;
}

} // namespace

// Lets ImageUsage travel through QVariant, which the test columns are built on; QList<ImageUsage>
// in sessionTotals_data relies on it too. The macro specialises a Qt template, so it has to stand
// at global scope, after the anonymous namespace is closed.
Q_DECLARE_METATYPE(ImageUsage)

class TestAnswerUsage : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageServiceProcess> m_service;

private slots:
    // One service process answers for the whole class. Behaviour set by one row would carry over
    // to the next, but the WorkspaceFixture constructor resets it, so a test has to create its
    // fixture first and call setBehaviour() afterwards.
    void initTestCase() { m_service = std::make_unique<ImageServiceProcess>(); }

    void prices_data()
    {
        QTest::addColumn<ImageUsage>("usage");
        QTest::addColumn<QString>("line");
        // 10 × $5 + 40 × $10 + 4160 × $40 per million tokens
        QTest::newRow("gpt-image-1, high square")
            << usage("gpt-image-1", 10, 40, 4160) << "输入 50 · 输出 4160 tokens · 约 $0.167";
        QTest::newRow("any case") << usage("GPT-Image-1", 10, 40, 4160)
                                  << "输入 50 · 输出 4160 tokens · 约 $0.167";
        QTest::newRow("dated snapshot")
            << usage("gpt-image-1-2025-04-23", 10, 40, 4160) << "输入 50 · 输出 4160 tokens · 约 $0.167";
        // 7 × $2 + 272 × $8: below a cent, two significant digits
        QTest::newRow("mini, low square")
            << usage("gpt-image-1-mini", 7, 0, 272) << "输入 7 · 输出 272 tokens · 约 $0.0022";
        // Text and output alone come to 30 × $2 + 1568 × $8 per million, about $0.0126, which
        // would show as $0.013. The line reaches $0.015 only if the 1000 image input tokens are
        // charged as well.
        QTest::newRow("mini, edit with references")
            << usage("gpt-image-1-mini", 30, 1000, 1568) << "输入 1030 · 输出 1568 tokens · 约 $0.015";
        QTest::newRow("unknown model shows tokens only")
            << usage("gpt-image-2", 10, 40, 4160) << "输入 50 · 输出 4160 tokens";
        // Together with the dated snapshot above, this pins down how names match: a date suffix
        // still finds the base model, but ".5" makes another model. A plain prefix match would
        // give this row the price of gpt-image-1.
        QTest::newRow("a newer sibling is not its elder")
            << usage("gpt-image-1.5", 10, 40, 4160) << "输入 50 · 输出 4160 tokens";
        QTest::newRow("model unknown (relay)") << usage("", 10, 0, 272) << "输入 10 · 输出 272 tokens";
        // The 15 text tokens count towards the output, 272 + 15 = 287, but have no price. The cost
        // is then dropped entirely, since pricing only the image tokens would understate it.
        QTest::newRow("text output without a price")
            << usage("gpt-image-1", 10, 0, 272, 15) << "输入 10 · 输出 287 tokens";
        // Billed per image, by size and quality.
        QTest::newRow("dall-e-3 standard square")
            << ImageUsage::perImage("dall-e-3", 1, "1024x1024", "standard")
            << "1 张 1024x1024 · standard · 约 $0.040";
        QTest::newRow("dall-e-3 standard wide")
            << ImageUsage::perImage("dall-e-3", 1, "1792x1024", "standard")
            << "1 张 1792x1024 · standard · 约 $0.080";
        QTest::newRow("dall-e-3 hd tall")
            << ImageUsage::perImage("dall-e-3", 1, "1024x1792", "hd") << "1 张 1024x1792 · hd · 约 $0.120";
        // The count multiplies the price of one image: 2 × $0.080 = $0.160.
        QTest::newRow("dall-e-3 hd square, two images")
            << ImageUsage::perImage("dall-e-3", 2, "1024x1024", "hd") << "2 张 1024x1024 · hd · 约 $0.160";
        QTest::newRow("dall-e-2 512") << ImageUsage::perImage("dall-e-2", 1, "512x512", "standard")
                                      << "1 张 512x512 · standard · 约 $0.018";
        QTest::newRow("dall-e-2 256") << ImageUsage::perImage("dall-e-2", 1, "256x256", "standard")
                                      << "1 张 256x256 · standard · 约 $0.016";
        // The model is known but has no price for this size; count, size and quality are still
        // shown, without a cost.
        QTest::newRow("a size without a price")
            << ImageUsage::perImage("dall-e-2", 1, "1792x1024", "standard") << "1 张 1792x1024 · standard";
        // The model is in the table, but only with prices per image, so a token count can't be
        // turned into dollars.
        QTest::newRow("tokens of a model priced per image")
            << usage("dall-e-3", 10, 0, 272) << "输入 10 · 输出 272 tokens";
    }
    void prices()
    {
        QFETCH(ImageUsage, usage);
        QTEST(UsageTexts::answerLine(usage, ImagePriceTable::shipped()), "line");
    }

    void amounts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "$0";
        QTest::newRow("tenths of a cent") << 0.042 << "$0.042";
        // Still below a cent before rounding; the result has to read like an amount of a cent or
        // more, with three decimals.
        QTest::newRow("rounds up to a cent") << 0.009996 << "$0.010";
        QTest::newRow("below a cent") << 0.0053 << "$0.0053";
        // Tiny amounts are written out as plain decimals, neither in exponent form nor rounded
        // down to "$0".
        QTest::newRow("a tiny amount") << 0.000002 << "$0.000002";
        // Three decimals would give "$1.000". The form has to suit the rounded amount, and from a
        // dollar up that means two decimals.
        QTest::newRow("rounds up to a dollar") << 0.9996 << "$1.00";
        QTest::newRow("dollars") << 12.346 << "$12.35";
    }
    void amounts()
    {
        QFETCH(double, amount);
        QTEST(UsageTexts::formatDollars(amount), "text");
    }

    // Each list stands for the usages of one session. Costs are added up across models and billing
    // kinds: the first priced row is $0.16685 + $0.00219 = $0.16904, shown as $0.169.
    void sessionTotals_data()
    {
        QTest::addColumn<QList<ImageUsage>>("sums");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QList<ImageUsage>{} << "";
        QTest::newRow("two priced models")
            << QList<ImageUsage>{usage("gpt-image-1", 10, 40, 4160), usage("gpt-image-1-mini", 7, 0, 272)}
            << "约 $0.169";
        // One usage without a price turns the sum into a lower bound, so the wording changes from
        // "约" (about) to "至少" (at least) and the amount covers only the priced part.
        QTest::newRow("part unknown is not free")
            << QList<ImageUsage>{usage("gpt-image-1", 10, 40, 4160), usage("gpt-image-2", 7, 0, 272)}
            << "至少 $0.167";
        // With no priced usage at all the text is empty; "at least $0" would tell the user
        // nothing.
        QTest::newRow("nothing priced") << QList<ImageUsage>{usage("", 7, 0, 272)} << "";
        // 3 × $0.080 for the images plus $0.16685 for the tokens is $0.40685.
        QTest::newRow("tokens and images")
            << QList<ImageUsage>{usage("gpt-image-1", 10, 40, 4160),
                                 ImageUsage::perImage("dall-e-3", 3, "1024x1024", "hd")}
            << "约 $0.407";
    }
    void sessionTotals()
    {
        QFETCH(QList<ImageUsage>, sums);
        QTEST(UsageTexts::totalCostText(sums, ImagePriceTable::shipped()), "text");
    }

    void damagedPriceTables_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("priced");
        // The control row: it shows that "m" can be found and priced, so that a missing cost in
        // the rows below comes from the damage and not from the lookup.
        QTest::newRow("complete")
            << QByteArray(R"({"models":{"m":{"text_input":1,"image_input":2,"image_output":3}}})") << true;
        QTest::newRow("not JSON") << QByteArray("{models") << false;
        QTest::newRow("a kind missing")
            << QByteArray(R"({"models":{"m":{"text_input":1,"image_input":2}}})") << false;
        QTest::newRow("price as text")
            << QByteArray(R"({"models":{"m":{"text_input":"1","image_input":2,"image_output":3}}})") << false;
        QTest::newRow("negative price")
            << QByteArray(R"({"models":{"m":{"text_input":-1,"image_input":2,"image_output":3}}})") << false;
    }
    void damagedPriceTables()
    {
        QFETCH(QByteArray, json);
        // One token of each kind, so all three prices are needed for a cost. Damaged JSON must
        // still give a usable table, one that answers with no cost.
        QTEST(ImagePriceTable::fromJson(json).cost(usage("m", 1, 1, 1)).has_value(), "priced");
    }

    void answersShowWhatTheyCost_data()
    {
        QTest::addColumn<QJsonObject>("behaviour");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("relay");
        QTest::addColumn<QString>("answerLine");
        // Expected in the session panel as it stands, and on the history card with a suffix when
        // the answer has several images.
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("namePrefix");
        QTest::addColumn<QByteArray>("priceFile"); // the user's own, in the settings folder; none when empty
        QTest::addColumn<int>("count");            // the images chosen in the composer
        const QJsonObject reported{
            {"mode", "official"},
            {"usage",
             QJsonObject{{"input_tokens", 50},
                         {"input_tokens_details", QJsonObject{{"image_tokens", 40}, {"text_tokens", 10}}},
                         {"output_tokens", 4160},
                         {"total_tokens", 4210}}}};
        QTest::newRow("official answer")
            << reported << "gpt-image-1" << false << "输入 50 · 输出 4160 tokens · 约 $0.167"
            << "约 $0.167"
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 1;
        // Differs from the row above by the "official" key, which also makes the test select the
        // official API style.
        QJsonObject strict = reported;
        strict["official"] = true; // refuses "response_format", as the official API does
        QTest::newRow("official profile, strict server")
            << strict << "gpt-image-1" << false << "输入 50 · 输出 4160 tokens · 约 $0.167"
            << "约 $0.167"
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 1;
        QTest::newRow("model without a price")
            << reported << "gpt-image-2" << false << "输入 50 · 输出 4160 tokens"
            << ""
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 1;
        // Same usage and same priced model as the first row; only the relay setting differs. The
        // tokens are still shown, but no cost is claimed.
        QTest::newRow("relay in the same shape")
            << reported << "gpt-image-1" << true << "输入 50 · 输出 4160 tokens"
            << ""
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 1;
        QTest::newRow("no usage") << QJsonObject{{"mode", "b64"}} << "gpt-image-1" << false << ""
                                  << ""
                                  << "1:1 · 自动" // the picture's own size, read from it
                                  << "packy_1024x1024_" << QByteArray() << 1;
        // A usage of the wrong type is treated like none: the line and the cost stay empty, while
        // the image, its label and its name come through.
        QTest::newRow("malformed usage")
            << QJsonObject{{"mode", "official"}, {"usage", "lots"}} << "gpt-image-1" << false << ""
            << ""
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 1;
        const QJsonObject dallE{{"mode", "official"}, {"official", true}};
        QTest::newRow("dall-e-3, priced per image")
            << dallE << "dall-e-3" << false << "1 张 1024x1024 · standard · 约 $0.040"
            << "约 $0.040"
            << "1:1 · 自动"
            << "packy_1024x1024_" << QByteArray() << 1;
        QTest::newRow("dall-e-2, priced per image")
            << dallE << "dall-e-2" << false << "1 张 1024x1024 · standard · 约 $0.020"
            << "约 $0.020"
            << "1:1 · 自动"
            << "packy_1024x1024_" << QByteArray() << 1;
        // The file gives gpt-image-2 the prices the first row works with, so the same tokens cost
        // the same $0.167. Without the file this model shows tokens only, as in "model without a
        // price".
        QTest::newRow("priced only in the user's file")
            << reported << "gpt-image-2" << false << "输入 50 · 输出 4160 tokens · 约 $0.167"
            << "约 $0.167"
            << "1:1 · 中等质量"
            << "packy_1024x1024_"
            << QByteArray(R"({"models":{"gpt-image-2":{"text_input":5,"image_input":10,"image_output":40}}})")
            << 1;
        // 4160 × $100 per million tokens
        QTest::newRow("the user's price wins over the built-in one")
            << reported << "gpt-image-1" << false << "输入 50 · 输出 4160 tokens · 约 $0.416"
            << "约 $0.416"
            << "1:1 · 中等质量"
            << "packy_1024x1024_"
            << QByteArray(R"({"models":{"gpt-image-1":{"text_input":0,"image_input":0,"image_output":100}}})")
            << 1;
        QTest::newRow("the user's per-image price")
            << dallE << "dall-e-3" << false << "1 张 1024x1024 · standard · 约 $0.050"
            << "约 $0.050"
            << "1:1 · 自动"
            << "packy_1024x1024_"
            << QByteArray(R"({"models":{"dall-e-3":{"per_image":{"standard":{"1024x1024":0.05}}}}})") << 1;
        // Variations: one answer whose cost covers every image, told on each of their history cards.
        QTest::newRow("three variations, billed in tokens")
            << reported << "gpt-image-1" << false << "3 张 · 输入 50 · 输出 4160 tokens · 约 $0.167"
            << "约 $0.167"
            << "1:1 · 中等质量"
            << "packy_1024x1024_" << QByteArray() << 3;
        // Billing per image multiplies by the count, 3 × $0.020 = $0.060, whereas the token report
        // in the row above already covers all three images and is not multiplied.
        QTest::newRow("three variations, priced per image")
            << dallE << "dall-e-2" << false << "3 张 1024x1024 · standard · 约 $0.060"
            << "约 $0.060"
            << "1:1 · 自动"
            << "packy_1024x1024_" << QByteArray() << 3;
        // The price follows the images made, not the number chosen: 1 × $0.040 rather than $0.120.
        QTest::newRow("three chosen, dall-e-3 makes one")
            << dallE << "dall-e-3" << false << "1 张 1024x1024 · standard · 约 $0.040"
            << "约 $0.040"
            << "1:1 · 自动"
            << "packy_1024x1024_" << QByteArray() << 3;
    }

    // Sends one prompt through a complete screen, compares every place that shows the cost with
    // the row, then rebuilds store and screen on the same file and expects identical texts.
    void answersShowWhatTheyCost()
    {
        QFETCH(QJsonObject, behaviour);
        QFETCH(QString, model);
        QFETCH(bool, relay);
        QFETCH(QString, namePrefix);
        QFETCH(QByteArray, priceFile);
        QFETCH(int, count);
        QFETCH(QString, cost);
        WorkspaceFixture f(*m_service);
        if (!priceFile.isEmpty()) {
            // The file object lives only in this block, so its destructor flushes and closes it
            // before a workspace is started that has to read it.
            QFile file(f.dir.filePath(ImagePriceTable::kUserFileName));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(priceFile) == priceFile.size());
        }
        // Called once per screen instead of being kept, because f.services() is built over the
        // store the fixture holds at that moment, and that store is replaced for the restart. The
        // settings folder is set only for rows with a price file.
        const auto services = [&] {
            WorkspaceServices services = f.services();
            if (!priceFile.isEmpty())
                services.userSettingsFolder = f.dir.path();
            return services;
        };
        f.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), model);
        // The relay address is that of the same local service, so the setting alone makes the
        // difference between the rows.
        if (relay)
            f.settings.set(QStringLiteral("RELAY_API_BASE_URL"), m_service->origin());
        // contains() looks at keys, so {"mode", "official"} alone does not select the official
        // style; only the strict and dall-e rows carry the key.
        if (behaviour.contains("official"))
            f.settings.set(QStringLiteral("OPENAI_API_STYLE"), QStringLiteral("official"));
        m_service->setBehaviour(behaviour);
        auto screen = std::make_unique<WorkspaceScreen>(services());
        ChatWorkspace *workspace = screen->workspace();
        workspace->start();
        QVERIFY(waitUntil([&] { return !workspace->isInitializing(); }));
        workspace->draft()->setText(QStringLiteral("海边的灯塔"));
        workspace->composer()->updateCount(count);
        workspace->sending()->handleSend();
        // The start of sending has to be seen first. Waiting only for "not sending" could succeed
        // before the generation has begun, and the checks below would then find no answer.
        QVERIFY(waitUntil([&] { return workspace->lock()->isSending(); }));
        QVERIFY(waitUntil([&] { return !workspace->lock()->isSending(); }));
        QCOMPARE(workspace->timeline()->messages().size(), 2);
        // A report never costs an image; dall-e-3 makes one whatever was chosen.
        const int made = model == QLatin1String("dall-e-3") ? 1 : count;
        QCOMPARE(workspace->timeline()->messages().back().generatedImages().size(), made);

        const Shown shown = shownBy(*screen, *f.store);
        QTEST(shown.answerLine, "answerLine");
        QTEST(shown.sessionCost, "cost");
        // The card states that the cost is shared when there are several images, for example "约
        // $0.060（3 张共计）"; a single image shows the bare cost.
        QCOMPARE(shown.historyCost, made > 1 ? cost + QStringLiteral("（%1 张共计）").arg(made) : cost);
        QTEST(shown.historyDetail, "detail");
        QVERIFY2(shown.fileName.startsWith(namePrefix), qPrintable(shown.fileName));

        // The same after a restart, read back from the file.
        screen.reset();
        // The screen works on the old store and therefore had to go first. The new store is
        // constructed before the assignment destroys the old one, so for a moment both exist on
        // the same file.
        f.store = std::make_unique<LocalStorageService>(f.databasePath);
        screen = std::make_unique<WorkspaceScreen>(services());
        screen->workspace()->start();
        QVERIFY(waitUntil([&] { return !screen->workspace()->isInitializing(); }));
        const Shown reloaded = shownBy(*screen, *f.store);
        QCOMPARE(reloaded.answerLine, shown.answerLine);
        QCOMPARE(reloaded.sessionCost, shown.sessionCost);
        QCOMPARE(reloaded.historyCost, shown.historyCost);
        QCOMPARE(reloaded.historyDetail, shown.historyDetail);
        QCOMPARE(reloaded.fileName, shown.fileName);
    }

    /// An answer keeps the options its request asked for; the size its picture really has is read from the
    /// picture, for the history's label and the file's name, and never stored in the options.
    void storedOptionsAreTheRequestsAndTheLabelThePictures_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("auto, a PNG") << "auto" << QByteArray("PNG");
        QTest::newRow("3:2, a PNG") << "1536x1024" << QByteArray("PNG");
        QTest::newRow("auto, a JPEG") << "auto" << QByteArray("JPEG");
    }
    void storedOptionsAreTheRequestsAndTheLabelThePictures()
    {
        QFETCH(QString, chosen);
        QFETCH(QByteArray, format);
        // 64x48 is neither of the sizes chosen in the rows, so wherever it turns up it can only
        // have come from the picture itself.
        QImage picture(QSize(64, 48), QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, format.constData()));
        WorkspaceFixture f(*m_service);
        // Replaces the service's answer with a single image in base64 and no usage. It has to
        // follow the fixture, whose constructor clears the behaviour.
        m_service->setBehaviour(
            {{"answer", QJsonObject{{"data", QJsonArray{QJsonObject{
                                                 {"b64_json", QString::fromLatin1(bytes.toBase64())}}}}}}});
        auto screen = std::make_unique<WorkspaceScreen>(f.services());
        ChatWorkspace *workspace = screen->workspace();
        workspace->start();
        QVERIFY(waitUntil([&] { return !workspace->isInitializing(); }));
        workspace->composer()->updateSize(chosen);
        workspace->draft()->setText(QStringLiteral("海边的灯塔"));
        workspace->sending()->handleSend();
        QVERIFY(waitUntil([&] { return workspace->lock()->isSending(); }));
        QVERIFY(waitUntil([&] { return !workspace->lock()->isSending(); }));

        const Shown shown = shownBy(*screen, *f.store);
        // Expected in every row, even where 1536x1024 was requested: label and file name follow
        // the decoded picture, whether PNG or JPEG.
        QCOMPARE(shown.historyDetail, QStringLiteral("64x48 · 自动"));
        QVERIFY2(shown.fileName.startsWith(QStringLiteral("packy_64x48_")), qPrintable(shown.fileName));
        // Read from the store and not from the timeline, so the check covers what was really
        // saved.
        const auto stored = awaitFuture(f.store->loadMessages(workspace->sessionList()->activeSession()->id));
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.back().generationOptions(), ImageGenerationOptions(chosen, QStringLiteral("auto")));
        const auto history = awaitFuture(f.store->loadGeneratedImageHistory(48));
        QCOMPARE(history.size(), 1);
        // The history entry keeps both sizes apart: "size" is what was requested, "pixelSize" what
        // the picture has. In the second row these are 1536x1024 and 64x48.
        QCOMPARE(history.front().size, chosen);
        QCOMPARE(history.front().pixelSize, QStringLiteral("64x48"));
    }

    /// A price file that is not a complete table is left out whole, and said so once at start.
    void malformedPriceFileIsReportedOnce_data()
    {
        QTest::addColumn<QByteArray>("priceFile");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{\"models\": {") << "不是有效的 JSON 对象";
        QTest::newRow("no models") << QByteArray(R"({"gpt-image-2":{"text_input":1}})")
                                   << "缺少 \"models\" 对象";
        // The gpt-image-2 entry is complete and would be usable by itself; the broken flux entry
        // must still make the whole file void, which the answer sent at the end of the test
        // confirms.
        QTest::newRow("one price missing")
            << QByteArray(R"({"models":{"gpt-image-2":{"text_input":5,"image_input":10,"image_output":40},)"
                          R"("flux":{"text_input":5}}})")
            << "模型 flux 缺少 text_input、image_input 或 image_output 价格";
        QTest::newRow("per-image prices as text")
            << QByteArray(R"({"models":{"dall-e-3":{"per_image":{"standard":{"1024x1024":"0.05"}}}}})")
            << "模型 dall-e-3 的 \"per_image\" 不是“质量 → 尺寸 → 美元”的价格表";
    }
    void malformedPriceFileIsReportedOnce()
    {
        QFETCH(QByteArray, priceFile);
        QFETCH(QString, reason);
        WorkspaceFixture f(*m_service);
        QFile file(f.dir.filePath(ImagePriceTable::kUserFileName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(priceFile) == priceFile.size());
        // Closed explicitly because the object lives on to supply its file name; unwritten bytes
        // could otherwise be missing when the workspace reads the file.
        file.close();
        WorkspaceServices services = f.services();
        services.userSettingsFolder = f.dir.path();
        // Both values go into one arg() call, which fills the placeholders in a single pass, so a
        // percent sign followed by a digit in the path can't be mistaken for one.
        const QString problem = QStringLiteral("价格文件 %1 无法使用（%2），已忽略，费用按内置价格估算。")
                                    .arg(QDir::toNativeSeparators(file.fileName()), reason);
        // Has to be registered before the workspace is created. It also serves as a check, since
        // Qt Test fails the test if the announced warning never comes.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(problem));
        // Built by hand, because the fixture's start() uses services() without a settings folder
        // and would never see the price file.
        f.workspace = std::make_unique<ChatWorkspace>(services, f.dialogs);
        f.workspace->start();
        QVERIFY(waitUntil([&] { return !f.workspace->isInitializing(); }));
        QCOMPARE(f.dialogs.notices, QStringList{problem});

        // Answers are priced as if there were no file: the user's gpt-image-2 price is not taken.
        f.settings.set(QStringLiteral("OPENAI_IMAGE_MODEL"), QStringLiteral("gpt-image-2"));
        m_service->setBehaviour({{"mode", "official"}});
        f.workspace->draft()->setText(QStringLiteral("海边的灯塔"));
        f.workspace->sending()->handleSend();
        QVERIFY(waitUntil([&] { return f.workspace->lock()->isSending(); }));
        QVERIFY(waitUntil([&] { return !f.workspace->lock()->isSending(); }));
        const MessageListModel &timeline = *f.workspace->timeline()->model();
        // The input count is taken from the answer itself; what matters is that the line ends
        // after the tokens. Had the gpt-image-2 price been accepted, a cost would follow.
        QCOMPARE(timeline.index(timeline.rowCount() - 1).data(MessageListModel::UsageTextRole).toString(),
                 QStringLiteral("输入 %1 · 输出 1056 tokens")
                     .arg(f.workspace->timeline()->messages().back().usage()->inputTokens));
        // Counted again after an answer has been priced, so a report repeated for each answer
        // would show up here.
        QCOMPARE(f.dialogs.notices.count(problem), 1);
        QVERIFY(f.dialogs.errors.isEmpty());
    }
};

// Supplies main(), which runs the test slots in the order of their declaration, each one with a
// "_data" partner once per row.
QTEST_MAIN(TestAnswerUsage)
#include "tst_answer_usage.moc"
