#pragma once

#include <memory>

/// Tells coroutines whether their owner still exists after a wait.
///
/// Declare it as the owner's last member: it is then destroyed first, before any member whose
/// destruction could resume a suspended coroutine (aborted network replies, the store's worker).
class Lifetime
{
public:
    class Token
    {
    public:
        explicit Token(std::shared_ptr<const bool> alive) : m_alive(std::move(alive)) {}
        explicit operator bool() const { return *m_alive; }

    private:
        std::shared_ptr<const bool> m_alive;
    };

    ~Lifetime() { *m_alive = false; }
    Token token() const { return Token(m_alive); }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
