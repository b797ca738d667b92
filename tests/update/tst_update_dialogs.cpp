/*
 * Loads the QML of the update dialogs into a real window and checks that dialogs and flow stay in
 * step in both directions. init builds service, flow and view in that order, each on the one
 * before; a test then calls the flow, waits for the dialog to follow, acts on the dialog and looks
 * at the flow again. Offers are handed to the flow directly, without a check for updates.
 */
#include "AsyncTestSupport.h"
#include "ProcessDesktop.h"
#include "UpdateFlow.h"
#include "UpdateService.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(Velora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velora_UpdatePlugin)

/// The update dialogs as QML shows them, bound to a real UpdateFlow.
class UpdateDialogsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void clickOutside_data();
    void clickOutside();
    void progressDialogShowsTheFlowsTexts();

private:
    // Looks the dialog up by its QML objectName, through all levels below the root; null if none
    // has that name.
    QObject *dialog(const char *name) const { return m_view->rootObject()->findChild<QObject *>(name); }

    ProcessDesktop m_desktop;
    QTemporaryDir m_installation;
    std::unique_ptr<UpdateService> m_service;
    std::unique_ptr<UpdateFlow> m_flow;
    std::unique_ptr<QQuickView> m_view;
};

void UpdateDialogsTest::init()
{
    UpdateConfig config;
    config.executablePath = m_installation.filePath("velora"); // a folder the update can go to
    m_service = std::make_unique<UpdateService>(config, m_desktop);
    m_flow = std::make_unique<UpdateFlow>(
        *m_service, [](const QString &) {}, [](int) {});
    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // setSource creates the root object, so the flow has to be set before it for the first
    // bindings to see it.
    m_view->setInitialProperties({{"flow", QVariant::fromValue<QObject *>(m_flow.get())}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Velora/Update/qml/UpdateDialogs.qml")));
    QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(m_view->errors().value(0).toString()));
    m_view->resize(800, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void UpdateDialogsTest::cleanup()
{
    // Taken down against the order of init: the QML bindings use the flow, and the flow was built
    // on the service.
    m_view.reset();
    m_flow.reset();
    m_service.reset();
}

void UpdateDialogsTest::clickOutside_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("unforced closes") << false;
    QTest::newRow("forced stays") << true;
}

void UpdateDialogsTest::clickOutside()
{
    QFETCH(bool, forced);
    VersionInfo info;
    info.version = "1.3.0";
    info.isForced = forced;
    m_flow->showUpdateDialog(info);
    QObject *offer = dialog("updateOfferDialog");
    QVERIFY(offer);
    QTRY_VERIFY(offer->property("opened").toBool());
    QCOMPARE(offer->property("title").toString(), QStringLiteral("🎉 发现新版本"));

    // (5, 5) is in the corner of the 800 by 600 window, clear of the dialog.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    if (forced) {
        // A popup starts closing on the press itself: still open after it means it stays.
        QVERIFY(offer->property("opened").toBool());
        QVERIFY(m_flow->offerVisible());
    } else {
        // visible stays true while a closing transition runs, hence the retry.
        QTRY_VERIFY(!offer->property("visible").toBool());
        QVERIFY(!m_flow->offerVisible());
    }
}

void UpdateDialogsTest::progressDialogShowsTheFlowsTexts()
{
    VersionInfo info;
    info.version = "1.3.0";
    info.downloadUrl = "https://velora.test/download";
    m_flow->showUpdateDialog(info);
    m_desktop.canOpen = true;
    m_flow->downloadUpdate(); // a web page: the result dialog follows at once
    QObject *result = dialog("updateResultDialog");
    QTRY_VERIFY(result->property("opened").toBool());
    QCOMPARE(result->property("title").toString(), QStringLiteral("🚀 更新已准备好"));
    // The accept goes in at the dialog; the flow's own flag has to follow.
    QMetaObject::invokeMethod(result, "accept");
    QTRY_VERIFY(!m_flow->resultVisible());
}

QTEST_MAIN(UpdateDialogsTest)
#include "tst_update_dialogs.moc"
