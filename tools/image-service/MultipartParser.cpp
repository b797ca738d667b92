/*
 * Cuts a multipart/form-data body into its parts in one forward pass. The delimiter comes from the
 * Content-Type value; after each one the loop reads the headers up to the blank line, then the
 * data up to the CRLF before the next delimiter. Parts are returned only once the closing
 * delimiter is reached, so a truncated body yields none.
 */
#include "MultipartParser.h"

namespace {

// The leading "; " keeps a search for name from matching inside filename. `found` tells an empty
// value, as in filename="", from an absent parameter.
QByteArray parameter(const QByteArray &header, const QByteArray &name, bool *found = nullptr)
{
    const QByteArray key = "; " + name + "=\"";
    const qsizetype start = header.indexOf(key);
    if (found)
        *found = start >= 0;
    if (start < 0)
        return {};
    const qsizetype valueStart = start + key.size();
    return header.mid(valueStart, header.indexOf('"', valueStart) - valueStart);
}

} // namespace

QList<FormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return {};
    const QByteArray delimiter = "--" + contentType.mid(at + 9).trimmed();
    QList<FormPart> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        const qsizetype headStart = position + delimiter.size();
        if (body.mid(headStart, 2) == "--")
            return parts; // closing delimiter
        const qsizetype headEnd = body.indexOf("\r\n\r\n", headStart);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd);
        // The data begins after the blank line; a delimiter whose CRLF is the blank line's own leaves the
        // part without one.
        if (headEnd < 0 || next < headEnd + 4)
            return {};
        FormPart part;
        // Splitting at LF leaves a CR that trimmed() removes.
        for (const QByteArray &line : body.mid(headStart, headEnd - headStart).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const QByteArray disposition = part.headers.value("content-disposition");
        part.name = parameter(disposition, "name");
        part.fileName = parameter(disposition, "filename", &part.hasFileName);
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Skips the CRLF, so the next round starts on the delimiter itself.
        position = next + 2;
    }
    return {};
}
