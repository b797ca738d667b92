#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

#include <optional>

/// Reads the answer of a streamed generation or edit: a "text/event-stream" of partial images, then one
/// completed event with the final image and its usage.
///
/// The stream is split into events as its chunks arrive (cheap, on the thread the bytes arrive on); what an
/// event carries is decoded apart, off the UI thread. Each event and the whole stream are bounded, so a
/// server cannot make the client hold more than it would for a plain answer.
class ImageEventStream
{
public:
    using Json = nlohmann::ordered_json;

    /// One event as the server framed it: its "event:" name (empty when it gave none) and its data lines.
    struct Event
    {
        QByteArray name;
        QByteArray data;
    };

    /// One partial image: its place in the stream and its picture.
    struct PartialImage
    {
        int index = 0;
        QImage image;
    };

    /// The bounds: an event above `eventLimit` bytes, or a stream above `streamLimit`, fails the answer.
    explicit ImageEventStream(qsizetype eventLimit = kEventLimit, qsizetype streamLimit = kStreamLimit)
        : m_eventLimit(eventLimit), m_streamLimit(streamLimit)
    {}

    /// The events `chunk` completes, in order. Throws Failure when a limit is passed or the server sends an
    /// error event (with its message).
    QList<Event> feed(QByteArrayView chunk);
    /// The data of the completed event, once the stream has ended; throws Failure when the stream ended
    /// without one (cut off midway), naming what arrived.
    QByteArray finish() const;
    /// Whether `event` is a partial image (of a generation or an edit).
    static bool isPartialImage(const Event &event);
    /// Whether `event` carries the final image.
    static bool isCompleted(const Event &event);

    /// The picture of a partial image event; nullopt when it carries none that decodes. Decodes Base64 and
    /// the image, so it runs off the UI thread.
    static std::optional<PartialImage> partialImage(const QByteArray &data);
    /// The completed event's data (or, for a server that answered the streamed request with plain JSON, the
    /// plain answer, returned as it is) as a whole answer of the image API: {"data": [{"b64_json"}], "usage",
    /// "size", ...}.
    static Json answerBody(Json completed);

    static constexpr qsizetype kEventLimit = 64 * 1024 * 1024;
    static constexpr qsizetype kStreamLimit = 256 * 1024 * 1024;

private:
    /// Adds one line of the stream to the event being read; true when the line ended it.
    bool takeLine(QByteArrayView line);

    const qsizetype m_eventLimit;
    const qsizetype m_streamLimit;
    QByteArray m_line; // the line still arriving
    Event m_current;
    qsizetype m_received = 0;
    int m_partials = 0;
    std::optional<QByteArray> m_completed;
};
