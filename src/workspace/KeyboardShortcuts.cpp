/*
 * Keeps one static table of key bindings and derives from it both the texts shown to users and the
 * lists handed to QML. The table's order is the order of the rows in both lists. Lookups by action
 * and the window's filtered list read the same rows, so a key changed in the table changes in
 * tooltips, sheet and window together.
 */
#include "KeyboardShortcuts.h"

#include <QVariantMap>

#include <algorithm>

const QList<KeyboardShortcuts::Entry> &KeyboardShortcuts::entries()
{
    static const QList<Entry> all{
        {NewSession, QKeySequence(QKeySequence::New), QStringLiteral("新建会话"), true},
        {SearchHistory, QKeySequence(QKeySequence::Find), QStringLiteral("搜索生图历史"), true},
        {OpenHistory, QKeySequence(Qt::CTRL | Qt::Key_H), QStringLiteral("打开生图历史"), true},
        {OpenTemplates, QKeySequence(Qt::CTRL | Qt::Key_T), QStringLiteral("打开提示词模板库"), true},
        {OpenPrivacy, QKeySequence(Qt::CTRL | Qt::Key_Comma), QStringLiteral("打开数据与隐私"), true},
        {ShowShortcuts, QKeySequence(Qt::CTRL | Qt::Key_Slash), QStringLiteral("显示键盘快捷键"), true},
        // Not the platform's Quit key: Windows has none, and the window asks first during a generation.
        {Quit, QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("退出"), true},
        // Return and the keypad's Enter both send; the sheet names the key by what its cap says.
        {Send, QKeySequence(Qt::Key_Enter), QStringLiteral("发送（在输入框中）"), false},
        {NewLine, QKeySequence(Qt::SHIFT | Qt::Key_Enter), QStringLiteral("换行（在输入框中）"), false},
        {Stop, QKeySequence(Qt::Key_Escape), QStringLiteral("停止生成"), false},
        {PasteImage, QKeySequence(QKeySequence::Paste), QStringLiteral("粘贴图片为参考图（在输入框中）"),
         false},
    };
    return all;
}

const KeyboardShortcuts::Entry &KeyboardShortcuts::entry(Action action)
{
    const QList<Entry> &all = entries();
    // The search result is dereferenced unchecked, so every Action needs a row in entries(); a new
    // enumerator must come with one.
    return *std::find_if(all.begin(), all.end(), [action](const Entry &e) { return e.action == action; });
}

QString KeyboardShortcuts::keysText(Action action)
{
    return entry(action).keys.toString(QKeySequence::NativeText);
}

QString KeyboardShortcuts::tooltip(const QString &label, Action action)
{
    // Both values go into one arg() call, so a "%2" inside the label stays as text instead of
    // being replaced by the keys.
    return QStringLiteral("%1（%2）").arg(label, keysText(action));
}

QVariantList KeyboardShortcuts::windowShortcuts() const
{
    QVariantList shortcuts;
    for (const Entry &e : entries()) {
        // Rows answered by the composer are left out. The sequence goes out as portable text,
        // which does not vary with platform or language, unlike the native text for display.
        if (e.byWindow)
            shortcuts.append(
                QVariantMap{{QStringLiteral("action"), int(e.action)},
                            {QStringLiteral("sequence"), e.keys.toString(QKeySequence::PortableText)}});
    }
    return shortcuts;
}

QVariantList KeyboardShortcuts::sheetRows() const
{
    QVariantList rows;
    for (const Entry &e : entries())
        rows.append(QVariantMap{{QStringLiteral("keys"), e.keys.toString(QKeySequence::NativeText)},
                                {QStringLiteral("description"), e.description}});
    return rows;
}
