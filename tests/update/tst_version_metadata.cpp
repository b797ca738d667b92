/*
 * Tests for signed update metadata, from the served bytes to the decision to offer an update. JSON
 * text is parsed, turned into one canonical text and checked against a signature, and the parsed
 * document is then read into a VersionInfo. Most cases run as tables in which a row pairs an input
 * with the exact result expected. The signing cases share one key and mostly start from the same
 * sample document, which they sign, alter or re-serialise before verifying. Later cases cover body
 * decoding, member types, download addresses and version comparison.
 */
#include "Failure.h"
#include "UpdateKeys.h"
#include "VersionInfo.h"
#include "VersionMetadata.h"

#include <QTest>

using VersionMetadata::Json;

// Qt Test runs the private slots as tests. A slot whose name ends in _data only fills the table
// for the slot of the same name without that ending, so the two must be renamed together.
class VersionMetadataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void canonicalText_data();
    void canonicalText();
    void signatureSurvivesReorderingAndWhiteSpace();
    void signerCanonicalTextVerifies_data();
    void signerCanonicalTextVerifies();
    void refusesTextThatIsNotJson_data();
    void refusesTextThatIsNotJson();
    void signatureBreaks_data();
    void signatureBreaks();
    void blankOrMissingSignatureIsNotAuthentic_data();
    void blankOrMissingSignatureIsNotAuthentic();
    void signatureThatIsNotBase64Throws();
    void decodedCharsetDecidesVerification_data();
    void decodedCharsetDecidesVerification();
    void undecodableBodyThrows();
    void memberTypes_data();
    void memberTypes();
    void mirrorsAndTextMembers();
    void toJsonKeepsMemberOrder();
    void downloadCandidates();
    void versionComparison_data();
    void versionComparison();
    void unparsableVersionIsNoUpdate();

private:
    // One key serves the whole run, because the same test object is used for all slots. A test
    // that needs a foreign key constructs a second SigningKey.
    SigningKey m_key;
};

