import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace

// The download control under one generated image: the button, and while it runs a thin bar and a status line.
ColumnLayout {
    id: control

    property ImageDownloadService service
    property var messageId: -1
    property int imageIndex: -1
    property bool alignRight: false

    spacing: 6

    ImageDownloadAction {
        id: action
        service: control.service
        messageId: control.messageId
        imageIndex: control.imageIndex
    }

    Button {
        objectName: "downloadButton"
        Layout.alignment: control.alignRight ? Qt.AlignRight : Qt.AlignLeft
        enabled: !action.isDownloading
        onClicked: action.handleDownload()
        padding: 8
        leftPadding: 14
        rightPadding: 14
        background: Rectangle {
            radius: 14
            color: Theme.inputFill
            border.color: Theme.outline
            opacity: action.isDownloading ? 0.7 : 1
        }
        contentItem: Row {
            spacing: 8
            // The share downloaded when the total is known; a spinning ring while it is not.
            Item {
                objectName: "downloadProgressIcon"
                width: 16
                height: 16
                visible: action.isDownloading
                anchors.verticalCenter: parent.verticalCenter
                SpinnerPainter {
                    anchors.fill: parent
                    color: Theme.secondary
                    lineWidth: 2
                    visible: action.progressValue >= 0
                    progress: Math.max(0, action.progressValue)
                }
                SpinnerPainter {
                    anchors.fill: parent
                    color: Theme.secondary
                    lineWidth: 2
                    visible: action.progressValue < 0
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                        running: action.isDownloading && action.progressValue < 0
                    }
                }
            }
            Label {
                visible: !action.isDownloading
                text: "⤓"
                color: Theme.secondary
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: action.buttonText
                color: Theme.textPrimary
                font.pixelSize: 13
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    ProgressBar {
        Layout.alignment: control.alignRight ? Qt.AlignRight : Qt.AlignLeft
        visible: action.hasProgress
        implicitWidth: 180
        implicitHeight: 6
        indeterminate: action.progressValue < 0
        value: Math.max(0, action.progressValue)
    }

    Label {
        Layout.alignment: control.alignRight ? Qt.AlignRight : Qt.AlignLeft
        Layout.maximumWidth: 220
        visible: action.hasProgress
        text: action.statusText
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.pixelSize: 11
    }
}
