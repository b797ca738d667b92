#pragma once

#include "EditRequests.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>
#include <QRectF>

#include <optional>

/// The state of the outpaint dialog: the prompt and the four side ratios, with the texts and the schematic
/// geometry the dialog shows. It closes with an OutpaintRequest or with nothing.
class OutpaintConfig : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the workspace")
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(double leftRatio READ leftRatio WRITE setLeftRatio NOTIFY ratiosChanged)
    Q_PROPERTY(double rightRatio READ rightRatio WRITE setRightRatio NOTIFY ratiosChanged)
    Q_PROPERTY(double topRatio READ topRatio WRITE setTopRatio NOTIFY ratiosChanged)
    Q_PROPERTY(double bottomRatio READ bottomRatio WRITE setBottomRatio NOTIFY ratiosChanged)
    Q_PROPERTY(QStringList sideLabels READ sideLabels NOTIFY ratiosChanged)
    Q_PROPERTY(QSizeF schematicSize READ schematicSize NOTIFY ratiosChanged)
    Q_PROPERTY(double maxRatio READ maxRatio CONSTANT)
    Q_PROPERTY(double ratioStep READ ratioStep CONSTANT)

public:
    static constexpr double kMaxRatio = 0.7;
    static constexpr double kRatioStep = 0.05;
    /// The schematic's box for the source image.
    static constexpr QSizeF kSchematicSource{280, 180};

    explicit OutpaintConfig(QObject *parent = nullptr);

    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    double leftRatio() const { return m_request.leftRatio; }
    double rightRatio() const { return m_request.rightRatio; }
    double topRatio() const { return m_request.topRatio; }
    double bottomRatio() const { return m_request.bottomRatio; }
    void setLeftRatio(double ratio) { setRatio(m_request.leftRatio, ratio); }
    void setRightRatio(double ratio) { setRatio(m_request.rightRatio, ratio); }
    void setTopRatio(double ratio) { setRatio(m_request.topRatio, ratio); }
    void setBottomRatio(double ratio) { setRatio(m_request.bottomRatio, ratio); }
    static double maxRatio() { return kMaxRatio; }
    static double ratioStep() { return kRatioStep; }

    /// "左侧 0%", "右侧 35%", "上方 0%", "下方 0%": the sliders' headings, in slider order.
    QStringList sideLabels() const;
    /// "{p}%" for a slider value.
    static QString percentLabel(double ratio);
    /// The schematic's canvas box, and where the source box lies in it.
    QSizeF schematicSize() const;
    QRectF schematicSourceRect() const;
    /// The canvas box with every side at its largest: the schematic's room, so the dialog keeps its size.
    static QSizeF largestSchematicSize();

    Q_INVOKABLE void cancel();
    /// Closes with the request; does nothing while the prompt is blank.
    Q_INVOKABLE void submit();
    const std::optional<OutpaintRequest> &result() const { return m_result; }
    bool isClosed() const { return m_closed; }

Q_SIGNALS:
    void promptTextChanged();
    void ratiosChanged();
    void closed();

private:
    void setRatio(double &side, double ratio);
    void close(std::optional<OutpaintRequest> result);

    QString m_promptText;
    OutpaintRequest m_request{{}, 0, 0.35, 0, 0};
    std::optional<OutpaintRequest> m_result;
    bool m_closed = false;
};

/// The outpaint dialog's schematic: the new canvas as a light box, the source as a white box with a blue
/// border labelled "原图区域".
class OutpaintSchematicPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OutpaintConfig *config READ config WRITE setConfig NOTIFY configChanged)

public:
    explicit OutpaintSchematicPainter(QQuickItem *parent = nullptr);
    OutpaintConfig *config() const { return m_config; }
    void setConfig(OutpaintConfig *config);
    void paint(QPainter *painter) override;

    static void paintSchematic(QPainter &painter, QSizeF canvas, const QRectF &source);

Q_SIGNALS:
    void configChanged();

private:
    QPointer<OutpaintConfig> m_config;
};
