/*
 * Converts between a local time with microseconds and its fixed-width text, and orders such times.
 * parse() checks the length first, then the separators, then the digits, and leaves the calendar
 * check to QDate and QTime. The fraction is split in two: milliseconds live in the QTime, the
 * remaining microseconds in m_micro, and toString() joins them again.
 */
#include "Timestamp.h"

#include <chrono>

Timestamp::Timestamp(QDate date, QTime time, int microsecondRemainder)
    : m_date(date), m_time(time), m_micro(microsecondRemainder)
{}

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    // One clock reading supplies both parts, so the milliseconds and the remainder belong to the
    // same instant: a count ending in 417203 gives milliseconds ending in 417 and a remainder of
    // 203.
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(us / 1000);
    return Timestamp(local.date(), local.time(), int(us % 1000));
}

namespace {

// Reads exactly `count` ASCII digits; signs and spaces fail. The caller guarantees the range lies
// inside `text`. `ok` is only ever cleared, so one flag can collect the result of several calls.
int digits(QStringView text, qsizetype from, qsizetype count, bool *ok)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') {
            *ok = false;
            return 0;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<Timestamp> Timestamp::parse(QStringView text)
{
    // 2025-03-07T09:05:02 (19 characters), 2025-03-07T09:05:02.417 (23) or 2025-03-07T09:05:02.417203 (26).
    // Only the 23- and 26-character forms are written; files of other writers may hold any of the three.
    if (text.size() != 19 && text.size() != 23 && text.size() != 26)
        return std::nullopt;
    // The length check above makes these fixed positions readable; position 19 exists only in the
    // longer forms.
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
        (text.size() > 19 && text[19] != u'.'))
        return std::nullopt;
    bool ok = true;
    const int year = digits(text, 0, 4, &ok);
    const int month = digits(text, 5, 2, &ok);
    const int day = digits(text, 8, 2, &ok);
    const int hour = digits(text, 11, 2, &ok);
    const int minute = digits(text, 14, 2, &ok);
    const int second = digits(text, 17, 2, &ok);
    const int milli = text.size() > 19 ? digits(text, 20, 3, &ok) : 0;
    const int micro = text.size() == 26 ? digits(text, 23, 3, &ok) : 0;
    if (!ok)
        return std::nullopt;
    // Digits alone can still name no real moment: February 30 or hour 24 is turned away here.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milli);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Timestamp(date, time, micro);
}

QString Timestamp::toString() const
{
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(m_date.year(), 4, 10, QLatin1Char('0'))
                       .arg(m_date.month(), 2, 10, QLatin1Char('0'))
                       .arg(m_date.day(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.hour(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.minute(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.second(), 2, 10, QLatin1Char('0'))
                       .arg(m_time.msec(), 3, 10, QLatin1Char('0'));
    // Padded to three digits, so 5 microseconds after .417 becomes .417005, which parse() reads
    // back at its 26-character length.
    if (m_micro != 0)
        text += QStringLiteral("%1").arg(m_micro, 3, 10, QLatin1Char('0'));
    return text;
}

std::strong_ordering operator<=>(const Timestamp &a, const Timestamp &b)
{
    // Compares from the coarsest part to the finest; a later part counts only when those before it
    // are equal.
    if (auto c = a.m_date.toJulianDay() <=> b.m_date.toJulianDay(); c != 0)
        return c;
    if (auto c = a.m_time.msecsSinceStartOfDay() <=> b.m_time.msecsSinceStartOfDay(); c != 0)
        return c;
    return a.m_micro <=> b.m_micro;
}
