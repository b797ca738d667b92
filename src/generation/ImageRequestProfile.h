#pragma once

#include "ImageApiEndpoints.h"
#include "ImageGenerationOptions.h"
#include "Settings.h"

#include <QList>
#include <QString>

/// Which parameters one direct request of the image API carries after "model", "prompt" and "n", and under
/// which name its images go.
///
/// The compatible style sends what OpenAI-compatible servers have always been sent (minus "response_format"
/// once a server has turned it down). The official style never sends "response_format" and sends only what
/// the configured model's family accepts: a size or quality the family does not take is replaced by "auto"
/// where the family knows that word, and left out where it does not (the server's default then applies; the
/// prompt still names the size that was asked for).
class ImageRequestProfile
{
public:
    /// One text parameter, in the order it is sent.
    struct Parameter
    {
        QString name;
        QString value;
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
    /// "image"; several images of one official request go as "image[]", the official form of a list.
    QString imageFieldName(qsizetype imageCount) const;
    /// Whether uploaded images must first be brought into a format the server takes (ImageUploadFormat).
    bool convertsUploads() const { return m_style == ImageApiEndpoints::ApiStyle::official; }

private:
    ImageApiEndpoints::ApiStyle m_style;
    QString m_model;
    bool m_responseFormatRejected;
};
