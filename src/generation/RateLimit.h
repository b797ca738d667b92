#pragma once

#include "Failure.h"

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <optional>

/// An answer of a busy server (429 Too Many Requests, 503 Service Unavailable) that said when to come back:
/// the request may be sent again after wait().
class RateLimited : public Failure
{
public:
    RateLimited(QString message, std::chrono::seconds wait) : Failure(std::move(message)), m_wait(wait) {}

    std::chrono::seconds wait() const { return m_wait; }

private:
    std::chrono::seconds m_wait;
};

/// Reading a busy server's Retry-After header.
namespace RateLimit {

/// A longer wait is not waited: the request fails with the server's message, as without the header.
constexpr std::chrono::seconds kLongestWait{300};

/// The wait the answer `status` asks for with `retryAfter` (a number of seconds, or an HTTP date compared
/// with `now`; a date already past waits nothing); nullopt unless the status is 429 or 503 and the header
/// is readable and asks for no more than kLongestWait.
std::optional<std::chrono::seconds> retryAfter(int status, QByteArrayView retryAfter,
                                               const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace RateLimit
