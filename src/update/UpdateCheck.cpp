// The version check: fetch the signed document, verify it, read it.

#include "Failure.h"
#include "HttpClient.h"
#include "UpdateLog.h"
#include "UpdateService.h"
#include "VersionMetadata.h"

QCoro::Task<std::optional<VersionInfo>> UpdateService::checkForUpdates()
{
    try {
        co_return co_await fetchVersionInfo();
    } catch (...) {
        UpdateLog::diagnostic(QStringLiteral("版本检查失败: ") + failureText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<VersionInfo>> UpdateService::fetchVersionInfo()
{
    if (m_config.metadataUrl.isEmpty()) {
        qCInfo(lcUpdate) << "no update check: this build names no version metadata address";
        co_return std::nullopt;
    }
    HttpClient http;
    QByteArray body;
    HttpStreamRequest request;
    request.url = m_config.metadataUrl;
    request.limits.overall = m_config.checkTimeout; // the whole request, body included
    request.onChunk = [&body](QByteArrayView chunk) { body.append(chunk); };
    const HttpHead head = co_await http.getStreamed(std::move(request));
    if (head.status != 200)
        co_return std::nullopt;

    const QString text = VersionMetadata::decodeBody(body, head.header("Content-Type"));
    const VersionMetadata::Json document = VersionMetadata::parse(text.toStdString());
    if (!document.is_object())
        throw Failure(QStringLiteral("版本元数据必须是 JSON 对象。"));
    if (!VersionMetadata::verifySignature(document, m_config.publicKeyBase64)) {
        UpdateLog::diagnostic(QStringLiteral("版本元数据签名校验失败，已忽略本次更新检查。"));
        co_return std::nullopt;
    }
    qCInfo(lcUpdate) << "metadata verified";
    co_return VersionInfo::fromJson(document);
}