// The canonical text is what gets signed, so these rows pin it byte for byte. Any change in an
// expected value means that signatures made over the earlier form stop verifying.
void VersionMetadataTest::canonicalText_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("sorted names, no blanks")
        << R"({ "version" : "1.3", "downloadUrl":"u", "isForced":false, "releaseNotes":"n", "sha256":null,
               "mirrorUrls":[ "a" , "b" ] })"
        << R"({"downloadUrl":"u","isForced":false,"mirrorUrls":["a","b"],"releaseNotes":"n","sha256":null,"version":"1.3"})";
    // Names sort by code unit with no case folding: B is 0x42, _ is 0x5F and a is 0x61.
    QTest::newRow("upper case before lower case") << R"({"b":1,"B":2,"a":3,"_":4})"
                                                  << R"({"B":2,"_":4,"a":3,"b":1})";
    // The emoji U+1F600 is stored as D83D DE00, and D83D is below FF5A, so it comes first. Sorting
    // by code point or by UTF-8 bytes would put it second and change the signed text.
    QTest::newRow("sorted by UTF-16 units, not code points")
        << QString::fromUtf8(R"({"😀":1,"ｚ":2})") << QString::fromUtf8(R"({"😀":1,"ｚ":2})");
    // Only top-level names are sorted. The members of z, and of the object inside its array, stay
    // as b, a and y, x.
    QTest::newRow("nested objects keep their order") << R"({"z":{"b":1,"a":[{"y":2,"x":3}]},"a":0})"
                                                     << R"({"a":0,"z":{"b":1,"a":[{"y":2,"x":3}]}})";
    QTest::newRow("escapes") << R"({"s":"q\" b\\ /\b\f\n\r\t\u0001\u001F\u007f"})"
                             << QStringLiteral("{\"s\":\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"}");
    QTest::newRow("Chinese and escaped Chinese as themselves")
        << QString::fromUtf8(R"({"n":"修复\u4e86问题"})") << QString::fromUtf8(R"({"n":"修复了问题"})");
    // Integers keep their digits at any length. 18446744073709551615 is the largest unsigned
    // 64-bit value, and the 30-digit one would lose digits if it passed through a double.
    QTest::newRow("integers as written")
        << R"({"a":0,"b":-12,"c":18446744073709551615,"d":123456789012345678901234567890,"e":-99999999999999999999})"
        << R"({"a":0,"b":-12,"c":18446744073709551615,"d":123456789012345678901234567890,"e":-99999999999999999999})";
    // Numbers with a fraction or exponent are normalised, unlike integers: -2.50 loses its last
    // zero, 1e2 becomes 100.0, and a whole value keeps one digit after the point. 0.000001 and
    // 1e20 are still written positionally.
    QTest::newRow("fractions positional")
        << R"({"a":1.0,"b":0.5,"c":-2.50,"d":0.000001,"e":123456789.125,"f":1e2,"g":100000000000000000000.0})"
        << R"({"a":1.0,"b":0.5,"c":-2.5,"d":0.000001,"e":123456789.125,"f":100.0,"g":100000000000000000000.0})";
    // The form switches to an exponent at 1e21 and at 1e-7. A positive exponent always carries its
    // plus sign, so 1e21 becomes 1e+21.
    QTest::newRow("exponent outside the positional range")
        << R"({"a":1e21,"b":1.5e-7,"c":-2.5E+30,"d":0.0000001,"e":1.7976931348623157e308})"
        << R"({"a":1e+21,"b":1.5e-7,"c":-2.5e+30,"d":1e-7,"e":1.7976931348623157e+308})";
    // The fewest digits that read back as the same double are used: 0.1 stays 0.1, while
    // 0.30000000000000004 needs all of its digits. 5e-324 is the smallest positive double.
    QTest::newRow("shortest round trip") << R"({"a":0.1,"b":0.30000000000000004,"c":5e-324})"
                                         << R"({"a":0.1,"b":0.30000000000000004,"c":5e-324})";
    // A surrogate without its partner is written back as the escape "\udxxx", in lower case.
    QTest::newRow("unpaired high surrogate") << R"({"s":"\ud800x"})"
                                             << R"({"s":"\ud800x"})";
    QTest::newRow("unpaired low surrogate, upper-case hex") << R"({"s":"a\uDC01"})"
                                                            << R"({"s":"a\udc01"})";
    QTest::newRow("high surrogate at the end") << R"({"s":"\udbff"})"
                                               << R"({"s":"\udbff"})";
    QTest::newRow("high surrogate before another escape") << R"({"s":"\ud800\u0041\ud800\ud800"})"
                                                          << R"({"s":"\ud800A\ud800\ud800"})";
    QTest::newRow("pair in the wrong order") << R"({"s":"\ude00\ud83d"})"
                                             << R"({"s":"\ude00\ud83d"})";
    QTest::newRow("a proper pair is its character")
        << R"({"s":"\ud83d\ude00"})" << QString::fromUtf8(R"({"s":"😀"})");
    // The order is a (0061), then dc00, then ff5a. Unpaired surrogates in names are escaped as
    // they are in values, nested names included.
    QTest::newRow("surrogate names sort by their UTF-16 unit")
        << R"({"\uff5a":2,"\udc00":1,"a":[{"\ud800":0}]})"
        << QString::fromUtf8(R"({"a":[{"\ud800":0}],"\udc00":1,"ｚ":2})");
    QTest::newRow("literals and nulls kept") << R"({"t":true,"f":false,"n":null,"e":[],"o":{}})"
                                             << R"({"e":[],"f":false,"n":null,"o":{},"t":true})";
}

void VersionMetadataTest::canonicalText()
{
    QFETCH(QString, document);
    QFETCH(QString, canonical);
    const Json parsed = VersionMetadata::parse(document.toStdString());
    QCOMPARE(QString::fromStdString(VersionMetadata::canonicalJson(parsed)), canonical);
}

