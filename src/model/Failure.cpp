/*
 * Rethrows a stored exception to sort it by type; Failure is caught before its base
 * std::exception, whose handler would bypass textForm().
 */
#include "Failure.h"

QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        return failure.textForm();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
