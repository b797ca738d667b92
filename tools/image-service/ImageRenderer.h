#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

/// Deterministic pictures for the local image service: the same prompt and size give the same pixels.
namespace ImageRenderer {

QImage render(const QString &prompt, QSize size);
/// `source` with exactly the transparent pixels of `mask` repainted from render(prompt).
QImage repaint(const QImage &source, const QImage &mask, const QString &prompt, QSize size);
/// A new picture for the prompt with the reference images laid along its bottom edge.
QImage renderWithReferences(const QString &prompt, const QList<QImage> &references, QSize size);

QByteArray encodePng(const QImage &image);

} // namespace ImageRenderer