// The sample holds what the signing tests depend on: non-ASCII text, escapes, a nested object
// whose order matters, and a member, build, beyond those the reader uses. In the raw string, \n
// reaches the parser as a JSON escape.
static Json releaseDocument()
{
    return VersionMetadata::parse(R"({"version":"1.3.0","downloadUrl":"https://example.test/Velora.zip",
        "isForced":false,"releaseNotes":"修复了若干问题\n新增 \"扩图\"","sha256":"ab","mirrorUrls":["m1"],
        "build":{"channel":"stable","number":7}})");
}

void VersionMetadataTest::signatureSurvivesReorderingAndWhiteSpace()
{
    const Json signedDocument = m_key.sign(releaseDocument());
    QVERIFY(VersionMetadata::verifySignature(signedDocument, m_key.publicKeyBase64()));

    // The same members re-ordered at the top level and written with other white space.
    Json reordered;
    // The range returned by items() refers to signedDocument, so that document has to outlive the
    // loop below.
    const auto items = signedDocument.items();
    std::vector<std::pair<std::string, Json>> members;
    for (const auto &[name, value] : items)
        members.emplace_back(name, value);
    // Only the top level is reversed. The build object is copied whole, since its inner order is
    // part of the signed text.
    std::reverse(members.begin(), members.end());
    for (const auto &[name, value] : members)
        reordered[name] = value;
    const Json reparsed = VersionMetadata::parse(reordered.dump(4));
    QVERIFY(VersionMetadata::verifySignature(reparsed, m_key.publicKeyBase64()));

    // An extra member that was included when signing verifies and is ignored by the reader.
    QCOMPARE(VersionInfo::fromJson(reparsed).version, QStringLiteral("1.3.0"));
}

void VersionMetadataTest::signerCanonicalTextVerifies_data()
{
    // The exact bytes the maker signs, and the document as served: other order, other white space, the
    // signature added.
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("served"); // "{signature}" is replaced
    // The served text writes the surrogate in upper-case hex and the slashes as \/, yet both must
    // come back to the signed form.
    QTest::newRow("unpaired surrogate in the notes")
        << R"({"downloadUrl":"https://d.test/v.zip","releaseNotes":"\ud800x","version":"1.3.0"})"
        << R"({ "version": "1.3.0", "signature": "{signature}", "releaseNotes": "\uD800x",
               "downloadUrl": "https:\/\/d.test\/v.zip" })";
    QTest::newRow("surrogates in a nested name and an array")
        << R"({"extra":{"\udfff":["\udbff\udbff"]},"version":"1.3.0"})"
        << R"({"extra":{"\udfff":["\udbff\udbff"]},"signature":"{signature}","version":"1.3.0"})";
    QTest::newRow("Chinese and a pair as characters")
        << QString::fromUtf8(R"({"releaseNotes":"修复😀","version":"1.3.0"})")
        << R"({"releaseNotes":"\u4fee\u590d\ud83d\ude00","signature":"{signature}","version":"1.3.0"})";
}

// The signature is made over the hand-written canonical text rather than by signing a parsed
// document, so a mistake in canonicalJson cannot cancel itself out on both sides. The served
// document also holds the signature member, which the signed text lacks, so verification has to
// leave that member out.
void VersionMetadataTest::signerCanonicalTextVerifies()
{
    QFETCH(QString, canonical);
    QFETCH(QString, served);
    const QByteArray signature = m_key.signatureOf(canonical.toStdString());
    const Json document = VersionMetadata::parse(served.replace("{signature}", signature).toStdString());
    QVERIFY(VersionMetadata::verifySignature(document, m_key.publicKeyBase64()));
    QCOMPARE(VersionInfo::fromJson(document).version, QStringLiteral("1.3.0"));
}

