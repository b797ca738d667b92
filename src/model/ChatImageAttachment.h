#pragma once

#include <QByteArray>
#include <QString>

/// A reference image supplied by the user: picked, dropped, quoted, or an edit source or mask.
class ChatImageAttachment
{
public:
    ChatImageAttachment() = default;
    ChatImageAttachment(QByteArray bytes, QString name, QString mimeType)
        : m_bytes(std::move(bytes)), m_name(std::move(name)), m_mimeType(std::move(mimeType))
    {}

    /// The encoded image file; implicitly shared, so copies of the record never copy the bytes.
    const QByteArray &bytes() const { return m_bytes; }
    const QString &name() const { return m_name; }
    const QString &mimeType() const { return m_mimeType; }

    friend bool operator==(const ChatImageAttachment &, const ChatImageAttachment &) = default;

private:
    QByteArray m_bytes;
    QString m_name;
    QString m_mimeType;
};
