import QtQuick
import Velora.Intro

Column {
    id: hero
    property string body
    readonly property var chips: ["本地会话自动恢复", "未完成生成继续轮询", "参考图扩图 / 局部重绘", "提示词模板与生图历史"]
    spacing: 0

    IntroHeadline {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(implicitWidth, hero.width)
        text: "全息创作中枢已就绪"
    }

    Item { width: 1; height: 14 }

    Text {
        objectName: "heroBody"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(760, hero.width)
        text: hero.body
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 15
        lineHeight: 1.55
        color: Qt.rgba(1, 1, 1, 0.76)
    }

    Item { width: 1; height: 18 }

    // One centred row when it fits, wrapping otherwise.
    Row {
        id: oneRow
        visible: false
        spacing: 10
        Repeater { model: hero.chips; IntroFeatureChip { required property string modelData; label: modelData } }
    }
    Flow {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(oneRow.implicitWidth, hero.width)
        spacing: 10
        Repeater { model: hero.chips; IntroFeatureChip { required property string modelData; label: modelData } }
    }
}
