#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <cstddef>
#include <cstdint>

/// What every target starts from: an application object for Qt's readers and plugins, made once.
inline void startApplication(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
}

/// The input as bytes, without a copy.
inline QByteArray inputBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

/// The input cut at its first `count - 1` line feeds into `count` fields (missing ones empty), for targets
/// that read several values at once.
inline QList<QByteArray> inputFields(const std::uint8_t *data, std::size_t size, int count)
{
    const QByteArray input = inputBytes(data, size);
    QList<QByteArray> fields;
    qsizetype from = 0;
    for (int i = 0; i < count - 1; ++i) {
        const qsizetype end = input.indexOf('\n', from);
        fields.append(end < 0 ? QByteArray() : input.mid(from, end - from));
        from = end < 0 ? input.size() : end + 1;
    }
    fields.append(input.mid(from));
    return fields;
}