void VersionMetadataTest::refusesTextThatIsNotJson_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("trailing text") << QByteArray(R"({"a":1} x)");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    QTest::newRow("single quotes") << QByteArray(R"({'a':1})");
    QTest::newRow("unknown escape") << QByteArray(R"({"a":"\x"})");
    QTest::newRow("short unicode escape") << QByteArray(R"({"a":"\u12"})");
    QTest::newRow("raw line feed in a string") << QByteArray("{\"a\":\"x\ny\"}");
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"x)");
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("bare fraction") << QByteArray(R"({"a":.5})");
    QTest::newRow("exponent without digits") << QByteArray(R"({"a":1e})");
    // 1e400 exceeds the largest double, about 1.8e308, and must be refused rather than become
    // infinity.
    QTest::newRow("number out of range") << QByteArray(R"({"a":1e400})");
    QTest::newRow("misspelt literal") << QByteArray(R"({"a":tru})");
    // A hundred thousand opening brackets must end in a Failure, not in an exhausted stack.
    QTest::newRow("nesting past any real document") << QByteArray(100000, '[');
}

void VersionMetadataTest::refusesTextThatIsNotJson()
{
    QFETCH(QByteArray, text);
    QVERIFY_THROWS_EXCEPTION(Failure, VersionMetadata::parse(text.toStdString()));
}

// Each row names one change made after signing, or a different key. The names are matched as text
// in signatureBreaks, where an unknown name falls through to the other-key case, so a new row
// needs its own branch there.
void VersionMetadataTest::signatureBreaks_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("changed value") << "value";
    QTest::newRow("changed nested order") << "nested";
    QTest::newRow("extra member after signing") << "extra";
    QTest::newRow("null member dropped") << "dropNull";
    QTest::newRow("other key") << "key";
}

void VersionMetadataTest::signatureBreaks()
{
    QFETCH(QString, change);
    Json document = releaseDocument();
    // The member is set to null before signing so that dropNull removes something that was signed.
    // A null member and an absent one have different canonical texts.
    document["sha256"] = nullptr;
    document = m_key.sign(document);
    QByteArray key = m_key.publicKeyBase64();
    if (change == QLatin1String("value"))
        document["version"] = "1.3.1";
    else if (change == QLatin1String("nested"))
        document["build"] = VersionMetadata::parse(R"({"number":7,"channel":"stable"})");
    else if (change == QLatin1String("extra"))
        document["extra"] = "x";
    else if (change == QLatin1String("dropNull"))
        document.erase("sha256");
    else
        key = SigningKey().publicKeyBase64();
    QVERIFY(!VersionMetadata::verifySignature(document, key));
}

void VersionMetadataTest::blankOrMissingSignatureIsNotAuthentic_data()
{
    QTest::addColumn<QString>("signature");
    // A null QString stands for leaving the member out, while the text "null" in the last row is
    // turned into a JSON null.
    QTest::newRow("missing") << QString();
    QTest::newRow("blank") << "   ";
    QTest::newRow("null") << "null";
}

void VersionMetadataTest::blankOrMissingSignatureIsNotAuthentic()
{
    QFETCH(QString, signature);
    Json document = releaseDocument();
    if (signature == QLatin1String("null"))
        document["signature"] = nullptr;
    else if (!signature.isNull())
        document["signature"] = signature.toStdString();
    // An invalid key would throw if verification were attempted: blank signatures never get that far.
    QVERIFY(!VersionMetadata::verifySignature(document, "not a key"));
}

// Text that is present but cannot be decoded raises Failure, whereas a blank or missing signature
// just returns false. Callers have to handle both outcomes.
void VersionMetadataTest::signatureThatIsNotBase64Throws()
{
    Json document = releaseDocument();
    document["signature"] = "%%% not base64 %%%";
    QVERIFY_THROWS_EXCEPTION(Failure, VersionMetadata::verifySignature(document, m_key.publicKeyBase64()));
}

