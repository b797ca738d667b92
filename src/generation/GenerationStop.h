#pragma once

#include "Failure.h"
#include "HttpClient.h"

#include <QPointer>

#include <memory>

/// Stops one generation or edit. The flow that starts the request keeps a copy (copies share one stop) and
/// calls stop(): the transfer is aborted at once and the request's task fails with GenerationStopped,
/// whatever the server does afterwards, so an answer that arrives late is never delivered. A request stopped
/// before it is sent is not sent.
class GenerationStop
{
public:
    GenerationStop() : m_abort(std::make_shared<HttpAbort>()) {}

    void stop() const { m_abort->abort(); }
    bool isStopped() const { return m_abort->isAborted(); }
    /// What the request's transfers listen to.
    QPointer<HttpAbort> abort() const { return m_abort.get(); }

private:
    std::shared_ptr<HttpAbort> m_abort;
};

/// The outcome of a request its flow stopped: neither an answer nor a failure of the network or the server.
class GenerationStopped : public Failure
{
public:
    GenerationStopped() : Failure(QStringLiteral("已停止生成。")) {}
};
