/*
 * Decodes a downloaded body, parses it into an ordered JSON tree, writes such a tree as canonical
 * text and checks an Ed25519 signature over that text. Reader and writer are a pair: the reader
 * stores lone surrogates as three-byte sequences and overlong integers as binary values, and the
 * writer turns both back into what was written. A change to one side needs its counterpart on the
 * other, since a single differing byte makes a valid signature fail.
 */
#include "VersionMetadata.h"

#include "Base64.h"
#include "Failure.h"

#include <QList>
#include <QStringDecoder>

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace VersionMetadata {

namespace {

/// Appends code point `c` as UTF-8; a surrogate on its own gets the same three-byte form as any other
/// character of its range, so that it survives until the canonical text writes it as an escape again.
void appendUtf8(std::string &out, char32_t c)
{
    // The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82
    // AC.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

/// The code point whose UTF-8 form starts at `text[i]`, advancing `i` past it.
char32_t nextCodePoint(const std::string &text, std::size_t &i)
{
    // Past the end this yields 0x80, whose low six bits are zero, so a cut-off sequence is decoded
    // without reading outside the string. `i` may then end up beyond text.size(), which is why
    // callers have to test with '<'.
    const auto byte = [&](std::size_t k) { return k < text.size() ? char32_t(std::uint8_t(text[k])) : 0x80; };
    const char32_t lead = byte(i);
    if (lead < 0x80) {
        i += 1;
        return lead;
    }
    if (lead < 0xE0) {
        i += 2;
        // `i` has already moved on, so the following bytes are counted back from it: i - 1 is the
        // last one.
        return ((lead & 0x1F) << 6) | (byte(i - 1) & 0x3F);
    }
    if (lead < 0xF0) {
        i += 3;
        return ((lead & 0x0F) << 12) | ((byte(i - 2) & 0x3F) << 6) | (byte(i - 1) & 0x3F);
    }
    i += 4;
    return ((lead & 0x07) << 18) | ((byte(i - 3) & 0x3F) << 12) | ((byte(i - 2) & 0x3F) << 6) |
           (byte(i - 1) & 0x3F);
}

// Builds the sort key for canonicalJson. A lone surrogate stays a single unit.
std::u16string utf16Units(const std::string &text)
{
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
            units += char16_t(0xD800 + ((c - 0x10000) >> 10));
            units += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += char16_t(c);
        }
    }
    return units;
}

/// A strict JSON reader that keeps what the canonical text must repeat: member order, integers of any
/// length as written, and surrogates that have no partner (which the signer writes as "\udxxx").
class DocumentReader
{
public:
    // Only a reference is kept, so the string must outlive the reader.
    explicit DocumentReader(const std::string &text) : m_text(text) {}

    Json document()
    {
        Json value = readValue(0);
        skipBlanks();
        // Blanks may follow the value; anything else after it is an error.
        if (m_pos != m_text.size())
            error();
        return value;
    }

private:
    static constexpr int kMaxDepth = 256;

    [[noreturn]] void error() const
    {
        // The position is reported as a byte count starting at 1, not as a character count.
        throw Failure(QStringLiteral("版本元数据不是有效的 JSON（第 %1 个字节）。").arg(m_pos + 1));
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    bool take(char c)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            error();
    }

    bool takeWord(std::string_view word)
    {
        // What follows the word is not looked at here: in "truex" the "x" is refused by the
        // caller, which expects a comma, a closing bracket or the end. compare() needs m_pos
        // within the text, which readValue has checked.
        if (m_text.compare(m_pos, word.size(), word) != 0)
            return false;
        m_pos += word.size();
        return true;
    }

    Json readValue(int depth)
    {
        // Bounds the recursion through readObject and readArray. The outermost value has depth 0,
        // so a value at depth 256 is still read and one at 257 is an error.
        if (depth > kMaxDepth)
            error();
        skipBlanks();
        if (m_pos >= m_text.size())
            error();
        switch (m_text[m_pos]) {
        case '{':
            return readObject(depth);
        case '[':
            return readArray(depth);
        case '"':
            return readString();
        default:
            break;
        }
        if (takeWord("true"))
            return true;
        if (takeWord("false"))
            return false;
        if (takeWord("null"))
            return nullptr;
        return readNumber();
    }

    Json readObject(int depth)
    {
        ++m_pos;
        Json object = Json::object();
        // The empty object is handled before the loop, so after a comma a name is required and
        // {"a":1,} is an error.
        if (take('}'))
            return object;
        do {
            skipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                error();
            const std::string name = readString();
            expect(':');
            object[name] = readValue(depth + 1); // a repeated name keeps its first place, its last value
        } while (take(','));
        expect('}');
        return object;
    }

    Json readArray(int depth)
    {
        ++m_pos;
        Json array = Json::array();
        // As with objects, only an empty array may close here; in "[1,]" the ']' reaches
        // readNumber, which finds no digits.
        if (take(']'))
            return array;
        do
            array.push_back(readValue(depth + 1));
        while (take(','));
        expect(']');
        return array;
    }

    char32_t readHex4()
    {
        if (m_pos + 4 > m_text.size())
            error();
        unsigned unit = 0;
        const auto [end, failure] =
            std::from_chars(m_text.data() + m_pos, m_text.data() + m_pos + 4, unit, 16);
        // from_chars stops quietly at the first character that is not a hex digit, so "12G4" is
        // caught only by comparing `end`.
        if (failure != std::errc() || end != m_text.data() + m_pos + 4)
            error();
        m_pos += 4;
        return char32_t(unit);
    }

    std::string readString()
    {
        ++m_pos; // the opening quote
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                error();
            const char c = m_text[m_pos++];
            if (c == '"')
                return out;
            // JSON allows control characters in a string only as escapes.
            if (static_cast<unsigned char>(c) < 0x20)
                error();
            if (c != '\\') {
                // The bytes of a multi-byte character pass through here one by one, unchanged.
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                error();
            switch (m_text[m_pos++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t unit = readHex4();
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.compare(m_pos, 2, "\\u") == 0) {
                    const std::size_t mark = m_pos;
                    m_pos += 2;
                    const char32_t low = readHex4();
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    else
                        m_pos = mark; // the next escape is a character of its own
                }
                appendUtf8(out, unit);
                break;
            }
            default:
                error();
            }
        }
    }

    Json readNumber()
    {
        const std::size_t start = m_pos;
        // Returns how many digits were consumed, so that callers can refuse an empty run.
        const auto digits = [&] {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        bool integral = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        const std::size_t integerStart = m_pos;
        const std::size_t integerDigits = digits();
        // "0" and "0.5" pass, "01" does not.
        if (integerDigits == 0 || (integerDigits > 1 && m_text[integerStart] == '0'))
            error();
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            integral = false;
            if (digits() == 0)
                error();
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            integral = false;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                error();
        }
        const char *first = m_text.data() + start;
        const char *last = m_text.data() + m_pos;
        if (integral) {
            const auto fits = [last](std::from_chars_result result) {
                return result.ec == std::errc() && result.ptr == last;
            };
            // Signed is tried first, then unsigned for 2^63 up to 2^64 - 1. 18446744073709551615
            // is therefore still a number, while 18446744073709551616 falls through to the binary
            // form.
            if (std::int64_t value = 0; fits(std::from_chars(first, last, value)))
                return value;
            if (std::uint64_t value = 0; *first != '-' && fits(std::from_chars(first, last, value)))
                return value;
            // Longer than 64 bits: kept as the digits, which the canonical text repeats.
            return Json::binary_t(std::vector<std::uint8_t>(first, last), kWrittenInteger);
        }
        double value = 0;
        // from_chars ignores the locale, so '.' is the decimal point everywhere. A number too
        // large for a double, such as 1e400, gets its own message below.
        const auto [end, failure] = std::from_chars(first, last, value);
        if (failure == std::errc::result_out_of_range)
            throw Failure(QStringLiteral("版本元数据含有超出范围的数值。"));
        if (failure != std::errc() || end != last)
            error();
        return value;
    }

    const std::string &m_text;
    std::size_t m_pos = 0;
};

