/*
 * Merges ".env" files into one table and answers lookups from the process environment first, then
 * from that table. Each file is decoded and parsed whole before its values are merged, so a file
 * that fails contributes nothing.
 */
#include "EnvConfig.h"

#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>

namespace {

void parseLine(QStringView line, QHash<QString, QString> &into)
{
    // "#" marks a comment only as the very first character; after a value it is part of the value.
    if (line.trimmed().isEmpty() || line.startsWith(u'#'))
        return;
    const qsizetype equals = line.indexOf(u'=');
    const QStringView name = line.left(std::max<qsizetype>(equals, 0)).trimmed();
    if (name.isEmpty()) // no "=", or nothing but blanks before it
        return;
    // Splits at the first "=", so "A = b=c" stores "b=c" under "A". Quotes are kept. The copies
    // made here outlive the text the views point into.
    into.insert(name.toString(), line.mid(equals + 1).trimmed().toString());
}

} // namespace

EnvConfig EnvConfig::fromFiles(const QStringList &paths)
{
    EnvConfig config;
    for (const QString &path : paths) {
        if (!QFileInfo(path).isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Warning: Could not load .env file: %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            // Values from earlier files are kept; later files are not read.
            return config;
        }
        const auto values = parseFile(file.readAll());
        if (!values) {
            std::fprintf(stderr, "Warning: Could not load .env file: %s: invalid UTF-8 text\n",
                         qPrintable(path));
            return config;
        }
        config.m_values.insert(*values);
    }
    return config;
}

std::optional<QHash<QString, QString>> EnvConfig::parseFile(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of leaving it
    // pending for a further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    QHash<QString, QString> values;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        parseLine(line, values);
    }
    return values;
}

std::optional<QString> EnvConfig::get(const QString &key) const
{
    const QString fromEnvironment = qEnvironmentVariable(key.toUtf8().constData());
    // An empty variable counts as unset and does not hide the file's value. An empty value in a
    // file, however, is returned as an empty string.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QStringList EnvConfig::candidateEnvFiles()
{
    QStringList candidates{QDir::current().filePath(QStringLiteral(".env")),
                           QDir(Platform::executableDirectory()).filePath(QStringLiteral(".env"))};
    if (const auto folder = Platform::userSettingsFolder())
        candidates.append(QDir(*folder).filePath(QStringLiteral(".env")));
    candidates.removeDuplicates();
    return candidates;
}
