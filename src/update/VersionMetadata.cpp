#include "VersionMetadata.h"

#include "Base64.h"
#include "Failure.h"

#include <QList>
#include <QStringDecoder>

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace VersionMetadata {

namespace {

/// Builds the document as the library does, except for integers too long for 64 bits.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Json &result) : m_dom(result) {}

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const std::string &text)
    {
        if (text.find_first_of(".eE") != std::string::npos)
            return m_dom.number_float(value, text);
        Json::binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), kWrittenInteger);
        return m_dom.binary(digits);
    }
    bool string(std::string &value) { return m_dom.string(value); }
    bool binary(Json::binary_t &value) { return m_dom.binary(value); }
    bool start_object(std::size_t size) { return m_dom.start_object(size); }
    bool key(std::string &name) { return m_dom.key(name); }
    bool end_object() { return m_dom.end_object(); }
    bool start_array(std::size_t size) { return m_dom.start_array(size); }
    bool end_array() { return m_dom.end_array(); }
    bool parse_error(std::size_t position, const std::string &token, const nlohmann::detail::exception &error)
    {
        return m_dom.parse_error(position, token, error);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
};

void writeString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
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
    if (!std::isfinite(value))
        throw Failure(QStringLiteral("版本元数据含有超出范围的数值。"));
    if (std::signbit(value))
        out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0) {
        out += "0.0";
        return;
    }
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string scientific(buffer, written.ptr);
    const std::size_t e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(scientific.substr(e + 1));

    if (magnitude >= 1e-6 && magnitude < 1e21) {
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
    out += exponent > 0 ? "e+" : "e-";
    out += std::to_string(std::abs(exponent));
}

void writeValue(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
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
        if (parameter.toLower().startsWith("charset="))
            charset = parameter.mid(8).trimmed().replace('"', "");
    }

    QStringDecoder decoder(QStringDecoder::Latin1, QStringDecoder::Flag::Stateless);
    if (charset.isEmpty() && mediaType == "application/json")
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    else if (!charset.isEmpty()) {
        QStringDecoder named(charset.constData(), QStringDecoder::Flag::Stateless);
        if (named.isValid())
            decoder = std::move(named);
    }
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw Failure(
            QStringLiteral("版本元数据不是有效的 %1 文本。").arg(QString::fromLatin1(decoder.name())));
    return text;
}

Json parse(const std::string &utf8)
{
    Json result;
    DocumentBuilder builder(result);
    Json::sax_parse(utf8, &builder);
    return result;
}

std::string canonicalJson(const Json &object)
{
    std::vector<std::pair<std::u16string, const Json::object_t::value_type *>> members;
    for (const auto &member : object.get_ref<const Json::object_t &>())
        members.emplace_back(QString::fromStdString(member.first).toStdU16String(), &member);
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

    Json signedPart = document;
    signedPart.erase("signature");
    const std::string message = canonicalJson(signedPart);

    const std::optional<QByteArray> signature = Base64::decode(signatureText.toLatin1());
    if (!signature)
        throw Failure(QStringLiteral("版本元数据签名不是有效的 Base64 文本。"));
    const std::optional<QByteArray> key = Base64::decode(publicKeyBase64);
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
        throw Failure(QStringLiteral("更新校验公钥无效。"));
    if (signature->size() != crypto_sign_BYTES)
        return false;
    if (sodium_init() < 0)
        throw Failure(QStringLiteral("无法初始化签名校验。"));
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature->constData()),
                                       reinterpret_cast<const unsigned char *>(message.data()),
                                       message.size(),
                                       reinterpret_cast<const unsigned char *>(key->constData())) == 0;
}

} // namespace VersionMetadata
