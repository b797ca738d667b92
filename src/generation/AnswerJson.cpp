#include "AnswerJson.h"

#include <QList>

#include <vector>

namespace AnswerJson {

namespace {

/// Strings at least this long are cut out of the text before it is read (see LongStrings).
constexpr qsizetype kLongString = 4096;

/// Where the long strings of a text lie. The JSON reader takes a string a character at a time and keeps two
/// copies of it as it goes; an answer's Base64 image is one string of tens of MB, so reading it that way
/// costs more than everything else together. A string made only of printable ASCII without a backslash
/// reads as its bytes, so such long strings are taken out of the text (left empty) and put back as they
/// stand. Both readings agree on where strings lie, so the reader refuses the shortened text exactly when
/// it would refuse the whole.
class LongStrings
{
public:
    struct Span
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype token = 0; // counted among all strings (keys included), in order
    };

    explicit LongStrings(QByteArrayView text)
    {
        qsizetype tokens = 0;
        for (qsizetype open = text.indexOf('"'); open >= 0; open = text.indexOf('"', open)) {
            const qsizetype begin = open + 1;
            qsizetype close = text.indexOf('"', begin);
            while (close >= 0 && isEscaped(text, close))
                close = text.indexOf('"', close + 1);
            if (close < 0)
                return; // never closed: the reader refuses the text
            if (close - begin >= kLongString && readsAsItsBytes(text.sliced(begin, close - begin)))
                m_spans.append({begin, close, tokens});
            ++tokens;
            open = close + 1;
        }
    }

    const QList<Span> &spans() const { return m_spans; }

    /// `text` with the long strings left empty.
    QByteArray shortened(QByteArrayView text) const
    {
        QByteArray result;
        qsizetype from = 0;
        for (const Span &span : m_spans) {
            result.append(text.sliced(from, span.begin - from));
            from = span.end;
        }
        result.append(text.sliced(from));
        return result;
    }

private:
    static bool isEscaped(QByteArrayView text, qsizetype quote)
    {
        qsizetype backslashes = 0;
        while (quote - backslashes > 0 && text[quote - backslashes - 1] == '\\')
            ++backslashes;
        return backslashes % 2 == 1;
    }

    /// Printable ASCII without a backslash (a quote cannot occur: the string ended at the first).
    static bool readsAsItsBytes(QByteArrayView content)
    {
        bool other = false;
        for (const char c : content) // a plain loop the compiler vectorises
            other |= quint8(c - 0x20) > 0x5E || c == '\\';
        return !other;
    }

    QList<Span> m_spans;
};

/// Builds the document from the reader's events, as the library's own builder does, but moves strings
/// instead of copying them, puts the long strings back and counts the nesting.
class DocumentBuilder
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    DocumentBuilder(QByteArrayView text, const QList<LongStrings::Span> &longStrings)
        : m_text(text), m_longStrings(longStrings)
    {}

    Json take() { return std::move(m_root); }

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    bool number_float(number_float_t value, const string_t &) { return put(value); }
    bool string(string_t &value) { return put(taken(value)); }
    bool binary(binary_t &value) { return put(Json::binary(std::move(value))); }
    bool key(string_t &name)
    {
        m_member = &(*m_open.back())[taken(name)];
        return true;
    }
    bool start_object(std::size_t) { return enter(Json::object()); }
    bool start_array(std::size_t) { return enter(Json::array()); }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        throw MalformedAnswer();
    }

private:
    /// The reader's string, or the long string that stood in its place.
    string_t taken(string_t &value)
    {
        const qsizetype token = m_tokens++;
        if (m_nextLong < m_longStrings.size() && m_longStrings[m_nextLong].token == token) {
            const LongStrings::Span &span = m_longStrings[m_nextLong++];
            return string_t(m_text.data() + span.begin, size_t(span.end - span.begin));
        }
        return std::move(value);
    }

    Json *place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json &container = *m_open.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool put(Json value)
    {
        place(std::move(value));
        return true;
    }

    bool enter(Json container)
    {
        if (int(m_open.size()) >= kMaxDepth)
            throw Failure(QStringLiteral("接口返回的 JSON 嵌套超过 %1 层，无法解析。").arg(kMaxDepth));
        // A container is only written to while it is open, and its parent only after it closed, so the
        // pointer stays valid.
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool leave()
    {
        m_open.pop_back();
        return true;
    }

    QByteArrayView m_text;
    const QList<LongStrings::Span> &m_longStrings;
    Json m_root;
    std::vector<Json *> m_open;
    Json *m_member = nullptr;
    qsizetype m_tokens = 0;
    qsizetype m_nextLong = 0;
};

} // namespace

Json parse(QByteArrayView text)
{
    const LongStrings longStrings(text);
    const QByteArray shortened = longStrings.spans().isEmpty() ? QByteArray() : longStrings.shortened(text);
    const QByteArrayView read = longStrings.spans().isEmpty() ? text : QByteArrayView(shortened);
    DocumentBuilder builder(text, longStrings.spans());
    try {
        Json::sax_parse(read.begin(), read.end(), &builder);
    } catch (const Json::exception &) {
        throw MalformedAnswer();
    }
    return builder.take();
}

} // namespace AnswerJson