void writeString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A surrogate without its partner, as the reader keeps it, goes back to its escape.
        if (std::uint8_t(c) == 0xED && i + 1 < text.size() && std::uint8_t(text[i + 1]) >= 0xA0) {
            std::size_t next = i;
            const char32_t unit = nextCodePoint(text, next);
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(unit >> shift) & 0xF];
            // The loop's own ++i makes up for the 1 subtracted here.
            i = next - 1;
            continue;
        }
        // The output depends on the character, not on how the document spelled it: "\/" comes out
        // as a bare '/', and characters outside ASCII are written as they are, not as escapes.
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

/// The shortest text that reads back as `value`, always with a fraction or an exponent: positional
/// from 1e-6 up to 1e21, exponent form outside.
void writeDouble(std::string &out, double value)
{
    // The reader yields finite numbers only, but canonicalJson and textForm accept any Json value.
    if (!std::isfinite(value))
        throw Failure(QStringLiteral("版本元数据含有超出范围的数值。"));
    // signbit also catches negative zero, which a comparison with 0 would miss; it is written
    // "-0.0".
    if (std::signbit(value))
        out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0) {
        out += "0.0";
        return;
    }
    char buffer[64];
    // Without a precision argument to_chars gives the shortest digits that read back as the same
    // value. The scientific form has a fixed layout, which makes it easy to take apart: 123.45
    // arrives as "1.2345e+02" and leaves digits "12345" and exponent 2.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string scientific(buffer, written.ptr);
    const std::size_t e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(scientific.substr(e + 1));

    if (magnitude >= 1e-6 && magnitude < 1e21) {
        // For 123.45 this is 3, giving "123" and "45". For 0.00015 it is -3, so three zeros go
        // between "0." and "15". For 1e20 it is 21, so "1" is padded with twenty zeros before
        // ".0".
        const int point = exponent + 1; // digits before the decimal point
        if (point <= 0)
            out += "0." + std::string(std::size_t(-point), '0') + digits;
        else if (std::size_t(point) >= digits.size())
            out += digits + std::string(std::size_t(point) - digits.size(), '0') + ".0";
        else
            out += digits.substr(0, std::size_t(point)) + '.' + digits.substr(std::size_t(point));
        return;
    }
    out += digits[0];
    if (digits.size() > 1)
        out += '.' + digits.substr(1);
    // The exponent is never 0 in this branch, as the magnitude is below 1e-6 or at least 1e21.
    // Rebuilding it from the number drops the padding zero: "1.5e-07" becomes "1.5e-7".
    out += exponent > 0 ? "e+" : "e-";
    out += std::to_string(std::abs(exponent));
}

