/*
 * Turns the body of a failed HTTP answer into a single line of plain text and joins it to the
 * status for display. message() writes the head and leaves the markup to excerpt(), whose
 * replacements depend on their order.
 */
#include "ErrorPage.h"

#include <QRegularExpression>

namespace ErrorPage {

namespace {

/// Pages past this size are only read this far: the excerpt is short, and megabytes of markup are not
/// worth scanning on the way to a failure message.
constexpr qsizetype kMaxRead = 64 * 1024;

} // namespace

QString excerpt(const QByteArray &body)
{
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>|<!--.*?-->"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // The closing bracket is optional, so a tag cut in half by the read limit is removed too.
    static const QRegularExpression tag(QStringLiteral("<[^>]*>?"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = QString::fromUtf8(body.left(kMaxRead));
    // Runs before the tags go: once its tags were gone, a script's code would read as page text.
    text.remove(hidden);
    text.replace(tag, QStringLiteral(" "));
    // Decoding after the tags are gone keeps an escaped "&lt;b&gt;" visible as "<b>". "&amp;"
    // comes last, so "&amp;lt;" gives "&lt;" and not "<".
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    return text.size() <= kMaxExcerpt ? text : text.left(kMaxExcerpt).trimmed() + u'…';
}

QString message(int status, const QString &reasonPhrase, const QByteArray &body)
{
    const QString head =
        QStringLiteral("图片生成请求失败：HTTP %1 %2").arg(status).arg(reasonPhrase.trimmed());
    const QString text = excerpt(body);
    return text.isEmpty() ? head.trimmed() : head.trimmed() + QStringLiteral("：") + text;
}

} // namespace ErrorPage
