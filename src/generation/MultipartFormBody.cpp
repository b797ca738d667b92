#include "MultipartFormBody.h"

#include <QCryptographicHash>

namespace {

/// Quotes a header parameter the way browsers do, so a hostile name cannot break the part headers.
QByteArray quotedParameter(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace("\r\n", "%0D%0A").replace('\r', "%0D").replace('\n', "%0A").replace('"', "%22");
    return '"' + bytes + '"';
}

bool isPlainAscii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

void MultipartFormBody::addText(const QString &name, const QString &value)
{
    Q_ASSERT(m_boundary.isEmpty());
    QByteArray part = "content-disposition: form-data; name=" + quotedParameter(name) + "\r\n";
    if (!isPlainAscii(value)) {
        part += "content-type: text/plain; charset=utf-8\r\n";
        part += "content-transfer-encoding: binary\r\n";
    }
    m_parts.append(part + "\r\n" + value.toUtf8());
}

void MultipartFormBody::addFile(const QString &name, const QString &fileName,
                                const std::optional<QString> &mediaType, const QByteArray &bytes)
{
    Q_ASSERT(m_boundary.isEmpty());
    QByteArray part =
        "content-type: " + mediaType.value_or(QStringLiteral("application/octet-stream")).toUtf8() + "\r\n";
    part += "content-disposition: form-data; name=" + quotedParameter(name) +
            "; filename=" + quotedParameter(fileName) + "\r\n";
    m_parts.append(part + "\r\n" + bytes);
}

const QByteArray &MultipartFormBody::boundary() const
{
    if (m_boundary.isEmpty()) {
        // A digest of every part with its length: text that holds it by chance is as unlikely as for a
        // random boundary.
        QCryptographicHash digest(QCryptographicHash::Sha256);
        for (const QByteArray &part : m_parts) {
            digest.addData(QByteArray::number(part.size()) + ':');
            digest.addData(part);
        }
        m_boundary = "velora-boundary-" + digest.result().toHex().left(32);
    }
    return m_boundary;
}

QByteArray MultipartFormBody::contentType() const
{
    return "multipart/form-data; boundary=" + boundary();
}

QByteArray MultipartFormBody::finish() const
{
    const QByteArray delimiter = "--" + boundary() + "\r\n";
    qsizetype size = 0;
    for (const QByteArray &part : m_parts)
        size += delimiter.size() + part.size() + 2;
    QByteArray body;
    body.reserve(size + delimiter.size() + 2);
    for (const QByteArray &part : m_parts) {
        body += delimiter;
        body += part;
        body += "\r\n";
    }
    body += "--" + boundary() + "--\r\n";
    return body;
}

std::optional<QString> MultipartFormBody::parseMediaType(const QString &mimeType)
{
    const QStringList pieces = mimeType.split(u'/');
    if (pieces.size() != 2)
        return std::nullopt;
    // It goes into a part's headers as it is: a line break there would start a header of its own.
    if (std::any_of(mimeType.begin(), mimeType.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c == u'\x7f'; }))
        return std::nullopt;
    return mimeType;
}
