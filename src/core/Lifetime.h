#pragma once

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

/// Thrown into a flow whose owner went away while it waited: the flow unwinds without touching anything.
/// It is no std::exception on purpose, so that a flow's `catch (const std::exception &)` lets it pass;
/// FlowGroup and fireAndForget() end such flows quietly.
struct OwnerGone
{
};

namespace LifetimeDetail {
template <typename T> struct AwaitResult;
template <typename T> struct AwaitResult<QFuture<T>>
{
    using type = T;
};
template <typename T> struct AwaitResult<QCoro::Task<T>>
{
    using type = T;
};
} // namespace LifetimeDetail

/// The life of an object whose coroutines wait: a flow awaits through guard() and ends at the first wait
/// its owner does not outlive, instead of checking by hand after every wait.
///
/// Declare it as the owner's last member: it is then destroyed first, before any member whose destruction
/// could resume a suspended coroutine (aborted network replies, the store's worker).
class Lifetime
{
public:
    class Token
    {
    public:
        explicit Token(std::shared_ptr<const bool> alive) : m_alive(std::move(alive)) {}
        /// Awaits `awaitable` (a QFuture or a task) and gives its result while the owner lives. When the
        /// owner went away meanwhile, the flow ends with OwnerGone instead, even if `awaitable` failed.
        template <typename Awaitable>
        QCoro::Task<typename LifetimeDetail::AwaitResult<Awaitable>::type> guard(Awaitable awaitable) const
        {
            return guarded(*this, std::move(awaitable));
        }
        /// `callback` as a callback that does nothing once the owner is gone (a progress report that arrives
        /// after its screen closed, say).
        template <typename Callback> auto ifAlive(Callback callback) const
        {
            return [alive = m_alive, callback = std::move(callback)](auto &&...arguments) {
                if (*alive)
                    callback(std::forward<decltype(arguments)>(arguments)...);
            };
        }

    private:
        void check() const
        {
            if (!*m_alive)
                throw OwnerGone();
        }

        template <typename Awaitable>
        static QCoro::Task<typename LifetimeDetail::AwaitResult<Awaitable>::type> guarded(Token token,
                                                                                          Awaitable awaitable)
        {
            using Result = typename LifetimeDetail::AwaitResult<Awaitable>::type;
            if constexpr (std::is_void_v<Result>) {
                try {
                    co_await std::move(awaitable);
                } catch (...) {
                    token.check();
                    throw;
                }
                token.check();
            } else {
                std::optional<Result> result;
                try {
                    result.emplace(co_await std::move(awaitable));
                } catch (...) {
                    token.check();
                    throw;
                }
                token.check();
                co_return std::move(*result);
            }
        }

        std::shared_ptr<const bool> m_alive;
    };

    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;
    ~Lifetime() { *m_alive = false; }

    Token token() const { return Token(m_alive); }
    /// token().guard(awaitable): for a flow of the owner itself.
    template <typename Awaitable> auto guard(Awaitable awaitable) const
    {
        return token().guard(std::move(awaitable));
    }
    /// token().ifAlive(callback).
    template <typename Callback> auto ifAlive(Callback callback) const
    {
        return token().ifAlive(std::move(callback));
    }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
