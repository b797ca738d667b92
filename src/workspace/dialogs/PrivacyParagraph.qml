import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

Label {
    property bool strong: false
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    color: strong ? Theme.textPrimary : Theme.textSecondary
    font.pixelSize: strong ? 16 : 14
    font.weight: strong ? Font.Bold : Font.Normal
    lineHeight: 1.35
}
