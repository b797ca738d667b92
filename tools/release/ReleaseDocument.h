#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sodium.h>

#include <array>

namespace ReleaseDocument {

/// A refusal of the release tool, in the packager's words.
struct Error
{
    QString message;
};

} // namespace ReleaseDocument

/// The maker's Ed25519 signing key. The secret half lives only in the key file the packager keeps.
class SigningKey
{
public:
    static SigningKey generate();
    /// Reads a key file written by `save`; throws an Error for anything else.
    static SigningKey load(const QString &path);
    /// Writes the secret key (Base64, one line) to a new file readable by its owner only; never replaces a
    /// file that exists.
    void save(const QString &path) const;

    /// The Base64 text of the 32-byte public key, as the build setting takes it.
    QByteArray publicKeyBase64() const;
    /// Base64 of the detached signature over `message`.
    QByteArray signatureBase64(const QByteArray &message) const;

private:
    SigningKey() = default;

    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
};

namespace ReleaseDocument {

/// What a release publishes about one package.
struct Release
{
    QString packagePath;
    QString version;
    QString downloadUrl;
    QStringList mirrorUrls;
    QString notes;
    bool forced = false;
};

/// The version of the program inside a portable package (the "velora" at its top or in its one folder), as
/// the program states it in its own file. Throws an Error when the package holds no such program.
QString programVersion(const QString &packagePath);

/// The version document for `release`: its members in the order the application lists them, the package's
/// SHA-256, and the signature over the canonical text of all other members. Throws an Error when a value
/// would make the application refuse the document (a version it cannot compare, an address that is not
/// http or https), when the package cannot be read, or when the program in it is of another version than
/// the one announced (every client would install it and be offered the announced one again).
QByteArray signedDocument(const Release &release, const SigningKey &key);

} // namespace ReleaseDocument
