/*
 * Tests the prompt templates at three levels: JSON decoding and layout arithmetic as plain
 * function calls, the library reading files, and the sheet turning those files into headings,
 * cards and status text. Library and sheet tests mostly write JSON into a temporary folder, point
 * the object at it and then wait, because loading is asynchronous. A sheet gets its root first, is
 * then started and waited for, and is waited for again after a category switch. The last test sets
 * no root and so checks the bundled content.
 */
#include "AsyncTestSupport.h"
#include "PromptTemplate.h"
#include "PromptTemplateLibrary.h"
#include "PromptTemplateSheet.h"
#include "TemplateMasonry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorofuture.h>

namespace {

// QVERIFY in a helper returns from the helper alone, so after a failed open the calling test runs
// on, already marked as failed. The QFile closes as it goes out of scope, which flushes the bytes
// before a loader looks for them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

/// A folder laid out like the bundled resources.
struct TemplateFolder
{
    // Deletes the folder on destruction, so a TemplateFolder is declared before the library or
    // sheet that reads from it and outlives it.
    QTemporaryDir dir;
    void write(const QString &relative, const QByteArray &json) { writeFile(dir.filePath(relative), json); }
    void writeIndex(const QByteArray &json) { write(PromptTemplateLibrary::kIndexPath, json); }
};

/// The outcome of decoding: the titles read, or "fails".
template <typename Decode> QStringList titlesOrFailure(Decode decode, const QByteArray &json)
{
    // Decoding is all or nothing: one bad record throws, and the good records before it are lost
    // too. A title "a" followed by a title 3 gives "fails", not "a".
    try {
        QStringList titles;
        for (const auto &record : decode(json))
            titles << record.title;
        return titles;
    } catch (const std::exception &) {
        return {QStringLiteral("fails")};
    }
}

// Two loads are waited for: the status leaves Loading once the index has been dealt with, while
// templatesLoading() covers the selected category's file. After selectCategory() the status is
// long settled, so the second condition is the one that matters.
bool waitForSheet(PromptTemplateSheet &sheet)
{
    return waitUntil(
        [&] { return sheet.status() != PromptTemplateSheet::Status::Loading && !sheet.templatesLoading(); });
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus _data supplies. QFETCH
// and QTEST look columns up by name and type, so both must agree with addColumn.
class TestPromptTemplates : public QObject
{
    Q_OBJECT

private slots:
    void indexDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("two categories")
            << QByteArray(R"({"categories":[{"id":"a","title":"人像","file":"a.json"},
                                                      {"title":"产品"}]})")
            << QStringList{"人像", "产品"};
        QTest::newRow("categories missing") << QByteArray(R"({})") << QStringList{};
        QTest::newRow("categories null") << QByteArray(R"({"categories":null})") << QStringList{};
        // Entries of the wrong kind in the list are dropped, whereas a wrongly typed member inside
        // an object, as in rows further down, fails the whole index.
        QTest::newRow("entries that are not objects are skipped")
            << QByteArray(R"({"categories":[1,"x",null,[],{"title":"留下"}]})") << QStringList{"留下"};
        QTest::newRow("null members take defaults")
            << QByteArray(R"({"categories":[{"id":null,"title":null,"description":null,"file":null}]})")
            << QStringList{""};
        QTest::newRow("root is an array") << QByteArray(R"([{"title":"a"}])") << QStringList{"fails"};
        QTest::newRow("not JSON") << QByteArray("{\"categories\": [") << QStringList{"fails"};
        QTest::newRow("empty file") << QByteArray() << QStringList{"fails"};
        QTest::newRow("title is a number")
            << QByteArray(R"({"categories":[{"title":"a"},{"title":3}]})") << QStringList{"fails"};
        QTest::newRow("id is a number")
            << QByteArray(R"({"categories":[{"id":7,"title":"a"}]})") << QStringList{"fails"};
        QTest::newRow("file is an object")
            << QByteArray(R"({"categories":[{"file":{}}]})") << QStringList{"fails"};
        QTest::newRow("categories is an object")
            << QByteArray(R"({"categories":{"title":"a"}})") << QStringList{"fails"};
    }
    void indexDecoding()
    {
        QFETCH(QByteArray, json);
        QTEST(titlesOrFailure(PromptTemplateFiles::decodeIndex, json), "titles");
    }

    void templateDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("items") << QByteArray(R"({"items":[{"title":"一","prompt":"p"},{"title":"二"}]})")
                               << QStringList{"一", "二"};
        QTest::newRow("items missing") << QByteArray(R"({"other":1})") << QStringList{};
        QTest::newRow("non-objects skipped")
            << QByteArray(R"({"items":[true,{"title":"t"},2.5]})") << QStringList{"t"};
        QTest::newRow("summary is a number")
            << QByteArray(R"({"items":[{"title":"t","summary":1}]})") << QStringList{"fails"};
        QTest::newRow("coverUrl is a list")
            << QByteArray(R"({"items":[{"coverUrl":[]}]})") << QStringList{"fails"};
        QTest::newRow("prompt is a bool")
            << QByteArray(R"({"items":[{"prompt":false}]})") << QStringList{"fails"};
        QTest::newRow("root is a string") << QByteArray(R"("items")") << QStringList{"fails"};
        QTest::newRow("unknown members ignored")
            << QByteArray(R"({"items":[{"title":"t","likes":3}]})") << QStringList{"t"};
    }
    void templateDecoding()
    {
        QFETCH(QByteArray, json);
        QTEST(titlesOrFailure(PromptTemplateFiles::decodeTemplates, json), "titles");
    }

    void cardTextAndOptionalMembers()
    {
        const auto items = PromptTemplateFiles::decodeTemplates(
            R"({"items":[{"title":"a","prompt":"第一行\n第二行\n第三行"},
                         {"title":"b","prompt":"p","summary":"","coverUrl":"","source":"作者"},
                         {"title":"c","prompt":"p","summary":"摘要","coverUrl":null}]})");
        QCOMPARE(items[0].cardText(), QStringLiteral("第一行\n第二行\n第三行"));
        QVERIFY(!items[0].coverUrl && !items[0].source);
        QCOMPARE(items[1].cardText(), QString()); // an empty summary stays empty
        // Present but blank differs from absent: the optional holds a value here, while a missing
        // member (item 0) and a null one (item 2) leave it unset.
        QCOMPARE(items[1].coverUrl, std::optional<QString>(QString()));
        QCOMPARE(items[1].source, std::optional<QString>(QStringLiteral("作者")));
        QCOMPARE(items[2].cardText(), QStringLiteral("摘要"));
        QVERIFY(!items[2].coverUrl);
    }

    // Each limit belongs to the larger count: 1200 gives five columns, 900 four, 720 three and 520
    // two; the rows below that give one. At 1199.9 the answer is still 4, so a fractional width
    // must not be rounded up before the comparison.
    void columnTable_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("wide") << 1400.0 << 5;
        QTest::newRow("1200") << 1200.0 << 5;
        QTest::newRow("1199") << 1199.9 << 4;
        QTest::newRow("950") << 950.0 << 4;
        QTest::newRow("900") << 900.0 << 4;
        QTest::newRow("899") << 899.0 << 3;
        QTest::newRow("720") << 720.0 << 3;
        QTest::newRow("719") << 719.0 << 2;
        QTest::newRow("520") << 520.0 << 2;
        QTest::newRow("519") << 519.0 << 1;
        QTest::newRow("zero") << 0.0 << 1;
    }
    void columnTable()
    {
        QFETCH(double, width);
        QTEST(TemplateMasonry::columnCountFor(width), "columns");
    }

    void cardsDealtIntoColumns()
    {
        // Seven templates in a 950-wide grid: four columns.
        const int columns = TemplateMasonry::columnCountFor(950);
        // Cards go round the columns by index, card i to column i % 4, so card 4 lands under card
        // 0 and the last column has one card fewer.
        QCOMPARE(TemplateMasonry::distribute(7, columns), (QList<QList<int>>{{0, 4}, {1, 5}, {2, 6}, {3}}));
        // 30 is taken off the width before it is split: (950 - 30) / 4 = 230 for each column.
        QCOMPARE(TemplateMasonry::columnWidth(950, columns), (950.0 - 30) / 4);
        // Columns without cards stay in the result as empty lists, so its length equals the column
        // count even with two cards for five columns.
        QCOMPARE(TemplateMasonry::distribute(2, 5), (QList<QList<int>>{{0}, {1}, {}, {}, {}}));
    }

    // A press moves by 220 and is clamped to the strip. With the lengths 1000 and 600 the furthest
    // offset is 1000 - 600 = 400, so 300 + 220 = 520 becomes 400, and 100 - 220 = -120 becomes 0.
    void arrowsScrollWithinTheStrip_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("target");
        QTest::newRow("right") << 0.0 << 1 << 220.0;
        QTest::newRow("right to the end") << 300.0 << 1 << 400.0;
        QTest::newRow("left") << 300.0 << -1 << 80.0;
        QTest::newRow("left to the start") << 100.0 << -1 << 0.0;
    }
    void arrowsScrollWithinTheStrip()
    {
        QFETCH(double, current);
        QFETCH(int, direction);
        QTEST(PromptTemplateSheet::stripScrollTarget(current, direction, 1000, 600), "target");
        QCOMPARE(PromptTemplateSheet::stripScrollTarget(0, 1, 500, 600), 0.0); // nothing to scroll
    }

    // A library object stands for one opening: it keeps the first result of a file, good or bad,
    // and a new object is needed to see later changes.
    void eachFileIsReadOncePerOpening()
    {
        TemplateFolder folder;
        folder.writeIndex(R"({"categories":[{"title":"A","file":"a.json"},{"title":"B","file":"b.json"}]})");
        folder.write("a.json", R"({"items":[{"title":"旧"}]})");
        PromptTemplateLibrary library(folder.dir.path());
        const auto categories = awaitFuture(library.loadCategories());
        QCOMPARE(awaitFuture(library.loadTemplatesFor(categories[0]))[0].title, QStringLiteral("旧"));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitFuture(library.loadTemplatesFor(categories[1])));

        // Changed files are not read again during the same opening, a failed read included.
        folder.write("a.json", R"({"items":[{"title":"新"}]})");
        folder.write("b.json", R"({"items":[{"title":"现在有了"}]})");
        folder.writeIndex(R"({"categories":[]})");
        QCOMPARE(awaitFuture(library.loadCategories()).size(), 2);
        QCOMPARE(awaitFuture(library.loadTemplatesFor(categories[0]))[0].title, QStringLiteral("旧"));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitFuture(library.loadTemplatesFor(categories[1])));

        // The next opening reads them again.
        PromptTemplateLibrary next(folder.dir.path());
        QCOMPARE(awaitFuture(next.loadCategories()).size(), 0);
        // The category comes from the first library although the new index lists none. This works
        // because templates are loaded for the category passed in, without looking it up in the
        // index.
        QCOMPARE(awaitFuture(next.loadTemplatesFor(categories[1]))[0].title, QStringLiteral("现在有了"));
    }

    void sheetBodyFollowsTheIndex_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<PromptTemplateSheet::Status>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing file")
            << QByteArray() << PromptTemplateSheet::Status::Failed << "模板资源读取失败，请稍后再试。";
        QTest::newRow("categories missing")
            << QByteArray("{}") << PromptTemplateSheet::Status::Empty << "当前没有可用模板。";
        QTest::newRow("root is an array")
            << QByteArray("[]") << PromptTemplateSheet::Status::Failed << "模板资源读取失败，请稍后再试。";
        QTest::newRow("title is a number")
            << QByteArray(R"({"categories":[{"title":1}]})") << PromptTemplateSheet::Status::Failed
            << "模板资源读取失败，请稍后再试。";
        // a.json is never written, yet the sheet is Ready: the status follows the index, and an
        // unreadable category file does not turn it into Failed.
        QTest::newRow("one category") << QByteArray(R"({"categories":[{"title":"A","file":"a.json"}]})")
                                      << PromptTemplateSheet::Status::Ready << "";
    }
    void sheetBodyFollowsTheIndex()
    {
        QFETCH(QByteArray, index);
        TemplateFolder folder;
        if (!index.isEmpty())
            folder.writeIndex(index);
        PromptTemplateSheet sheet;
        sheet.setRoot(folder.dir.path());
        sheet.start();
        QVERIFY(waitForSheet(sheet));
        QTEST(sheet.status(), "status");
        QTEST(sheet.statusText(), "text");
    }

    void sheetShowsTheSelectedCategory()
    {
        TemplateFolder folder;
        folder.writeIndex(R"({"categories":[
            {"title":"人像","description":"第一类","file":"t/a.json"},
            {"title":"坏掉的","description":"读不出","file":"t/broken.json"},
            {"title":"产品","description":"第三类","file":"t/c.json"}]})");
        folder.write("t/a.json", R"({"items":[{"title":"一","prompt":"p1"},{"title":"二","prompt":"p2",
                                   "summary":"s2","coverUrl":"c.png","source":"来源"}]})");
        folder.write("t/broken.json", R"({"items":[{"title":5}]})");
        folder.write("t/c.json", R"({"items":[{"title":"三"},{"title":"四"},{"title":"五"}]})");

        PromptTemplateSheet sheet;
        sheet.setRoot(folder.dir.path());
        QCOMPARE(sheet.status(), PromptTemplateSheet::Status::Loading);
        sheet.start();
        QVERIFY(waitForSheet(sheet));
        QCOMPARE(sheet.categoryTitles(), (QStringList{"人像", "坏掉的", "产品"}));
        QCOMPARE(sheet.heading(), QStringLiteral("人像 · 共 2 个模板"));
        QCOMPARE(sheet.position(), QStringLiteral("1/3"));
        QCOMPARE(sheet.description(), QStringLiteral("第一类"));
        const QVariantList cards = sheet.templates();
        QCOMPARE(cards[0].toMap().value("text").toString(), QStringLiteral("p1"));
        QVERIFY(!cards[0].toMap().contains("coverUrl"));
        QCOMPARE(cards[1].toMap().value("text").toString(), QStringLiteral("s2"));
        QCOMPARE(cards[1].toMap().value("source").toString(), QStringLiteral("来源"));

        // The middle category holds a template whose title is a number, so its file fails to
        // decode. The sheet then behaves as if the category had no templates, and the next one can
        // still be opened.
        sheet.selectCategory(1);
        QVERIFY(waitForSheet(sheet));
        QCOMPARE(sheet.heading(), QStringLiteral("坏掉的 · 共 0 个模板"));
        QVERIFY(sheet.templates().isEmpty());
        QCOMPARE(sheet.statusText(), QString()); // no error text for a failed category file

        sheet.selectCategory(2);
        QVERIFY(waitForSheet(sheet));
        QCOMPARE(sheet.heading(), QStringLiteral("产品 · 共 3 个模板"));
        QCOMPARE(sheet.position(), QStringLiteral("3/3"));
        // 600 lies between 520 and 720 and so gives two columns; three cards go to columns 0, 1
        // and 0, which makes {0, 2} and {1}.
        QCOMPARE(PromptTemplateSheet::columns(600, int(sheet.templates().size())),
                 (QVariantList{QVariantList{0, 2}, QVariantList{1}}));

        sheet.selectCategory(7); // out of range: nothing changes
        QCOMPARE(sheet.selectedCategoryIndex(), 2);
    }

    void bundledLibraryIsComplete()
    {
        PromptTemplateSheet sheet;
        sheet.start();
        QVERIFY(waitForSheet(sheet));
        QCOMPARE(sheet.status(), PromptTemplateSheet::Status::Ready);
        QVERIFY(sheet.categoryTitles().size() >= 8);
        QSet<QString> prompts;
        qsizetype total = 0;
        // templateItems() holds the templates of the selected category, so each round has to
        // select and wait before it reads them.
        for (int i = 0; i < sheet.categoryTitles().size(); ++i) {
            sheet.selectCategory(i);
            QVERIFY(waitForSheet(sheet));
            const QList<PromptTemplateItem> items = sheet.templateItems();
            QVERIFY2(items.size() >= 8, qPrintable(sheet.heading()));
            total += items.size();
            QVERIFY(!sheet.description().isEmpty());
            for (const PromptTemplateItem &item : items) {
                QVERIFY(!item.title.isEmpty() && item.prompt.size() >= 40);
                QVERIFY2(item.summary && !item.summary->isEmpty(), qPrintable(item.title));
                QVERIFY2(!item.coverUrl, "covers must work offline");
                prompts.insert(item.prompt);
            }
        }
        // The set drops repeats: with 64 templates and one prompt used twice it would hold 63
        // against a total of 64.
        QCOMPARE(prompts.size(), total); // no prompt shipped twice
    }
};

// Provides main() with a QCoreApplication, so the asynchronous loads get an event loop and no
// display is needed.
QTEST_GUILESS_MAIN(TestPromptTemplates)
#include "tst_prompt_templates.moc"
