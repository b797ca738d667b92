#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <compare>
#include <optional>

/// A local wall-clock time with microsecond precision and no zone.
///
/// Its text form is the one the database stores and compares as text:
/// "yyyy-MM-ddTHH:mm:ss.zzz", followed by three more digits of microseconds
/// only when they are not zero. parse() also reads the forms other writers
/// leave in files: no fraction at all, or six digits of which the last three
/// are zero; toString() always gives the one written form.
class Timestamp
{
public:
    Timestamp() = default;
    Timestamp(QDate date, QTime time, int microsecondRemainder = 0);

    /// The current local time, to the microsecond where the clock offers it.
    static Timestamp now();
    static std::optional<Timestamp> parse(QStringView text);

    QString toString() const;
    QDateTime toDateTime() const { return QDateTime(m_date, m_time); }
    /// "MM-dd HH:mm", as lists show when something happened.
    QString toShortText() const { return toDateTime().toString(QStringLiteral("MM-dd HH:mm")); }
    QDate date() const { return m_date; }
    QTime time() const { return m_time; }
    /// Microseconds beyond the millisecond (0 to 999).
    int microsecondRemainder() const { return m_micro; }
    bool isValid() const { return m_date.isValid() && m_time.isValid(); }

    friend bool operator==(const Timestamp &, const Timestamp &) = default;
    friend std::strong_ordering operator<=>(const Timestamp &a, const Timestamp &b);

private:
    QDate m_date;
    QTime m_time;
    int m_micro = 0;
};
