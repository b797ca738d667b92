import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Download
import Velora.Workspace.Timeline

// The download control under one generated image: the button, and while it runs a thin bar and a status line
// beside it (beside, not below: the message keeps its height, so the timeline does not jump).
RowLayout {
    id: control

    property ImageDownloadService service
    property var messageId: -1
    property int imageIndex: -1
    // What assistive technology calls the image, so that the download buttons of several images differ.
    property string imageName
    property bool alignRight: false

    spacing: 10
    layoutDirection: alignRight ? Qt.RightToLeft : Qt.LeftToRight

    ImageDownloadAction {
        id: action
        service: control.service
        // Qt 6.4's qmllint knows no QML type for the action's qint64 id.
        messageId: control.messageId // qmllint disable type
        imageIndex: control.imageIndex
    }

    Button {
        objectName: "downloadButton"
        text: action.buttonText
        Accessible.description: control.imageName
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

    ColumnLayout {
        visible: action.hasProgress
        spacing: 4
        ProgressBar {
            implicitWidth: 180
            implicitHeight: 6
            indeterminate: action.progressValue < 0
            value: Math.max(0, action.progressValue)
        }

        Label {
            Layout.maximumWidth: 220
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
            text: action.statusText
            elide: Text.ElideRight
            color: Theme.textSecondary
            font.pixelSize: 11
        }
    }
}
