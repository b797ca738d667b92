// The version check: fetch the signed document, verify it, read it.

#include "BackgroundTask.h"
#include "Failure.h"
#include "HttpClient.h"
#include "Logging.h"
#include "UpdateService.h"
#include "VersionMetadata.h"

QCoro::Task<std::optional<VersionInfo>> UpdateService::checkForUpdates()
{
    try {
        co_return co_await fetchVersionInfo();
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        qCWarning(lcUpdate).noquote()
            << QStringLiteral("版本检查失败: ") + failureText(std::current_exception());
        co_return std::nullopt;
    }
}

namespace {

/// The document is a few hundred bytes; a body past this is not one.
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;

/// The checked document: its content, or nothing when its signature is not the maker's.
std::optional<VersionInfo> readDocument(const QByteArray &body, const QByteArray &contentType,
                                        const QByteArray &publicKeyBase64)
{
    const QString text = VersionMetadata::decodeBody(body, contentType);
    const VersionMetadata::Json document = VersionMetadata::parse(text.toStdString());
    if (!document.is_object())
        throw Failure(QStringLiteral("版本元数据必须是 JSON 对象。"));
    if (!VersionMetadata::verifySignature(document, publicKeyBase64))
        return std::nullopt;
    return VersionInfo::fromJson(document);
}

} // namespace

QCoro::Task<std::optional<VersionInfo>> UpdateService::fetchVersionInfo()
{
    if (m_config.metadataUrl.isEmpty()) {
        qCInfo(lcUpdate) << "no update check: this build names no version metadata address";
        co_return std::nullopt;
    }
    QByteArray body;
    HttpStreamRequest request;
    request.url = m_config.metadataUrl;
    request.limits.overall = m_config.checkTimeout; // the whole request, body included
    request.onChunk = [&body](QByteArrayView chunk) {
        if (body.size() + chunk.size() > kMaxDocumentBytes)
            throw Failure(QStringLiteral("版本元数据超过 1 MB 的上限。"));
        body.append(chunk);
    };
    const HttpHead head = co_await m_lifetime.guard(m_http->getStreamed(std::move(request)));
    if (head.status != 200)
        co_return std::nullopt;

    // Decoding, parsing and the signature check run on the pool: the UI thread only waits.
    std::optional<VersionInfo> info = co_await m_lifetime.guard(
        runInBackground([body = std::move(body), contentType = head.header("Content-Type"),
                         key = m_config.publicKeyBase64] { return readDocument(body, contentType, key); }));
    if (!info) {
        qCWarning(lcUpdate).noquote() << QStringLiteral("版本元数据签名校验失败，已忽略本次更新检查。");
        co_return std::nullopt;
    }
    qCInfo(lcUpdate) << "metadata verified";
    co_return info;
}
