#pragma once

#include <QString>

#include <exception>
#include <string>

/// A failure raised by the system with a message the user reads.
///
/// Screens that show a failure after a prefix ("生成失败：" and the like) use
/// its text form, "Exception: {message}". Failures that come from elsewhere
/// (the database engine, the JSON reader, the network) are ExternalFailure and
/// read as their own description.
class Failure : public std::exception
{
public:
    explicit Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

    const QString &message() const { return m_message; }
    virtual QString textForm() const { return QStringLiteral("Exception: ") + m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

/// A failure reported by a library or the platform; its text form is its description as given.
class ExternalFailure : public Failure
{
public:
    using Failure::Failure;
    QString textForm() const override { return message(); }
};

/// The text form of any caught exception, for "{prefix}{error}" messages.
QString failureText(const std::exception_ptr &error);
