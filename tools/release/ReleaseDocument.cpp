/*
 * Makes, stores and uses an Ed25519 signing key, and builds the signed JSON document that
 * announces a package. A new key comes from generate() or load(), which both set up libsodium
 * first, so the signing methods do not. signedDocument() reads the version out of the program
 * inside the zip, compares it with the announced one, checks the addresses, hashes the package and
 * signs the result last. Refusals and file failures leave as ReleaseDocument::Error with a text
 * for the packager.
 */
#include "ReleaseDocument.h"

#include "Failure.h"
#include "ImageFiles.h"
#include "VersionInfo.h"
#include "VersionMetadata.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrl>

#include <zip.h>

#include <memory>

namespace {

// sodium_init() returns 0 the first time and 1 when the library is already set up, so repeated
// calls are fine and only a negative result is a failure.
void requireSodium()
{
    if (sodium_init() < 0)
        throw ReleaseDocument::Error{QStringLiteral("libsodium could not be initialised")};
}

QString packageSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReleaseDocument::Error{
            QStringLiteral("cannot read the package %1: %2").arg(path, file.errorString())};
    // The hash reads the file through the device in pieces, so a large package is not held in
    // memory. A read error makes addData() return false rather than giving the hash of a partial
    // file.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw ReleaseDocument::Error{
            QStringLiteral("cannot read the package %1: %2").arg(path, file.errorString())};
    return QString::fromLatin1(hash.result().toHex());
}

// StrictMode stops QUrl from repairing a malformed address, so the check judges the text exactly
// as it will be published.
void requireWebAddress(const QString &address)
{
    // The application refuses any other address before it fetches anything.
    if (!ImageFiles::isWebAddress(QUrl(address, QUrl::StrictMode)))
        throw ReleaseDocument::Error{QStringLiteral("not an http or https address: %1").arg(address)};
}

} // namespace

SigningKey SigningKey::generate()
{
    requireSodium();
    SigningKey key;
    // The public half is dropped on return: libsodium's Ed25519 secret key contains it, and
    // publicKeyBase64() takes it from there.
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(publicKey, key.m_secret.data());
    return key;
}

SigningKey SigningKey::load(const QString &path)
{
    requireSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReleaseDocument::Error{
            QStringLiteral("cannot read the key %1: %2").arg(path, file.errorString())};
    // trimmed() removes the newline that save() appends, which the strict decoding would otherwise
    // reject along with any other foreign character.
    const auto decoded =
        QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    SigningKey key;
    // The size must match exactly, because the copy below fills a fixed array and would run past
    // its end with a longer key.
    if (!decoded || decoded.decoded.size() != qsizetype(key.m_secret.size()))
        throw ReleaseDocument::Error{
            QStringLiteral("%1 is not a key made by \"velora-release keygen\"").arg(path)};
    std::copy(decoded.decoded.cbegin(), decoded.decoded.cend(), key.m_secret.begin());
    return key;
}

void SigningKey::save(const QString &path) const
{
    QFile file(path);
    // NewOnly makes the open fail when the file exists, so an earlier key is not lost. The
    // permissions are passed to open() so that they apply from the file's creation, before the
    // secret is written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw ReleaseDocument::Error{
            QStringLiteral("cannot create the key %1: %2").arg(path, file.errorString())};
    const QByteArray text =
        QByteArray(reinterpret_cast<const char *>(m_secret.data()), qsizetype(m_secret.size())).toBase64() +
        '\n';
    // QFile buffers its writes; flushing here brings a full disk to light while it can still be
    // reported.
    if (file.write(text) != text.size() || !file.flush())
        throw ReleaseDocument::Error{
            QStringLiteral("cannot write the key %1: %2").arg(path, file.errorString())};
}

QByteArray SigningKey::publicKeyBase64() const
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(publicKey, m_secret.data());
    return QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64();
}

QByteArray SigningKey::signatureBase64(const QByteArray &message) const
{
    unsigned char signature[crypto_sign_BYTES];
    // The length output is not needed, since a detached Ed25519 signature has the fixed size
    // crypto_sign_BYTES.
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(message.constData()),
                         message.size(), m_secret.data());
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64();
}

