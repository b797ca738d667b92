#pragma once

#include "VersionMetadata.h"

#include <QByteArray>

#include <sodium.h>

/// A key pair made for one test run; the documents it signs verify against `publicKeyBase64`.
class SigningKey
{
public:
    SigningKey()
    {
        if (sodium_init() < 0)
            qFatal("libsodium did not initialise");
        crypto_sign_keypair(m_public, m_secret);
    }

    QByteArray publicKeyBase64() const
    {
        return QByteArray(reinterpret_cast<const char *>(m_public), sizeof m_public).toBase64();
    }

    /// Base64 of the signature over the canonical text of `document` without its "signature".
    QByteArray signatureFor(VersionMetadata::Json document) const
    {
        document.erase("signature");
        return signatureOf(VersionMetadata::canonicalJson(document));
    }

    /// Base64 of the signature over `message` as it stands: the bytes a signer writes by hand.
    QByteArray signatureOf(const std::string &message) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(message.data()),
                             message.size(), m_secret);
        return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64();
    }

    /// `document` with its "signature" member set to a valid signature.
    VersionMetadata::Json sign(VersionMetadata::Json document) const
    {
        document["signature"] = signatureFor(document).toStdString();
        return document;
    }

private:
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secret[crypto_sign_SECRETKEYBYTES];
};
