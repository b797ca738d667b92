/*
 * Converts roles and delivery states to words and back. Reading a state compares against the words
 * deliveryStateName() writes, so the two directions can't drift apart.
 */
#include "ChatMessage.h"

QString roleName(Role role)
{
    return role == Role::user ? QStringLiteral("user") : QStringLiteral("bot");
}

QString deliveryStateName(MessageDeliveryState state)
{
    switch (state) {
    case MessageDeliveryState::completed:
        return QStringLiteral("completed");
    case MessageDeliveryState::pending:
        return QStringLiteral("pending");
    case MessageDeliveryState::failed:
        return QStringLiteral("failed");
    case MessageDeliveryState::interrupted:
        return QStringLiteral("interrupted");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("completed");
}

Role parseRole(const QString &text)
{
    return text == QLatin1String("user") ? Role::user : Role::bot;
}

MessageDeliveryState parseDeliveryState(const QString &text)
{
    // A new state must be listed here too, or its own word reads back as completed.
    for (auto state : {MessageDeliveryState::completed, MessageDeliveryState::pending,
                       MessageDeliveryState::failed, MessageDeliveryState::interrupted}) {
        if (deliveryStateName(state) == text)
            return state;
    }
    return MessageDeliveryState::completed;
}
