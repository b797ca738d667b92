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
    if (line.trimmed().isEmpty() || line.startsWith(u'#'))
        return;
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
        return;
    into.insert(line.left(equals).trimmed().toString(), line.mid(equals + 1).trimmed().toString());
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
            return config;
        }
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(bytes);
        if (decoder.hasError()) {
            std::fprintf(stderr, "Warning: Could not load .env file: %s: invalid UTF-8 text\n",
                         qPrintable(path));
            return config;
        }
        for (QStringView line : QStringView(text).split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            parseLine(line, config.m_values);
        }
    }
    return config;
}

std::optional<QString> EnvConfig::get(const QString &key) const
{
    const QString fromEnvironment = qEnvironmentVariable(key.toUtf8().constData());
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