namespace ReleaseDocument {

namespace {

struct ArchiveCloser
{
    // zip_discard() closes the archive without writing anything back, which suits one opened only
    // for reading.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

/// The bytes of the archive's entry `index`.
QByteArray entryBytes(zip_t *archive, zip_uint64_t index, const QString &packagePath)
{
    zip_stat_t stat;
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    // The conditions run left to right, so stat.size is read only after zip_stat_index() has
    // filled it. The limit of 1 << 30 bytes (1 GiB) is applied before the size is used to allocate
    // memory.
    if (!file || zip_stat_index(archive, index, 0, &stat) != 0 || stat.size > zip_uint64_t(1) << 30)
        throw Error{QStringLiteral("cannot read the program in %1").arg(packagePath)};
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    // The buffer starts uninitialised, so a short read must be refused: its tail would hold
    // arbitrary bytes.
    if (read != zip_int64_t(stat.size))
        throw Error{QStringLiteral("cannot read the program in %1").arg(packagePath)};
    return bytes;
}

} // namespace

// Walks the entries in archive order and lets the first matching program decide; later ones are
// not looked at. The folder name is compared only when it starts with "Velora-", so a program at
// the top or in a folder named otherwise is judged by its stamp alone.
QString programVersion(const QString &packagePath)
{
    int errorCode = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(packagePath).constData(), ZIP_RDONLY, &errorCode));
    if (!archive)
        throw Error{QStringLiteral("%1 is not a zip archive").arg(packagePath)};
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name =
            QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        // "velora" gives one piece and "Velora-1.4.0/velora" two, and both match. "a/b/velora"
        // gives three and is skipped, as is the folder entry "velora/", whose last piece is empty.
        const QStringList pieces = name.split(QLatin1Char('/'));
        if (pieces.last() != QLatin1String("velora") || pieces.size() > 2)
            continue;
        static const QByteArray stamp = "velora-program-version:";
        const QByteArray program = entryBytes(archive.get(), zip_uint64_t(i), packagePath);
        // The version is the text between the stamp and the next newline. With the 23-byte stamp
        // at 1000 and the newline at 1028, mid(1023, 5) yields "1.4.0".
        const qsizetype at = program.indexOf(stamp);
        const qsizetype end = program.indexOf('\n', at);
        if (at < 0 || end < 0)
            throw Error{QStringLiteral("%1 in %2 states no version").arg(name, packagePath)};
        const QString version = QString::fromLatin1(program.mid(at + stamp.size(), end - at - stamp.size()));
        // The updater names the installation after this folder: it must say the same.
        if (pieces.size() == 2 && pieces.first().startsWith(QLatin1String("Velora-")) &&
            pieces.first() != QLatin1String("Velora-") + version)
            throw Error{QStringLiteral("the folder %1 in %2 holds version %3 of the program")
                            .arg(pieces.first(), packagePath, version)};
        return version;
    }
    throw Error{QStringLiteral("%1 holds no velora program").arg(packagePath)};
}

QByteArray signedDocument(const Release &release, const SigningKey &key)
{
    // A Failure is turned into an Error here because the tool's main() catches only Error.
    QList<qint64> announced;
    try {
        announced = Versions::parseVersion(release.version);
    } catch (const Failure &) {
        throw Error{QStringLiteral("not a version the application can compare: \"%1\"").arg(release.version)};
    }
    const QString packaged = programVersion(release.packagePath);
    // Stays false when the packaged version cannot be parsed, so that case ends in the same
    // refusal as a differing version.
    bool same = false;
    try {
        same = Versions::compareVersions(Versions::parseVersion(packaged), announced) == 0;
    } catch (const Failure &) {
    }
    if (!same)
        throw Error{QStringLiteral("%1 holds version %2 of the program, not %3 as --version says")
                        .arg(release.packagePath, packaged, release.version)};
    requireWebAddress(release.downloadUrl);
    // Without mirrors the member is still written, as an empty array.
    auto mirrors = VersionMetadata::Json::array();
    for (const QString &mirror : release.mirrorUrls) {
        requireWebAddress(mirror);
        mirrors.push_back(mirror.toStdString());
    }

    VersionMetadata::Json document = {
        {"version", release.version.toStdString()},
        {"downloadUrl", release.downloadUrl.toStdString()},
        {"mirrorUrls", mirrors},
        {"sha256", packageSha256(release.packagePath).toStdString()},
    };
    // Without notes the application shows its own default text.
    if (!release.notes.isEmpty())
        document["releaseNotes"] = release.notes.toStdString();
    document["isForced"] = release.forced;
    // The canonical text is taken while the document has no signature member yet. Any new member
    // must be added above this line, or the signature would not cover it.
    const std::string canonical = VersionMetadata::canonicalJson(document);
    document["signature"] = key.signatureBase64(QByteArray::fromStdString(canonical)).toStdString();
    // The indentation is for readers only: the signature covers the canonical text, not these
    // bytes.
    return QByteArray::fromStdString(document.dump(2)) + '\n';
}

} // namespace ReleaseDocument
