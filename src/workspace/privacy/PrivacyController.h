#pragma once

#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>
#include <QUrl>

class Desktop;

/// Privacy and local data: the notice, the sheet and page, the reference-image switch, the links and the
/// wipe of everything stored.
class PrivacyController : public QObject
{
    Q_OBJECT

public:
    PrivacyController(WorkspaceParts parts, Desktop &desktop, QObject *parent = nullptr);

    Q_INVOKABLE void showNotice();
    /// Shows the sheet, then runs the choice it was closed with.
    Q_INVOKABLE void showSheet();
    Q_INVOKABLE void openSettingsPage();
    /// Stores the reference-image switch, then moves it; a failed write leaves it as it was.
    Q_INVOKABLE void setRetainReferenceImages(bool retain);
    /// Stores whether saved images carry their story, then moves the switch; as above on failure.
    Q_INVOKABLE void setEmbedImageStory(bool embed);
    /// Stores how many generations run at once (1 to 4), then applies it; a failed write leaves it as it was.
    Q_INVOKABLE void setGenerationConcurrency(int concurrency);
    /// Stores the acknowledgement of the notice; false (after reporting) when it failed.
    QCoro::Task<bool> acknowledgeNotice();
    /// "我知道了": stores the acknowledgement, then announces noticeConfirmed(); the notice stays open on
    /// failure.
    Q_INVOKABLE void confirmNotice();
    /// Asks, wipes the store, starts over with one new session and shows the notice again.
    Q_INVOKABLE void clearAllLocalData();
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openSupportPage();

Q_SIGNALS:
    /// The notice was answered (or went away with the screen); what waited behind it may show now.
    void noticeClosed();
    /// The acknowledgement asked for by confirmNotice() is stored: the notice may close.
    void noticeConfirmed();

private:
    QCoro::Task<> noticeFlow();
    QCoro::Task<> confirmFlow();
    QCoro::Task<> sheetFlow();
    QCoro::Task<> settingsFlow();
    /// Writes a switch's `key`, then shows the value stored: `value`, or on failure the one it had.
    QCoro::Task<> switchFlow(QString key, bool value, QString failure, void (Draft::*set)(bool),
                             bool (Draft::*get)() const);
    QCoro::Task<> concurrencyFlow(int concurrency);
    QCoro::Task<> clearAllFlow();
    void openLink(const QUrl &url);

    WorkspaceParts m_parts;
    Desktop &m_desktop;
    Lifetime m_lifetime; // last: destroyed first
};
