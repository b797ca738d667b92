/*
 * Turns a Retry-After value into a wait, trying it as a whole number first and as an HTTP date
 * only when it is not one.
 */
#include "RateLimit.h"

#include <QLocale>
#include <QTimeZone>

namespace RateLimit {

std::optional<std::chrono::seconds> retryAfter(int status, QByteArrayView retryAfter, const QDateTime &now)
{
    if (status != 429 && status != 503)
        return std::nullopt;
    const QByteArray value = retryAfter.trimmed().toByteArray();
    if (value.isEmpty() || value.size() > 64)
        return std::nullopt;
    std::optional<qint64> seconds;
    bool isNumber = false;
    const qint64 number = value.toLongLong(&isNumber);
    // A negative number such as "-5" enters neither branch, so `seconds` stays empty and the
    // result is nullopt.
    if (isNumber && number >= 0) {
        seconds = number;
    } else if (!isNumber) {
        // The one date form servers must send: "Sun, 06 Nov 1994 08:49:37 GMT".
        QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(value),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        // The quoted 'GMT' is matched as plain text and sets no zone, so UTC is set here, keeping
        // the clock reading.
        at.setTimeZone(QTimeZone::utc());
        if (at.isValid())
            seconds = std::max<qint64>(0, now.secsTo(at));
    }
    if (!seconds || *seconds > kLongestWait.count())
        return std::nullopt;
    return std::chrono::seconds(*seconds);
}

} // namespace RateLimit
