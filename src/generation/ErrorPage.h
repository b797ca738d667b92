#pragma once

#include <QByteArray>
#include <QString>

/// An error answer whose body is not JSON: the page a gateway or proxy writes (a 502 in HTML, say).
namespace ErrorPage {

/// Longest excerpt of such a page shown to the user.
constexpr qsizetype kMaxExcerpt = 160;

/// The page's readable text: tags, scripts, styles and comments removed, the common entities written out,
/// white space collapsed, cut to kMaxExcerpt characters with "…".
QString excerpt(const QByteArray &body);

/// "图片生成请求失败：HTTP {status} {reason}", followed by "：{excerpt}" when the page has any text.
QString message(int status, const QString &reasonPhrase, const QByteArray &body);

} // namespace ErrorPage
