#pragma once

#include "Lifetime.h"
#include "PromptTemplateLibrary.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <qcoro/qcorotask.h>

/// The state of one opening of the template library sheet: the category list, the category shown
/// and the templates read so far. The sheet creates a fresh one each time it opens.
class PromptTemplateSheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString root READ root WRITE setRoot NOTIFY changed)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QStringList categoryTitles READ categoryTitles NOTIFY changed)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString position READ position NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(bool templatesLoading READ templatesLoading NOTIFY changed)
    Q_PROPERTY(QVariantList templates READ templates NOTIFY changed)

public:
    enum class Status { Loading, Failed, Empty, Ready };
    Q_ENUM(Status)

    /// Scroll step of the category strip's arrows, and how long it takes.
    static constexpr double kArrowScrollStep = 220;
    static constexpr int kArrowScrollMs = 220;

    explicit PromptTemplateSheet(QObject *parent = nullptr);

    QString root() const { return m_root; }
    void setRoot(const QString &root);
    Status status() const { return m_status; }
    /// The body's text for a failed or empty category list.
    QString statusText() const;
    QStringList categoryTitles() const;
    /// The category shown: the selection clamped to the list.
    int selectedCategoryIndex() const;
    /// "{title} · 共 {n} 个模板"; n is 0 while the category's file loads or when it failed.
    QString heading() const;
    /// "{i}/{count}", i counted from 1.
    QString position() const;
    QString description() const;
    bool templatesLoading() const;
    /// The shown category's cards: title, text, prompt, and coverUrl and source when given.
    QVariantList templates() const;
    QList<PromptTemplateItem> templateItems() const;

    /// Reads the category list (once per sheet) and the first category's templates.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectCategory(int index);
    /// Indices of `count` cards per masonry column for a grid `width` wide.
    Q_INVOKABLE static QVariantList columns(double width, int count);
    Q_INVOKABLE double columnWidth(double width) const;
    /// Where an arrow moves the strip: one step to its side, within the scroll range.
    Q_INVOKABLE static double stripScrollTarget(double current, int direction, double contentWidth,
                                                double viewWidth);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadIndex();
    QCoro::Task<> loadTemplates(PromptTemplateCategory category);
    std::optional<PromptTemplateCategory> shownCategory() const;

    QString m_root = PromptTemplateLibrary::kBundledRoot;
    std::unique_ptr<PromptTemplateLibrary> m_library;
    Status m_status = Status::Loading;
    QList<PromptTemplateCategory> m_categories;
    int m_selected = 0;
    /// Finished reads by file; a failed read is an empty list.
    QHash<QString, QList<PromptTemplateItem>> m_templates;
    Lifetime m_lifetime;
};
