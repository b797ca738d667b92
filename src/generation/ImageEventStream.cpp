/*
 * Cuts a chunked event stream into lines, gathers the lines into events and keeps the data of the
 * last completed one. feed() takes the chunks in arrival order and holds an unfinished line in
 * m_line and an unfinished event in m_current between calls, so a chunk may end anywhere.
 * takeLine() interprets one line and tells feed() when an event is whole. finish() belongs after
 * the last chunk; its data, once parsed, is what answerBody() reshapes. The static functions touch
 * none of this state.
 */
#include "ImageEventStream.h"

#include "Failure.h"

#include <QBuffer>
#include <QImageReader>

#include <utility>

namespace {

using Json = ImageEventStream::Json;

/// The memory a partial image may decode to, in MB (a 8192 x 8192 picture).
constexpr int kMaxPartialMegabytes = 256;

/// The event's type: its "event:" name, or the "type" its data names (servers that send only data lines).
QByteArray typeOf(const ImageEventStream::Event &event)
{
    if (!event.name.isEmpty())
        return event.name;
    // Searches the text without parsing it, as the data can hold megabytes of Base64. In
    // {"type":"error"} the key is at 1 and the value's quotes are at 8 and 14, so mid(9, 5) gives
    // "error".
    const qsizetype key = event.data.indexOf("\"type\"");
    if (key < 0)
        return {};
    const qsizetype open = event.data.indexOf('"', event.data.indexOf(':', key) + 1);
    const qsizetype close = open < 0 ? -1 : event.data.indexOf('"', open + 1);
    return close < 0 ? QByteArray() : event.data.mid(open + 1, close - open - 1);
}

QString errorText(const QByteArray &data)
{
    // With exceptions off, unreadable data gives a discarded value, which is no object and so ends
    // at the fallback text.
    const Json body = Json::parse(data.begin(), data.end(), nullptr, false);
    // Without an "error" member the body itself is searched, so {"message":"x"} gives "x".
    const Json error = body.is_object() ? body.value("error", body) : Json();
    const auto message = error.is_object() ? error.find("message") : Json::const_iterator();
    if (error.is_object() && message != error.end() && message->is_string())
        return QString::fromStdString(message->get<std::string>()).left(500);
    return QStringLiteral("未知错误");
}

} // namespace

QList<ImageEventStream::Event> ImageEventStream::feed(QByteArrayView chunk)
{
    m_received += chunk.size();
    if (m_received > m_streamLimit)
        throw Failure(
            QStringLiteral("图片流超过 %1 MB 上限，已停止接收。").arg(m_streamLimit / (1024 * 1024)));
    QList<Event> events;
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', start);
        if (end < 0) {
            m_line.append(chunk.sliced(start));
            break;
        }
        QByteArrayView line = chunk.sliced(start, end - start);
        start = end + 1;
        // The line began in an earlier chunk. `line` now views m_line, so m_line may be cleared
        // only after takeLine() has used it.
        if (!m_line.isEmpty()) {
            m_line.append(line);
            line = m_line;
        }
        // The "\r" is dropped from the joined line, so a "\r\n" split between two chunks is
        // handled too.
        if (takeLine(line.endsWith('\r') ? line.chopped(1) : line)) {
            // Moves the finished event out and leaves an empty one for the next lines.
            events.append(std::exchange(m_current, Event{}));
            if (isCompleted(events.last()))
                m_completed = events.last().data;
            else if (isPartialImage(events.last()))
                ++m_partials;
            else if (typeOf(events.last()) == "error")
                throw Failure(QStringLiteral("接口在生成途中报错：%1").arg(errorText(events.last().data)));
        }
        m_line.clear();
    }
    // takeLine() measures only finished data lines; this also bounds a line whose newline has not
    // come yet.
    if (m_current.data.size() + m_line.size() > m_eventLimit)
        throw Failure(QStringLiteral("图片流的单个事件超过 %1 MB 上限，已停止接收。")
                          .arg(m_eventLimit / (1024 * 1024)));
    return events;
}

bool ImageEventStream::takeLine(QByteArrayView line)
{
    if (line.isEmpty())
        return !m_current.data.isEmpty(); // a blank line ends the event; one without data is none
    if (line.startsWith(':'))
        return false; // a comment (servers send them to keep the connection open)
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    // Only one space belongs to the framing; further ones are part of the value.
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "event") {
        m_current.name = value.toByteArray();
    } else if (field == "data") {
        // Several data lines form one value: "data: a" and "data: b" give "a\nb".
        if (!m_current.data.isEmpty())
            m_current.data.append('\n');
        m_current.data.append(value);
        if (m_current.data.size() > m_eventLimit)
            throw Failure(QStringLiteral("图片流的单个事件超过 %1 MB 上限，已停止接收。")
                              .arg(m_eventLimit / (1024 * 1024)));
    }
    return false;
}

QByteArray ImageEventStream::finish() const
{
    // An event counts only once its blank line has come, so a completed event cut off before that
    // fails here too.
    if (!m_completed)
        throw Failure(
            QStringLiteral("图片流在最终图片到达前中断（已收到 %1 张预览），请重试。").arg(m_partials));
    return *m_completed;
}

bool ImageEventStream::isPartialImage(const Event &event)
{
    // Matching the suffix covers generation and edit events, whose names differ in the part before
    // the dot.
    return typeOf(event).endsWith(".partial_image");
}

bool ImageEventStream::isCompleted(const Event &event)
{
    return typeOf(event).endsWith(".completed");
}

std::optional<ImageEventStream::PartialImage> ImageEventStream::partialImage(const QByteArray &data)
{
    const Json body = Json::parse(data.begin(), data.end(), nullptr, false);
    // operator[] on a const document requires the key to exist, so contains() has to come first.
    if (!body.is_object() || !body.contains("b64_json") || !body["b64_json"].is_string())
        return std::nullopt;
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(body["b64_json"].get<std::string>()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // A picture needing more memory than this is not decoded: read() gives a null image and the
    // result is nullopt.
    reader.setAllocationLimit(kMaxPartialMegabytes);
    PartialImage partial;
    partial.image = reader.read();
    if (partial.image.isNull())
        return std::nullopt;
    const auto index = body.find("partial_image_index");
    partial.index = index != body.end() && index->is_number_integer() ? index->get<int>() : 0;
    return partial;
}

Json ImageEventStream::answerBody(Json completed)
{
    if (!completed.is_object() || !completed.contains("b64_json"))
        return completed; // a plain answer: read as any other
    // Moves the picture one level down, as {"b64_json":"x","created_at":5} becomes
    // {"created":5,"data":[{"b64_json":"x"}]}. Of the other members only those listed below are
    // carried over, and an absent one stays absent instead of becoming null.
    Json image = Json::object();
    image["b64_json"] = std::move(completed["b64_json"]);
    Json answer = Json::object();
    if (completed.contains("created_at"))
        answer["created"] = completed["created_at"];
    answer["data"] = Json::array({std::move(image)});
    for (const char *member : {"background", "output_format", "quality", "size", "usage"}) {
        if (completed.contains(member))
            answer[member] = std::move(completed[member]);
    }
    return answer;
}
