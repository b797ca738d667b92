/*
 * Stores an image's story inside the encoded file and gets it back by walking the container's
 * chunks or segments, never touching pixel data. Both embed() and read() pick the format from the
 * leading bytes. Embedding first shortens the long texts, then builds the metadata and splices it
 * between untouched parts of the file; input whose structure fails a check is handed back as it
 * came. PNG carries the JSON directly in a text chunk, while JPEG and WebP share one XMP packet
 * builder and reader. Positions are plain byte offsets, so the fixed sizes of headers and length
 * fields matter throughout.
 */
#include "ImageStoryFiles.h"

#include <QXmlStreamReader>

#include <zlib.h>

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
const QByteArray kDescriptionKeyword("Description");
const QByteArray kStoryKeyword("velora:story");
// The explicit length keeps the closing NUL, which is part of the marker: 28 characters and the
// NUL make 29 bytes.
const QByteArray kXmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
const QString kStoryNamespace = QStringLiteral("https://velora.app/ns/story/1.0/");
/// A JPEG segment's length field counts itself and its payload in 16 bits.
constexpr int kMaxJpegPayload = 0xFFFF - 2;

// Works for widths up to 4, and `at + width` must lie inside `bytes`. The quint8 cast stops bytes
// from 0x80 up being sign-extended into the higher bits. Bytes 01 02 give 258.
quint32 readBigEndian(const QByteArray &bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

quint32 readLittleEndian(const QByteArray &bytes, qsizetype at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

void appendBigEndian(QByteArray &out, quint32 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void appendLittleEndian(QByteArray &out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

QString shortened(const QString &text, int limit)
{
    // The ellipsis counts towards the limit: with a limit of 4000, a text of 4001 becomes 3999
    // characters and "…".
    return text.size() <= limit ? text : text.left(limit - 1) + QStringLiteral("…");
}

// Takes the story by value, so the caller's copy keeps its full texts; what read() later returns
// has the shortened ones.
ImageStory fitted(ImageStory story)
{
    story.prompt = shortened(story.prompt, ImageStoryFiles::kMaxPromptChars);
    story.sessionTitle = shortened(story.sessionTitle, ImageStoryFiles::kMaxTitleChars);
    return story;
}

// PNG: a signature, then chunks of length (4), type (4), data and a CRC over type and data.

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    // The length field counts the data alone, while the CRC covers type and data. A chunk is
    // therefore 12 bytes longer than its data.
    appendBigEndian(chunk, quint32(data.size()), 4);
    chunk += type + data;
    const QByteArray covered = type + data;
    appendBigEndian(
        chunk, quint32(crc32(0, reinterpret_cast<const Bytef *>(covered.constData()), uInt(covered.size()))),
        4);
    return chunk;
}

/// An uncompressed international text chunk: keyword, no compression, no language tag, UTF-8 text.
QByteArray itxtChunk(const QByteArray &keyword, const QString &text)
{
    // The five NULs are, in order, the keyword's end, compression flag 0, compression method 0,
    // the end of an empty language tag and the end of an empty translated keyword.
    return pngChunk("iTXt", keyword + QByteArray("\0\0\0\0\0", 5) + text.toUtf8());
}

/// Calls `visit(type, dataStart, dataLength)` for each whole chunk after the signature; false when the
/// chunks do not add up.
template <typename Visit> bool forEachPngChunk(const QByteArray &bytes, Visit visit)
{
    qsizetype at = kPngSignature.size();
    // 12 bytes is the smallest chunk: length, type and CRC with no data.
    while (at + 12 <= bytes.size()) {
        const qsizetype length = readBigEndian(bytes, at, 4);
        if (length > bytes.size() - at - 12)
            return false;
        const QByteArray type = bytes.mid(at + 4, 4);
        // A visitor returning false ends the walk early, which counts as success, not as a broken
        // file.
        if (!visit(type, at + 8, length))
            return true;
        at += 12 + length;
    }
    return at == bytes.size();
}

QByteArray embedPng(const QByteArray &bytes, const ImageStory &story)
{
    // The header chunk comes first and has a fixed length; ours follow it, where readers look early.
    if (readBigEndian(bytes, 8, 4) != 13 || bytes.mid(12, 4) != "IHDR" || bytes.size() < 33)
        return bytes;
    // Signature 8, chunk overhead 12 and header data 13 put the insertion point at byte 33.
    const qsizetype afterHeader = 8 + 12 + 13;
    return bytes.left(afterHeader) + itxtChunk(kDescriptionKeyword, story.readableText()) +
           pngChunk("tEXt", kStoryKeyword + '\0' + story.toJson(true)) + bytes.mid(afterHeader);
}

std::optional<ImageStory> readPng(const QByteArray &bytes)
{
    std::optional<ImageStory> story;
    // The NUL belongs to the prefix, so a longer keyword that merely begins with ours does not
    // match.
    const QByteArray prefix = kStoryKeyword + '\0';
    forEachPngChunk(bytes, [&](const QByteArray &type, qsizetype start, qsizetype length) {
        if (type == "tEXt") {
            const QByteArray data = bytes.mid(start, length);
            if (data.startsWith(prefix)) {
                // The first chunk with our keyword decides, even when its JSON is rejected. As
                // embedPng() inserts right after the header, a newly written story is found before
                // an older one.
                story = ImageStory::fromJson(QByteArrayView(data).sliced(prefix.size()));
                return false;
            }
        }
        return type != "IDAT"; // our chunks come before the picture
    });
    return story;
}

// XMP, shared by JPEG and WebP.

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QByteArray xmpPacket(const ImageStory &story)
{
    // All four values go into a single arg() call, because chained calls would also replace a "%2"
    // that happens to stand in a prompt. The JSON is escaped like the other texts, and
    // readElementText() undoes that when reading.
    const QString packet =
        QStringLiteral(
            "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:velora=\"%1\">\n"
            "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></dc:description>\n"
            "<xmp:CreatorTool>Velora</xmp:CreatorTool>\n"
            "<xmp:CreateDate>%3</xmp:CreateDate>\n"
            "<velora:Story>%4</velora:Story>\n"
            "</rdf:Description>\n"
            "</rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>")
            .arg(kStoryNamespace, xmlEscaped(story.readableText()), xmlEscaped(story.createdAt),
                 xmlEscaped(QString::fromUtf8(story.toJson())));
    return packet.toUtf8();
}

std::optional<ImageStory> readXmp(const QByteArray &packet)
{
    QXmlStreamReader xml(packet);
    while (!xml.atEnd()) {
        xml.readNext();
        // Compares the namespace and local name, so the prefix used in the packet does not matter.
        if (xml.isStartElement() && xml.namespaceUri() == kStoryNamespace && xml.name() == u"Story")
            return ImageStory::fromJson(xml.readElementText().toUtf8());
    }
    // Malformed XML also ends up here, since atEnd() turns true on a parse error.
    return std::nullopt;
}

// JPEG: SOI, then segments of marker (FF xx) and a big-endian length that counts itself, until the scan.

QByteArray embedJpeg(const QByteArray &bytes, const ImageStory &story)
{
    const QByteArray payload = kXmpHeader + xmpPacket(story);
    if (payload.size() > kMaxJpegPayload)
        return bytes;
    // JFIF and Exif segments must stay first; XMP follows them.
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && quint8(bytes[at]) == 0xFF &&
           (quint8(bytes[at + 1]) == 0xE0 || quint8(bytes[at + 1]) == 0xE1)) {
        // The length includes its own two bytes but not the marker, hence the minimum of 2 and the
        // step of 2 + length. A JFIF segment at offset 2 with length 16 leads to offset 20.
        const qsizetype length = readBigEndian(bytes, at + 2, 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return bytes;
        if (quint8(bytes[at + 1]) == 0xE1 && bytes.mid(at + 4, kXmpHeader.size()) == kXmpHeader)
            break; // a packet already there: ours goes before it and readers take the first
        at += 2 + length;
    }
    QByteArray segment("\xFF\xE1", 2);
    // The added 2 is the length field itself; the payload limit checked above keeps the sum within
    // 16 bits.
    appendBigEndian(segment, quint32(payload.size() + 2), 2);
    segment += payload;
    return bytes.left(at) + segment + bytes.mid(at);
}

std::optional<ImageStory> readJpeg(const QByteArray &bytes)
{
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && quint8(bytes[at]) == 0xFF) {
        const quint8 marker = quint8(bytes[at + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break; // the picture starts: no more segments of ours
        const qsizetype length = readBigEndian(bytes, at + 2, 2);
        if (length < 2 || at + 2 + length > bytes.size())
            break;
        // Exif uses the same marker, so the header text tells the two apart. The packet starts 33
        // bytes after the marker's start and is length - 31 bytes long: length 131 means a packet
        // of 100.
        if (marker == 0xE1 && bytes.mid(at + 4, kXmpHeader.size()) == kXmpHeader)
            return readXmp(bytes.mid(at + 4 + kXmpHeader.size(), length - 2 - kXmpHeader.size()));
        at += 2 + length;
    }
    return std::nullopt;
}

// WebP: "RIFF", a little-endian size, "WEBP", then chunks of four-letter type, size and data padded to even.

QByteArray riffChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk = type;
    appendLittleEndian(chunk, quint32(data.size()), 4);
    chunk += data;
    // The padding byte is not counted in the size field: 5 bytes of data give size 5 and a chunk
    // of 14 bytes.
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

struct WebpCanvas
{
    quint32 width = 0;
    quint32 height = 0;
    bool alpha = false;
};

/// The canvas of a simple WebP, read from its one image chunk's bitstream header.
std::optional<WebpCanvas> simpleWebpCanvas(const QByteArray &type, const QByteArray &data)
{
    // A 3-byte frame tag precedes the start code; width and height follow as 16-bit fields whose
    // low 14 bits hold the pixels, which the mask keeps.
    if (type == "VP8 " && data.size() >= 10 && data.mid(3, 3) == QByteArray("\x9d\x01\x2a", 3))
        return WebpCanvas{readLittleEndian(data, 6, 2) & 0x3FFF, readLittleEndian(data, 8, 2) & 0x3FFF,
                          false};
    if (type == "VP8L" && data.size() >= 5 && quint8(data[0]) == 0x2F) {
        // After the signature byte come 14 bits of width minus one, 14 bits of height minus one
        // and the alpha bit, so a stored 1023 means 1024 pixels.
        const quint32 bits = readLittleEndian(data, 1, 4);
        return WebpCanvas{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, bool((bits >> 28) & 1)};
    }
    return std::nullopt;
}

QByteArray embedWebp(const QByteArray &bytes, const ImageStory &story)
{
    // 20 bytes cover the 12-byte file header and the first chunk's type and size. The RIFF size
    // leaves out the first 8 bytes, so it must be exactly the file size minus 8.
    if (bytes.size() < 20 || readLittleEndian(bytes, 4, 4) + 8 != quint32(bytes.size()))
        return bytes;
    const QByteArray firstType = bytes.mid(12, 4);
    const qsizetype firstLength = readLittleEndian(bytes, 16, 4);
    if (firstLength > bytes.size() - 20)
        return bytes;
    QByteArray body;
    if (firstType == "VP8X") {
        if (firstLength < 10)
            return bytes;
        // Dropping the 12-byte file header puts the chunk's type and size at 0 to 7, which makes
        // body[8] its flags byte.
        body = bytes.mid(12);
        body[8] = char(quint8(body[8]) | 0x04); // the XMP flag
    } else {
        const std::optional<WebpCanvas> canvas = simpleWebpCanvas(firstType, bytes.mid(20, firstLength));
        if (!canvas)
            return bytes;
        // The extended header is 10 bytes: flags, three reserved zeros, then width and height
        // minus one in 3 bytes each. It must come before the image chunk, which is kept as it was.
        QByteArray header;
        header.append(char(0x04 | (canvas->alpha ? 0x10 : 0)));
        header.append(QByteArray(3, '\0'));
        appendLittleEndian(header, canvas->width - 1, 3);
        appendLittleEndian(header, canvas->height - 1, 3);
        body = riffChunk("VP8X", header) + bytes.mid(12);
    }
    body += riffChunk("XMP ", xmpPacket(story));
    QByteArray out("RIFF");
    // The 4 is for "WEBP", which the RIFF size counts along with the chunks.
    appendLittleEndian(out, quint32(body.size() + 4), 4);
    return out + "WEBP" + body;
}

std::optional<ImageStory> readWebp(const QByteArray &bytes)
{
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const qsizetype length = readLittleEndian(bytes, at + 4, 4);
        if (length > bytes.size() - at - 8)
            break;
        if (bytes.mid(at, 4) == "XMP ")
            return readXmp(bytes.mid(at + 8, length));
        // Skips the padding byte after odd data; without it, every later chunk would be read one
        // byte too early.
        at += 8 + length + (length % 2);
    }
    return std::nullopt;
}

bool isJpeg(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xD8\xFF");
}

bool isWebp(const QByteArray &bytes)
{
    // "RIFF" alone also starts WAV and AVI files, so the form type at offset 8 must match too.
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP";
}

} // namespace

namespace ImageStoryFiles {

QByteArray embed(const QByteArray &bytes, const ImageStory &story)
{
    if (bytes.startsWith(kPngSignature))
        return embedPng(bytes, fitted(story));
    if (isJpeg(bytes))
        return embedJpeg(bytes, fitted(story));
    if (isWebp(bytes))
        return embedWebp(bytes, fitted(story));
    return bytes;
}

std::optional<ImageStory> read(const QByteArray &bytes)
{
    if (bytes.startsWith(kPngSignature))
        return readPng(bytes);
    if (isJpeg(bytes))
        return readJpeg(bytes);
    if (isWebp(bytes))
        return readWebp(bytes);
    return std::nullopt;
}

} // namespace ImageStoryFiles
