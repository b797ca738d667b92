#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

/// A multipart/form-data body written part by part, in the order the parts are added.
///
/// The boundary is made from the parts themselves, so the same parts always give the same body, byte for byte
/// (a request sent again is the request sent before). Add every part before asking for contentType() or
/// finish().
class MultipartFormBody
{
public:
    /// A text field; non-ASCII values are sent as UTF-8 with a text/plain content type and binary encoding.
    void addText(const QString &name, const QString &value);
    /// A file part; without a media type the part is sent as "application/octet-stream".
    void addFile(const QString &name, const QString &fileName, const std::optional<QString> &mediaType,
                 const QByteArray &bytes);

    QByteArray contentType() const;
    QByteArray finish() const;

    /// "type/subtype" when the text splits at "/" into exactly two pieces and holds no control character.
    static std::optional<QString> parseMediaType(const QString &mimeType);

private:
    const QByteArray &boundary() const;

    QList<QByteArray> m_parts;     // each: its headers, an empty line and its content
    mutable QByteArray m_boundary; // made on first use
};
