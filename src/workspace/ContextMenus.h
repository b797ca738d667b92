#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

/// The workspace's context menus: which actions each shows, in which order, under which words.
///
/// The screen runs the chosen action (WorkspaceScreen::runMenuAction()); the views show the entries as given.
class ContextMenus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Menus are asked of the workspace screen.")

public:
    enum Action {
        CopyImage,
        CopyPrompt,
        SaveImage,
        ShowSavedFile,
        QuoteImage,
        Inpaint,
        Outpaint,
        ShowLineage,
        CopyText,
        CopyIntoComposer,
    };
    Q_ENUM(Action)

    /// A generated image's menu. `saved`: a file saved from it is still there, so it can be shown in its
    /// folder; `stored`: its message is in the store, so it has a lineage to show.
    static QList<Action> imageActions(bool saved, bool stored);
    /// A message's own menu: a user's message offers its text, when it has any; an answer offers nothing.
    static QList<Action> messageActions(bool fromUser, bool hasText);
    static QString text(Action action);
    /// The actions as a view's menu shows them: {action, text} each.
    static QVariantList entries(const QList<Action> &actions);
};