// The charset in the content type decides how the body's bytes become text. Read as Latin-1, the
// three UTF-8 bytes of 修 (E4 BF AE) become three characters, so the text still parses but no
// longer matches its signature.
void VersionMetadataTest::decodedCharsetDecidesVerification_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<bool>("verifies");
    QTest::newRow("json without charset is UTF-8") << QByteArray("application/json") << true;
    QTest::newRow("named UTF-8") << QByteArray("application/json; charset=UTF-8") << true;
    QTest::newRow("quoted charset") << QByteArray("application/json;charset=\"utf-8\"") << true;
    QTest::newRow("named Latin-1 changes the text")
        << QByteArray("application/json; charset=iso-8859-1") << false;
    QTest::newRow("other type without charset is Latin-1") << QByteArray("text/plain") << false;
    QTest::newRow("no content type is Latin-1") << QByteArray() << false;
}

void VersionMetadataTest::decodedCharsetDecidesVerification()
{
    QFETCH(QByteArray, contentType);
    QFETCH(bool, verifies);
    const QByteArray body = QByteArray::fromStdString(m_key.sign(releaseDocument()).dump());
    const QString text = VersionMetadata::decodeBody(body, contentType);
    QCOMPARE(
        VersionMetadata::verifySignature(VersionMetadata::parse(text.toStdString()), m_key.publicKeyBase64()),
        verifies);
}

// The bytes FF and FE never occur in UTF-8, and E4 BD is a three-byte sequence cut short. Both
// must throw instead of being replaced by substitute characters.
void VersionMetadataTest::undecodableBodyThrows()
{
    QVERIFY_THROWS_EXCEPTION(Failure,
                             VersionMetadata::decodeBody("{\"a\":\"\xff\xfe\"}", "application/json"));
    QVERIFY_THROWS_EXCEPTION(
        Failure, VersionMetadata::decodeBody("{\"a\":\"\xe4\xbd\"}", "application/json; charset=utf-8"));
}

// A missing member takes its default, but a present one of the wrong type is refused, null
// included. mirrorUrls is the exception: a value that is not an array reads as an empty list.
void VersionMetadataTest::memberTypes_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<bool>("usable");
    QTest::newRow("all members missing") << "{}" << true;
    QTest::newRow("version as number") << R"({"version":1.3})" << false;
    QTest::newRow("downloadUrl as array") << R"({"downloadUrl":["u"]})" << false;
    QTest::newRow("releaseNotes as null") << R"({"releaseNotes":null})" << false;
    QTest::newRow("isForced as quoted true") << R"({"isForced":"true"})" << false;
    QTest::newRow("isForced as 1") << R"({"isForced":1})" << false;
    QTest::newRow("not an object") << R"(["version"])" << false;
    QTest::newRow("mirrorUrls of any type") << R"({"mirrorUrls":"u"})" << true;
}

void VersionMetadataTest::memberTypes()
{
    QFETCH(QString, document);
    QFETCH(bool, usable);
    const Json parsed = VersionMetadata::parse(document.toStdString());
    if (usable) {
        const VersionInfo info = VersionInfo::fromJson(parsed);
        QCOMPARE(info.version, QStringLiteral("1.0.0"));
        QCOMPARE(info.releaseNotes, QStringLiteral("New version available"));
        QVERIFY(!info.isForced && info.downloadUrl.isEmpty() && info.mirrorUrls.isEmpty() && !info.sha256);
    } else {
        QVERIFY_THROWS_EXCEPTION(Failure, VersionInfo::fromJson(parsed));
    }
}

