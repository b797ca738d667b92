/*
 * Builds a menu as a list of actions in display order, then turns it into the maps a view reads,
 * each with the action's number and its label from text().
 */
#include "ContextMenus.h"

#include <QVariantMap>

QList<ContextMenus::Action> ContextMenus::imageActions(bool saved, bool stored)
{
    QList<Action> actions{CopyImage, CopyPrompt, SaveImage};
    if (saved)
        actions << ShowSavedFile;
    // Appended after the optional entry, so that ShowSavedFile stays next to SaveImage. The menu
    // has six entries with neither flag set and eight with both.
    actions << QuoteImage << Inpaint << Outpaint;
    if (stored)
        actions << ShowLineage;
    return actions;
}

QList<ContextMenus::Action> ContextMenus::messageActions(bool fromUser, bool hasText)
{
    if (!fromUser || !hasText)
        return {};
    return {CopyText, CopyIntoComposer};
}

QString ContextMenus::text(Action action)
{
    switch (action) {
    case CopyImage:
        return QStringLiteral("复制图片");
    case CopyPrompt:
        return QStringLiteral("复制提示词");
    case SaveImage:
        return QStringLiteral("保存到“下载”");
    case ShowSavedFile:
        return QStringLiteral("在文件夹中显示");
    case QuoteImage:
        return QStringLiteral("引用");
    case Inpaint:
        return QStringLiteral("区域重绘");
    case Outpaint:
        return QStringLiteral("扩图");
    case ShowLineage:
        return QStringLiteral("查看来源与衍生");
    case CopyText:
        return QStringLiteral("复制文字");
    case CopyIntoComposer:
        return QStringLiteral("复制到输入框");
    }
    // Reached only by a value outside the enum; with no default case above, the compiler can warn
    // when a new action has no label.
    return {};
}

QVariantList ContextMenus::entries(const QList<Action> &actions)
{
    QVariantList entries;
    for (Action action : actions)
        entries.append(
            QVariantMap{{QStringLiteral("action"), int(action)}, {QStringLiteral("text"), text(action)}});
    return entries;
}
