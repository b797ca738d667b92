#pragma once

#include "FetchedImage.h"
#include "HttpClient.h"
#include "Lifetime.h"

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QString>

#include <memory>

/// Images known only by their web address, fetched once for every view and flow that needs them.
///
/// The bytes are kept in memory only (never in a file), up to a bound, so a rebuilt tile, the preview and
/// the background save of an answer share one request. Lives on the UI thread, where its requests run;
/// fetch() and forget() may be called from any thread.
class RemoteImages : public QObject
{
public:
    explicit RemoteImages(qsizetype maxBytes = 128 * 1024 * 1024);
    ~RemoteImages() override;

    /// The body at `url` once a GET answered 2xx; empty bytes when it failed, or when `url` is not an http or
    /// https address (those are never opened). Asking again while it runs, or after, makes no new request.
    QFuture<QByteArray> fetch(const QString &url);
    /// As fetch(), and when it fails, why: the network layer's text (a body past its limit, a compressed one
    /// past its bound, a time limit) or the status; never the address, which may carry a secret.
    QFuture<FetchedImage> fetchWithReason(const QString &url);
    /// Drops every image fetched so far; fetches still running hand their bytes to those waiting and keep
    /// nothing.
    void forget();

private:
    using Promise = std::shared_ptr<QPromise<FetchedImage>>;
    QCoro::Task<> run(QString url, quint64 generation);
    static void answer(const QList<Promise> &waiting, const FetchedImage &fetched);

    QMutex m_mutex;
    QCache<QString, QByteArray> m_fetched;    // cost: bytes
    QHash<QString, QList<Promise>> m_waiting; // callers of fetches running now

    quint64 m_generation = 0; // raised by forget()
    HttpClient m_http;        // UI thread only
    Lifetime m_lifetime;
};
