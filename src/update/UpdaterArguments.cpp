/*
 * Converts the updater's command line between a list of "--name=value" strings and the struct, in
 * both directions. parse first gathers every argument in a hash and checks the values afterwards,
 * so the arguments may come in any order. toArguments writes the same names back, so a name or the
 * ';' separator has to change in both methods together.
 */
#include "UpdaterArguments.h"

#include <QHash>

std::optional<UpdaterArguments> UpdaterArguments::parse(const QStringList &arguments, QString *error)
{
    QHash<QString, QString> values;
    for (const QString &argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (!argument.startsWith(QLatin1String("--")) || equals < 0) {
            *error = QStringLiteral("unexpected argument: %1").arg(argument);
            return std::nullopt;
        }
        // The split is at the first '=', so a value may contain more of them: "--app-dir=a=b"
        // stores "a=b". A repeated name replaces the earlier value.
        values.insert(argument.mid(2, equals - 2), argument.mid(equals + 1));
    }
    for (const char *required : {"app-dir", "zip-path", "target-exe", "source-pid"}) {
        // An absent name and an empty value look alike here, so "--app-dir=" also counts as
        // missing.
        if (values.value(QLatin1String(required)).isEmpty()) {
            *error = QStringLiteral("missing --%1=").arg(QLatin1String(required));
            return std::nullopt;
        }
    }
    UpdaterArguments result;
    result.appDir = values.value(QStringLiteral("app-dir"));
    result.zipPath = values.value(QStringLiteral("zip-path"));
    result.targetExe = values.value(QStringLiteral("target-exe"));
    bool ok = false;
    result.sourcePid = values.value(QStringLiteral("source-pid")).toLongLong(&ok);
    // Zero is accepted; text that is not a number and negative numbers are refused.
    if (!ok || result.sourcePid < 0) {
        *error = QStringLiteral("--source-pid= must be a process id");
        return std::nullopt;
    }
    // toArguments writes "--preserve=" for an empty list; without SkipEmptyParts that would come
    // back as one empty name.
    result.preserve = values.value(QStringLiteral("preserve")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    result.readyFile = values.value(QStringLiteral("ready-file"));
    result.resultFile = values.value(QStringLiteral("result-file"));
    result.sourceDir = values.value(QStringLiteral("source-dir"));
    result.workDir = values.value(QStringLiteral("work-dir"));
    if (result.targetExe.contains(QLatin1Char('/')) || result.targetExe.contains(QLatin1Char('\\'))) {
        *error = QStringLiteral("--target-exe= must be a file name");
        return std::nullopt;
    }
    return result;
}

QStringList UpdaterArguments::toArguments() const
{
    QStringList arguments = {QStringLiteral("--app-dir=") + appDir,
                             QStringLiteral("--zip-path=") + zipPath,
                             QStringLiteral("--target-exe=") + targetExe,
                             QStringLiteral("--source-pid=") + QString::number(sourcePid),
                             QStringLiteral("--preserve=") + preserve.join(QLatin1Char(';')),
                             QStringLiteral("--ready-file=") + readyFile};
    // parse gives an empty string for an absent name, so leaving out empty values loses nothing.
    if (!resultFile.isEmpty())
        arguments.append(QStringLiteral("--result-file=") + resultFile);
    if (!sourceDir.isEmpty())
        arguments.append(QStringLiteral("--source-dir=") + sourceDir);
    if (!workDir.isEmpty())
        arguments.append(QStringLiteral("--work-dir=") + workDir);
    return arguments;
}