void writeValue(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        // Members come in their stored order; only canonicalJson sorts, and only the outermost
        // object.
        for (const auto &[name, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, name);
            out += ':';
            writeValue(out, member);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += ',';
            writeValue(out, value[i]);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        writeString(out, value.get_ref<const std::string &>());
        break;
    case Json::value_t::number_float:
        writeDouble(out, value.get<double>());
        break;
    case Json::value_t::binary: {
        const auto &digits = value.get_binary();
        // The stored digits go out without quotes, so an integer beyond 64 bits looks just as it
        // did in the document.
        out.append(digits.begin(), digits.end());
        break;
    }
    default:
        out += value.dump(); // integers, booleans and null
    }
}

} // namespace

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        // Only the parameter name is compared in lower case. Quotes around the value are removed,
        // and if the parameter is repeated the last one counts.
        if (parameter.toLower().startsWith("charset="))
            charset = parameter.mid(8).trimmed().replace('"', "");
    }

    // Stateless makes a sequence cut off at the end of the body an error, instead of being held
    // back for a further call.
    QStringDecoder decoder(QStringDecoder::Latin1, QStringDecoder::Flag::Stateless);
    if (charset.isEmpty() && mediaType == "application/json")
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    else if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData(), QStringDecoder::Flag::Stateless);
        // With an unknown charset name the decoder stays at Latin-1, even for "application/json".
        if (named.isValid())
            decoder = std::move(named);
    }
    // decode() returns a lazy object, and the decoding happens on conversion to QString. The type
    // must stay explicit, or hasError() would be asked before any byte was looked at.
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw Failure(
            QStringLiteral("版本元数据不是有效的 %1 文本。").arg(QString::fromLatin1(decoder.name())));
    return text;
}

Json parse(const std::string &utf8)
{
    return DocumentReader(utf8).document();
}

// Expects a JSON object; get_ref throws the library's type error for anything else.
std::string canonicalJson(const Json &object)
{
    // Pairs each sort key with a pointer into `object`, which avoids copying the values.
    std::vector<std::pair<std::u16string, const Json::object_t::value_type *>> members;
    for (const auto &member : object.get_ref<const Json::object_t &>())
        members.emplace_back(utf16Units(member.first), &member);
    // The order differs from that of the UTF-8 bytes: U+1F600 starts with unit D83D and sorts
    // before U+FF01, although its first UTF-8 byte F0 is greater than EF.
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        writeString(out, members[i].second->first);
        out += ':';
        writeValue(out, members[i].second->second);
    }
    out += '}';
    return out;
}

QString textForm(const Json &value)
{
    // Strings return without quotes or escapes; through writeValue they would gain both.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    std::string out;
    writeValue(out, value);
    return QString::fromStdString(out);
}

bool verifySignature(const Json &document, QByteArrayView publicKeyBase64)
{
    const auto found = document.find("signature");
    if (found == document.end() || found->is_null())
        return false;
    const QString signatureText = textForm(*found).trimmed();
    if (signatureText.isEmpty())
        return false;

    // A signature cannot cover itself, so it is removed from a copy before the message is built,
    // leaving the caller's document as it was.
    Json signedPart = document;
    signedPart.erase("signature");
    const std::string message = canonicalJson(signedPart);

    const std::optional<QByteArray> signature = Base64::decode(signatureText.toLatin1());
    if (!signature)
        throw Failure(QStringLiteral("版本元数据签名不是有效的 Base64 文本。"));
    const std::optional<QByteArray> key = Base64::decode(publicKeyBase64);
    // The key is checked before the signature's length, so a bad key throws even when the
    // signature could not match anyway.
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        throw Failure(QStringLiteral("更新校验公钥无效。"));
    // libsodium takes bare pointers and reads fixed sizes from them, so both lengths must be
    // settled before the call. A wrong length is a plain mismatch, not a Failure.
    if (signature->size() != crypto_sign_BYTES)
        return false;
    // sodium_init returns 1 when the library is already set up, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        throw Failure(QStringLiteral("无法初始化签名校验。"));
    // The function returns 0 for a valid signature and -1 otherwise, hence the comparison with 0.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                       reinterpret_cast<const unsigned char *>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char *>(key->constData())) == 0;
}

} // namespace VersionMetadata
