/*
 * Decodes Base64 through a lookup table built at compile time, turning four characters into three
 * bytes. Unpadded quads go through the main loop and a padded last one is handled after it; a
 * character outside the alphabet ends the decoding without a result.
 */
#include "Base64.h"

#include <array>

namespace Base64 {

namespace {

// Has the high bit set, while alphabet values stop at 63, so one test of the ORed values against
// 0x80 finds a bad character among them.
constexpr quint8 kInvalid = 0xFF;

constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> table{};
    table.fill(kInvalid);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        table[quint8(alphabet[i])] = quint8(i);
    return table;
}

constexpr std::array<quint8, 256> kTable = makeTable();

} // namespace

std::optional<QByteArray> decode(QByteArrayView text)
{
    const qsizetype length = text.size();
    if (length % 4 != 0)
        return std::nullopt;
    if (length == 0)
        return QByteArray();
    const auto *in = reinterpret_cast<const quint8 *>(text.data());
    // At least four characters are left here, so both reads stay inside the text. "AB=C" counts as
    // one padding, but its '=' is then looked up as the third character and refused.
    const int padding = (in[length - 1] == '=') + (in[length - 2] == '=');
    QByteArray out(length / 4 * 3 - padding, Qt::Uninitialized);
    auto *write = reinterpret_cast<quint8 *>(out.data());

    const qsizetype fullQuads = (length / 4) - (padding ? 1 : 0);
    for (qsizetype q = 0; q < fullQuads; ++q, in += 4) {
        const quint32 a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
        if ((a | b | c | d) & 0x80)
            return std::nullopt;
        const quint32 bits = (a << 18) | (b << 12) | (c << 6) | d;
        *write++ = quint8(bits >> 16);
        *write++ = quint8(bits >> 8);
        *write++ = quint8(bits);
    }
    if (padding) {
        const quint32 a = kTable[in[0]], b = kTable[in[1]];
        const quint32 c = padding == 2 ? 0 : kTable[in[2]];
        if ((a | b | c) & 0x80)
            return std::nullopt;
        // "TQ==" has a = 19 and b = 16; the top byte is 19 * 4 + 1 = 77, 'M', the only one
        // written.
        const quint32 bits = (a << 18) | (b << 12) | (c << 6);
        *write++ = quint8(bits >> 16);
        if (padding == 1)
            *write++ = quint8(bits >> 8);
    }
    return out;
}

} // namespace Base64
