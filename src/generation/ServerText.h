#pragma once

#include <QString>

/// Texts that came from a server, made fit to be stored, shown or logged.
namespace ServerText {

/// Longest server text kept in a message; the rest is cut off with "…".
constexpr qsizetype kMaxLength = 300;

/// `text` with every occurrence of `secret` (trimmed) replaced by a masked form ("sk-…9c1e"; only "…" for
/// secrets too short to show any of), then cut to kMaxLength characters.
QString sanitized(const QString &text, const QString &secret);
/// `text` with `secret` masked, not cut.
QString masked(const QString &text, const QString &secret);

} // namespace ServerText
