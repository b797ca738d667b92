#pragma once

#include "ImageStory.h"

#include <QByteArray>

#include <optional>

/// Writing an image's story into its file and reading it back, without decoding the picture.
///
/// PNG gets two text chunks after its header: an iTXt "Description" with the readable text and a tEXt
/// "velora:story" with our JSON in ASCII (ImageMagick 6 skips iTXt chunks; plain text it shows). JPEG gets an
/// XMP packet in an APP1 segment after its JFIF/Exif segments; WebP an "XMP " chunk, its simple form turned
/// into the extended one (VP8X) that may carry it. The XMP packet holds the readable text as dc:description
/// and the JSON as velora:Story.
namespace ImageStoryFiles {

/// `bytes` with `story` written in; other formats (and files these rules cannot parse) come back unchanged.
QByteArray embed(const QByteArray &bytes, const ImageStory &story);

/// The story written by embed(); nullopt when there is none or it is not ours.
std::optional<ImageStory> read(const QByteArray &bytes);

/// A JPEG segment holds at most 64 KB: longer prompts and session titles are cut to these lengths (with "…").
constexpr int kMaxPromptChars = 4000;
constexpr int kMaxTitleChars = 200;

} // namespace ImageStoryFiles
