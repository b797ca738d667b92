#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

/// The workspace's keyboard shortcuts: which keys do what, the texts that name them (tooltips, the
/// "键盘快捷键" sheet), and which of them the window itself answers.
///
/// Keys follow the platform's standard ones where it has one (new, find, quit); the others are the
/// application's own. The composer answers its keys itself (Enter, Shift+Enter, Escape, Ctrl+V); they are
/// listed here so the sheet names them.
class KeyboardShortcuts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the workspace screen.")
    /// The shortcuts the window answers: {action, sequence} each, in the sheet's order.
    Q_PROPERTY(QVariantList windowShortcuts READ windowShortcuts CONSTANT)
    /// Every shortcut as the sheet lists it: {keys, description} each.
    Q_PROPERTY(QVariantList sheetRows READ sheetRows CONSTANT)

public:
    enum Action {
        NewSession,
        SearchHistory,
        OpenHistory,
        OpenTemplates,
        OpenPrivacy,
        ShowShortcuts,
        Quit,
        Send,
        NewLine,
        Stop,
        PasteImage,
    };
    Q_ENUM(Action)

    struct Entry
    {
        Action action;
        QKeySequence keys;
        QString description;
        /// Answered by the window wherever the focus is; otherwise by the composer.
        bool byWindow;
    };

    using QObject::QObject;

    /// Every shortcut, in the order the sheet lists them.
    static const QList<Entry> &entries();
    static const Entry &entry(Action action);

    /// The keys of `action` as the platform writes them ("Ctrl+N").
    Q_INVOKABLE static QString keysText(Action action);
    /// A control's tooltip naming the keys that do the same: "新建会话（Ctrl+N）".
    Q_INVOKABLE static QString tooltip(const QString &label, Action action);

    QVariantList windowShortcuts() const;
    QVariantList sheetRows() const;
};
