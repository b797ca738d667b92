#include "MultipartFormBody.h"

#include <QRandomGenerator>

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

MultipartFormBody::MultipartFormBody()
{
    m_boundary = "velora-boundary-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

void MultipartFormBody::addText(const QString &name, const QString &value)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body += "content-disposition: form-data; name=" + quotedParameter(name) + "\r\n";
    if (!isPlainAscii(value)) {
        m_body += "content-type: text/plain; charset=utf-8\r\n";
        m_body += "content-transfer-encoding: binary\r\n";
    }
    m_body += "\r\n" + value.toUtf8() + "\r\n";
}

void MultipartFormBody::addFile(const QString &name, const QString &fileName,
                                const std::optional<QString> &mediaType, const QByteArray &bytes)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body +=
        "content-type: " + mediaType.value_or(QStringLiteral("application/octet-stream")).toUtf8() + "\r\n";
    m_body += "content-disposition: form-data; name=" + quotedParameter(name) +
              "; filename=" + quotedParameter(fileName) + "\r\n";
    m_body += "\r\n";
    m_body += bytes;
    m_body += "\r\n";
}

QByteArray MultipartFormBody::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartFormBody::finish() const
{
    return m_body + "--" + m_boundary + "--\r\n";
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
