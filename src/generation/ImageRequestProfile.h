#pragma once

#include "ImageApiEndpoints.h"
#include "ImageGenerationOptions.h"
#include "Settings.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

/// Which parameters one direct request of the image API carries after "model", "prompt" and "n", under
/// which name its images go, and which requests the model cannot take at all.
///
/// The compatible style sends what OpenAI-compatible servers have always been sent (minus "response_format"
/// once a server has turned it down). The official style sends only what the configured model's family
/// accepts: a size the family does not take is replaced by its nearest size of the same shape (or "auto"
/// for "auto", or left out where the family has no such word: the server's default then applies), a quality
/// is put in the family's words or left out, and the DALL·E models are asked for Base64 images, so that the
/// answer's pixels are at hand at once (their URLs expire within the hour).
class ImageRequestProfile
{
public:
    /// One text parameter, in the order it is sent.
    struct Parameter
    {
        QString name;
        QString value;
    };

    /// What an edit request sends the model, and how its images must be shaped.
    enum class EditSupport {
        any,                  ///< any number of images in the formats the endpoint takes
        oneSquarePngUnder4MB, ///< one square PNG below 4 MB (a mask of the same size)
        none,                 ///< the edit endpoint does not take the model
    };

    ImageRequestProfile(ImageApiEndpoints::ApiStyle style, QString model,
                        bool responseFormatRejected = false);

    /// The profile of a request made now with `settings`; `responseFormatRejected` when a server turned
    /// "response_format" down earlier in this run.
    static ImageRequestProfile forSettings(const Settings &settings, bool responseFormatRejected);

    const QString &model() const { return m_model; }
    bool sendsResponseFormat() const;
    /// This profile for a server that turned "response_format" down.
    ImageRequestProfile withoutResponseFormat() const { return ImageRequestProfile(m_style, m_model, true); }

    /// The parameters after "model", "prompt" and "n" of a generation, or of an edit when `forEdit`.
    QList<Parameter> parameters(const ImageGenerationOptions &options, bool forEdit) const;
    /// The "size" sent for `options`; nullopt when it is left out.
    std::optional<QString> sentSize(const ImageGenerationOptions &options) const;
    /// The size to ask for a picture shaped like `picture` (an outpaint canvas): of the sizes the model
    /// takes, the one closest to it in proportions, then in area.
    QString sizeMatching(QSize picture) const;
    /// The "quality" sent for `options`; nullopt when it is left out.
    std::optional<QString> sentQuality(const ImageGenerationOptions &options) const;
    /// "image"; several images of one official request go as "image[]", the official form of a list.
    QString imageFieldName(qsizetype imageCount) const;
    /// Whether uploaded images must first be brought into a format the server takes (ImageUploadFormat).
    bool convertsUploads() const { return m_style == ImageApiEndpoints::ApiStyle::official; }
    EditSupport editSupport() const;
    /// Why an edit with `imageCount` images (a mask counts apart) cannot be sent, in the user's words;
    /// nullopt when it can.
    std::optional<QString> editRefusal(qsizetype imageCount, bool masked) const;
    /// The prompt as sent with this profile (ImageApiEndpoints::composePrompt): its requirements line names
    /// the size the request carries, or the size chosen when the request leaves it out.
    QString composePrompt(bool hasReferenceImages, const ImageGenerationOptions &options,
                          const QString &prompt) const;
    /// Why `composedPrompt` (the prompt as sent, with its requirements line) is too long for the model, in
    /// the user's words, naming the limit and its length; nullopt when it fits or the model has no known
    /// limit. The limit is the model's own, whichever style speaks to it.
    std::optional<QString> promptRefusal(const QString &composedPrompt) const;
    /// How many partial images a request for `imageCount` images streams, `configured` being the user's
    /// choice (nullopt: none made): the official style streams the GPT image models (2 unless chosen
    /// otherwise), never DALL·E; compatible servers stream only when the user chose it; a request for
    /// several images is never streamed. 0 means the request is not streamed.
    int partialImages(std::optional<int> configured, int imageCount = 1) const;
    /// The most images one request of the model may ask for, at most what the composer offers: 1 for a
    /// model that makes one image per request (dall-e-3).
    int mostImages() const;
    /// The "n" sent for `options`: its count, held to mostImages().
    int sentCount(const ImageGenerationOptions &options) const;
    /// Whether the model's answers are billed per image (by size and quality) rather than by tokens.
    bool billedPerImage() const;

private:
    ImageApiEndpoints::ApiStyle m_style;
    QString m_model;
    bool m_responseFormatRejected;
};
