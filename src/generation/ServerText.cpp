#include "ServerText.h"

namespace ServerText {

QString masked(const QString &text, const QString &secret)
{
    const QString key = secret.trimmed();
    if (key.size() < 4) // too short to be a key; masking it would garble ordinary text
        return text;
    const QString mask = key.size() >= 12 ? key.left(3) + u'…' + key.right(4) : QStringLiteral("…");
    return QString(text).replace(key, mask);
}

QString sanitized(const QString &text, const QString &secret)
{
    const QString clean = masked(text, secret);
    return clean.size() <= kMaxLength ? clean : clean.left(kMaxLength) + u'…';
}

} // namespace ServerText
