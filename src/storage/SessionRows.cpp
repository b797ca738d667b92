/*
 * Keeps chat sessions in SQLite: creating, listing, renaming, activating, clearing and deleting
 * them, and remembering the last active one as an id stored as text under a single app-state key.
 * Listing runs one query for the sessions and two for their usage, then joins the results in
 * memory by session id. Activating a session writes its row and the key in one transaction, and
 * deleting the remembered session drops the key in the same transaction as its rows. Timestamps
 * are parsed strictly, so one damaged value makes the whole listing throw, while loosely typed
 * numbers fall back to 0.
 */
#include "SessionRows.h"

#include "AppStateRows.h"
#include "SqliteDatabase.h"

#include <QHash>

namespace SessionRows {

namespace {

const QString kLastActiveKey = QStringLiteral("last_active_session_id");
// maybeRetitleFromMessage() recognises an automatic title by this prefix alone, so it must stay
// equal to the start of the literal in automaticTitle(); changing only one of them ends the
// retitling of new sessions.
const QString kAutomaticPrefix = QStringLiteral("新对话 ");
constexpr int kPromptTitleLength = 24;

// Relies on the column order of the SELECT in loadAll(). created_at is parsed only to check it:
// its value is dropped, but a damaged one still throws.
ChatSessionInfo mapSessionInfo(const SqlStatement &row)
{
    // id, title, created_at, updated_at, last_activated_at, message_count
    requireTimestamp(row, 2);
    ChatSessionInfo info;
    info.id = row.integer(0);
    info.title = row.optionalText(1).value_or(QStringLiteral("未命名会话"));
    info.updatedAt = requireTimestamp(row, 3);
    // NULL is valid here and leaves the field at its default; any other value must parse.
    if (!row.isNull(4))
        info.lastActivatedAt = requireTimestamp(row, 4);
    info.messageCount = int(toInt(row, 5));
    return info;
}

// Missing text and text that is not a whole number both give nullopt, so a damaged remembered id
// reads as no remembered session.
std::optional<qint64> parseId(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 id = text->toLongLong(&ok);
    return ok ? std::optional(id) : std::nullopt;
}

} // namespace

// Only hour and minute are padded: 5 March, 09:07 gives "新对话 3/5 09:07".
QString automaticTitle(const QDateTime &localTime)
{
    return QStringLiteral("新对话 %1/%2 %3:%4")
        .arg(localTime.date().month())
        .arg(localTime.date().day())
        .arg(localTime.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(localTime.time().minute(), 2, 10, QLatin1Char('0'));
}

QString titleFromPrompt(const QString &prompt)
{
    QString title = prompt.simplified();
    if (title.size() <= kPromptTitleLength)
        return title;
    // A 30-unit prompt comes out as 24 units plus the dots, 27 in all, or 26 when the cut would
    // split a surrogate pair.
    title.truncate(kPromptTitleLength);
    // Never keep half of a surrogate pair: it would be stored as a broken character.
    if (title.back().isHighSurrogate())
        title.chop(1);
    return title + QStringLiteral("...");
}

Timestamp requireTimestamp(const SqlStatement &row, int column)
{
    const QString text = row.text(column);
    const auto parsed = Timestamp::parse(text);
    if (!parsed)
        throw ExternalFailure(QStringLiteral("FormatException: Invalid date format\n%1").arg(text));
    return *parsed;
}

// Real 3.9 gives 3, text "12" gives 12, and text "12abc" gives 0 because the whole text must
// parse.
qint64 toInt(const SqlStatement &row, int column)
{
    if (row.isInteger(column))
        return row.integer(column);
    if (row.isReal(column))
        return qint64(row.real(column));
    if (row.isNull(column))
        return 0;
    bool ok = false;
    const qint64 value = row.text(column).toLongLong(&ok);
    return ok ? value : 0;
}

ChatSessionInfo create(SqliteDatabase &db)
{
    // One clock reading serves the title and all three columns, so a new session starts with equal
    // times and the returned info matches the row without reading it back.
    const Timestamp now = Timestamp::now();
    const QString nowText = now.toString();
    const QString title = automaticTitle(now.toDateTime());
    SqlStatement insert(db.handle(),
                        "INSERT INTO sessions (title, created_at, updated_at, last_activated_at) "
                        "VALUES (?, ?, ?, ?)");
    insert.bind(1, title).bind(2, nowText).bind(3, nowText).bind(4, nowText).run();
    return ChatSessionInfo{db.lastInsertRowId(), title, now, now, 0};
}

// The most recently activated session comes first; one never activated is placed by updated_at,
// and equal times by the higher id. A session without a counts row gets 0 messages.
QList<ChatSessionInfo> loadAll(SqliteDatabase &db)
{
    // The counts table holds COUNT(*) of each session's messages, kept by triggers (see Schema): counting
    // 100,000 index entries at every start took most of the start-up's time.
    SqlStatement query(db.handle(), "SELECT s.id, s.title, s.created_at, s.updated_at, s.last_activated_at, "
                                    "COALESCE(c.message_count, 0) AS message_count "
                                    "FROM sessions s "
                                    "LEFT JOIN session_message_counts c ON c.session_id = s.id "
                                    "ORDER BY COALESCE(s.last_activated_at, s.updated_at) DESC, s.id DESC");
    QList<ChatSessionInfo> sessions;
    while (query.step())
        sessions.append(mapSessionInfo(query));

    // The usage of each session's answers, summed per model from the split-out token kinds (one walk of the
    // session index, which holds every column read). Answers billed per image have no tokens: they are
    // counted per model, size and quality from their usage object, read only for those rows.
    SqlStatement usage(db.handle(),
                       "SELECT session_id, model, SUM(text_input_tokens), SUM(image_input_tokens), "
                       "SUM(text_output_tokens), SUM(image_output_tokens) "
                       "FROM message_usage WHERE text_input_tokens + image_input_tokens + "
                       "text_output_tokens + image_output_tokens > 0 "
                       "GROUP BY session_id, model ORDER BY session_id, model");
    // Both usage queries feed this map. Their WHERE clauses split the rows at a token sum of 0, so
    // no answer is counted twice; a NULL among the four columns makes the sum NULL and matches
    // neither.
    QHash<qint64, QList<ImageUsage>> usageBySession;
    SqlStatement perImage(db.handle(), "SELECT session_id, model, usage_json, COUNT(*) FROM message_usage "
                                       "WHERE text_input_tokens + image_input_tokens + text_output_tokens + "
                                       "image_output_tokens = 0 GROUP BY session_id, model, usage_json");
    while (perImage.step()) {
        std::optional<ImageUsage> each =
            ImageUsage::fromJson(perImage.utf8View(2), perImage.optionalText(1).value_or(QString()));
        // A group whose usage text does not parse is left out of the totals instead of failing the
        // load.
        if (!each)
            continue;
        // A group is the answers of one session and model with identical usage text, so one parsed
        // object stands for all: 3 answers of 2 images each give 6 images.
        const qint64 answers = toInt(perImage, 3);
        ImageUsage sum = each->isPerImage()
                             ? ImageUsage::perImage(each->model, each->images * answers, each->imageSize,
                                                    each->imageQuality)
                             : *each; // a token usage that reported nothing: zero, whatever the count
        // The JSON describes a single answer and would not match the sum.
        sum.json.clear();
        usageBySession[perImage.integer(0)].append(std::move(sum));
    }
    while (usage.step()) {
        ImageUsage sum{.model = usage.optionalText(1).value_or(QString()),
                       .inputTextTokens = toInt(usage, 2),
                       .inputImageTokens = toInt(usage, 3),
                       .outputTextTokens = toInt(usage, 4),
                       .outputImageTokens = toInt(usage, 5)};
        // The optionals were filled just above, so dereferencing them is valid: 120 text and 300
        // image tokens give 420 input tokens.
        sum.inputTokens = *sum.inputTextTokens + *sum.inputImageTokens;
        sum.outputTokens = *sum.outputTextTokens + *sum.outputImageTokens;
        usageBySession[usage.integer(0)].append(std::move(sum));
    }
    // A session without usage gets an empty list.
    for (ChatSessionInfo &session : sessions)
        session.usageByModel = usageBySession.value(session.id);
    return sessions;
}

void requireExisting(SqliteDatabase &db, qint64 sessionId)
{
    SqlStatement query(db.handle(), "SELECT 1 FROM sessions WHERE id = ?");
    query.bind(1, sessionId);
    if (!query.step())
        throw Failure(QStringLiteral("这个会话已不存在（已被删除或清空），内容没有保存。"));
}

// Opens no transaction of its own, so it can run inside a caller's, as in clearMessages(). An
// unknown id changes nothing.
void touch(SqliteDatabase &db, qint64 sessionId, const QString &timestamp)
{
    SqlStatement update(db.handle(), "UPDATE sessions SET updated_at = ? WHERE id = ?");
    update.bind(1, timestamp).bind(2, sessionId).run();
}

// A blank title keeps the old one. The new updated_at does not move a session that has been
// activated, since loadAll() sorts by last_activated_at first.
void rename(SqliteDatabase &db, qint64 sessionId, const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        return;
    SqlStatement update(db.handle(), "UPDATE sessions SET title = ?, updated_at = ? WHERE id = ?");
    update.bind(1, trimmed).bind(2, Timestamp::now().toString()).bind(3, sessionId).run();
}

void remove(SqliteDatabase &db, qint64 sessionId)
{
    // Rows that carry the session id go before the session itself, and the remembered id is
    // checked in the same transaction.
    db.transaction([&] {
        for (const char *sql :
             {"DELETE FROM generated_images WHERE session_id = ?",
              "DELETE FROM messages WHERE session_id = ?",
              "DELETE FROM session_switch_logs WHERE session_id = ?", "DELETE FROM sessions WHERE id = ?"}) {
            SqlStatement statement(db.handle(), sql);
            statement.bind(1, sessionId).run();
        }
        // An empty optional never equals an id, so the key is removed only when it names this
        // session.
        if (parseId(AppStateRows::read(db, kLastActiveKey)) == sessionId)
            AppStateRows::remove(db, kLastActiveKey);
    });
}

// Leaves updated_at alone: opening a session moves it up the list but does not count as a change
// to it.
void activate(SqliteDatabase &db, qint64 sessionId)
{
    const QString now = Timestamp::now().toString();
    db.transaction([&] {
        SqlStatement update(db.handle(), "UPDATE sessions SET last_activated_at = ? WHERE id = ?");
        update.bind(1, now).bind(2, sessionId).run();
        AppStateRows::write(db, kLastActiveKey, QString::number(sessionId));
    });
}

// The id is not checked against the sessions table; latest() does that by looking for it in the
// list.
std::optional<qint64> lastActiveSessionId(SqliteDatabase &db)
{
    return parseId(AppStateRows::read(db, kLastActiveKey));
}

// Searches the full list so that the result carries its message count and usage. Without a
// remembered id, or when it matches no session, the front of the list is taken, the most recently
// used one.
std::optional<ChatSessionInfo> latest(SqliteDatabase &db)
{
    if (const auto remembered = lastActiveSessionId(db)) {
        for (const auto &session : loadAll(db)) {
            if (session.id == *remembered)
                return session;
        }
    }
    const auto sessions = loadAll(db);
    if (sessions.isEmpty())
        return std::nullopt;
    return sessions.front();
}

// Replaces only an automatic title. The new title normally lacks the prefix, so later messages
// leave it alone, as they do a title the user chose without it. A NULL title reads as empty and is
// kept.
void maybeRetitleFromMessage(SqliteDatabase &db, qint64 sessionId, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    SqlStatement query(db.handle(), "SELECT title FROM sessions WHERE id = ? LIMIT 1");
    query.bind(1, sessionId);
    if (!query.step())
        return;
    if (!query.optionalText(0).value_or(QString()).startsWith(kAutomaticPrefix))
        return;
    SqlStatement update(db.handle(), "UPDATE sessions SET title = ?, updated_at = ? WHERE id = ?");
    update.bind(1, titleFromPrompt(trimmed)).bind(2, Timestamp::now().toString()).bind(3, sessionId).run();
}

// The session row and its title stay; the deletions and the new updated_at commit together.
void clearMessages(SqliteDatabase &db, qint64 sessionId)
{
    db.transaction([&] {
        // An edit's open request has no message to take it along.
        for (const char *sql : {"DELETE FROM generated_images WHERE session_id = ?",
                                "DELETE FROM messages WHERE session_id = ?",
                                "DELETE FROM generation_requests WHERE session_id = ?"}) {
            SqlStatement statement(db.handle(), sql);
            statement.bind(1, sessionId).run();
        }
        touch(db, sessionId, Timestamp::now().toString());
    });
}

} // namespace SessionRows
