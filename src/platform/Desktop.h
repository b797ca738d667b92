#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

/// The desktop operations that differ between systems: open a link, show a file, start a program.
///
/// Handed to the features that need them, so tests can record the calls instead of opening windows.
class Desktop
{
public:
    virtual ~Desktop() = default;

    /// Opens `url` in the default browser; false when no program could be started.
    virtual bool openUrl(const QUrl &url) = 0;
    /// Shows `filePath` in the file manager; false when no program could be started.
    virtual bool revealFile(const QString &filePath) = 0;
    /// Starts `program` with `arguments`, not waiting for it and not ending with this process.
    virtual bool startDetached(const QString &program, const QStringList &arguments) = 0;
};

/// The real desktop: explorer.exe on Windows, xdg-open elsewhere.
class SystemDesktop final : public Desktop
{
public:
    bool openUrl(const QUrl &url) override;
    bool revealFile(const QString &filePath) override;
    bool startDetached(const QString &program, const QStringList &arguments) override;

    /// The program and arguments that openUrl() starts.
    static std::pair<QString, QStringList> openUrlCommand(const QUrl &url);
    /// The program and arguments that revealFile() starts.
    static std::pair<QString, QStringList> revealFileCommand(const QString &filePath);
};
