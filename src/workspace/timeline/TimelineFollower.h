#pragma once

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>

/// Keeps a list view at its end from a request until the user scrolls it.
///
/// Rows are laid out after the request and grow when their images load; a single jump computed from the
/// view's estimated height stops short. While following, every change of the view's extent moves it to
/// its end again, so the last row ends above the bottom margin whenever its height settles.
class TimelineFollower : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    explicit TimelineFollower(QObject *parent = nullptr);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    bool following() const { return m_following; }

    /// Moves to the end (over 250 ms with an ease-out curve, or by a jump) and keeps the end in view.
    Q_INVOKABLE void follow(bool animated);

public Q_SLOTS:
    /// The user took the view over (drag, flick, wheel, scroll bar): stop following.
    void release();

Q_SIGNALS:
    void viewChanged();
    void followingChanged();

private Q_SLOTS:
    void schedule();

private:
    void reposition();
    qreal endOffset() const;
    void setFollowing(bool following);

    QPointer<QQuickItem> m_view;
    QPropertyAnimation m_animation;
    bool m_following = false;
    bool m_animateNext = false;
    bool m_scheduled = false;
};
