#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

/// One part of a multipart/form-data body.
struct FormPart
{
    QByteArray name;
    QByteArray fileName; // empty for text fields
    bool hasFileName = false;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray data;
};

/// Splits a multipart/form-data body; returns no parts when the boundary is missing or the body is damaged.
QList<FormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