void VersionMetadataTest::mirrorsAndTextMembers()
{
    const VersionInfo info = VersionInfo::fromJson(VersionMetadata::parse(
        R"({"mirrorUrls":[""," \t","  https://m.test/a.zip ",7,null],"sha256":12,"signature":null,"isForced":true})"));
    // Blank entries are dropped, and the others are kept untrimmed, with 7 and null turned into
    // text. Trimming happens later, in downloadCandidates.
    QCOMPARE(info.mirrorUrls, QStringList({"  https://m.test/a.zip ", "7", "null"}));
    QCOMPARE(info.sha256, std::optional<QString>("12"));
    QCOMPARE(info.signature, std::nullopt);
    QVERIFY(info.isForced);
}

// Unlike the canonical text, toJson writes members in a fixed order of its own and gives an unset
// signature as null instead of leaving it out.
void VersionMetadataTest::toJsonKeepsMemberOrder()
{
    VersionInfo info;
    info.sha256 = "ab";
    QCOMPARE(QString::fromStdString(info.toJson().dump()),
             QStringLiteral(
                 R"({"version":"1.0.0","downloadUrl":"","mirrorUrls":[],"sha256":"ab","signature":null,)"
                 R"("releaseNotes":"New version available","isForced":false})"));
}

void VersionMetadataTest::downloadCandidates()
{
    VersionInfo info;
    info.downloadUrl = "  https://a.test/p.zip ";
    info.mirrorUrls = {"https://a.test/p.zip", "https://b.test/p.zip", "https://a.test/p.zip ", " ",
                       "https://A.test/p.zip"};
    // The main address comes first, then the mirrors in order, all trimmed, with blanks and
    // repeats removed. Two mirrors equal the main address once trimmed, while the one with a
    // capital A differs in case and stays.
    QCOMPARE(info.downloadCandidates(),
             QStringList({"https://a.test/p.zip", "https://b.test/p.zip", "https://A.test/p.zip"}));
    info.downloadUrl.clear();
    QCOMPARE(info.downloadCandidates().first(), QStringLiteral("https://a.test/p.zip"));
}

// The rows hold only while the running version compares equal to 1.2.16. Raising the application's
// version means updating them.
void VersionMetadataTest::versionComparison_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("offered");
    QTest::newRow("same") << "1.2.16" << false;
    QTest::newRow("trailing zero") << "1.2.16.0" << false;
    QTest::newRow("one more piece") << "1.2.16.1" << true;
    QTest::newRow("minor") << "1.3" << true;
    QTest::newRow("shorter and older") << "1.2" << false;
    // Pieces compare as numbers: 10 is greater than 2, although as text "1.10" sorts before "1.2".
    QTest::newRow("numeric not textual") << "1.10" << true;
    QTest::newRow("older patch") << "1.2.9" << false;
    QTest::newRow("suffix dropped") << "1.2.17-beta" << true;
    QTest::newRow("leading letter dropped") << "v2.0" << true;
    // Text that cannot be parsed means no update here, even though parseVersion itself throws on
    // an empty piece.
    QTest::newRow("empty piece") << "1..3" << false;
    QTest::newRow("letters only") << "latest" << false;
    QTest::newRow("empty text") << "" << false;
}

void VersionMetadataTest::versionComparison()
{
    QFETCH(QString, remote);
    QFETCH(bool, offered);
    QCOMPARE(Versions::isUpdateAvailable(remote), offered);
}

void VersionMetadataTest::unparsableVersionIsNoUpdate()
{
    // The last piece, 0-rc2, comes out as 2: without its non-digits it reads 02. A digit in a
    // suffix therefore counts towards its piece.
    QCOMPARE(Versions::parseVersion("1.10.0-rc2"), QList<qint64>({1, 10, 2}));
    QCOMPARE(Versions::compareVersions({1, 9}, {1, 10}), -1);
    // Missing trailing pieces count as zero, so lists of different length can be equal.
    QCOMPARE(Versions::compareVersions({1, 2, 16, 0}, {1, 2, 16}), 0);
    QVERIFY_THROWS_EXCEPTION(Failure, Versions::parseVersion("1.2."));
}

// The guiless main needs no display, so the tests can run on a headless machine. The moc include
// below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(VersionMetadataTest)
#include "tst_version_metadata.moc"
