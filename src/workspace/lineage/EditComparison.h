#pragma once

#include "Lifetime.h"

#include <QColor>
#include <QImage>
#include <QObject>

class ImageCache;
class LocalStorageService;

/// Before and after of an edit, for the preview of its answer: the source as it was sent (an outpaint's on
/// its enlarged canvas, where it sits), a divider between source and result, and for an inpaint the brushed
/// region laid over the result.
class EditComparison : public QObject
{
    Q_OBJECT
    /// The shown answer is an inpaint or outpaint whose source is stored.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool comparing READ comparing WRITE setComparing NOTIFY changed)
    Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
    Q_PROPERTY(QString beforeSource READ beforeSource NOTIFY changed)
    Q_PROPERTY(QString beforeLabel READ beforeLabel NOTIFY changed)
    /// The brushed region of an inpaint as a tint over the result; empty for an outpaint.
    Q_PROPERTY(QString regionSource READ regionSource NOTIFY changed)
    Q_PROPERTY(bool regionShown READ regionShown WRITE setRegionShown NOTIFY changed)
    /// Where the divider stands, from 0 (all result) to 1 (all source), measured from the left.
    Q_PROPERTY(double divider READ divider WRITE setDivider NOTIFY dividerChanged)

public:
    EditComparison(LocalStorageService &storage, ImageCache &images, QObject *parent = nullptr);
    ~EditComparison() override;

    /// Reads the request behind the answer `answerId`; the comparison becomes available if it was an edit.
    Q_INVOKABLE void show(qint64 answerId);
    /// The preview closed or moved on: nothing to compare, and a request still being read is dropped.
    Q_INVOKABLE void clear();
    /// Moves the divider by `steps` twentieths of the picture (the arrow keys).
    Q_INVOKABLE void nudge(int steps);

    bool available() const { return !m_beforeSource.isEmpty(); }
    bool comparing() const { return m_comparing && available(); }
    void setComparing(bool comparing);
    QString toggleText() const;
    QString beforeSource() const { return m_beforeSource; }
    QString beforeLabel() const;
    QString regionSource() const { return m_regionSource; }
    bool regionShown() const { return m_regionShown && !m_regionSource.isEmpty(); }
    void setRegionShown(bool shown);
    double divider() const { return m_divider; }
    void setDivider(double divider);

    /// The brushed region of an inpaint mask (its transparent pixels) as `tint` at a third of its opacity,
    /// edged at full opacity; transparent elsewhere.
    static QImage regionOverlay(const QImage &mask, QColor tint);

Q_SIGNALS:
    void changed();
    void dividerChanged();

private:
    QCoro::Task<> loadFlow(qint64 answerId, int generation);

    LocalStorageService &m_storage;
    ImageCache &m_images;
    QString m_beforeSource;
    QString m_regionSource;
    bool m_outpaint = false;
    bool m_comparing = false;
    bool m_regionShown = true;
    double m_divider = 0.5;
    int m_generation = 0;
    Lifetime m_lifetime; // last: destroyed first
};
