pragma Singleton
import QtQuick

// The one dark theme of the application.
QtObject {
    readonly property color primary: "#1D4ED8"
    readonly property color secondary: "#60A5FA"
    readonly property color tertiary: "#38BDF8"
    readonly property color error: "#B42318"
    readonly property color background: "#020617"
    readonly property color surface: "#0B1120"
    readonly property color card: "#111C34"
    readonly property color textPrimary: "#E5EEFF"
    readonly property color textSecondary: "#8EA4C8"
    readonly property color outline: "#223257"
    readonly property color outlineVariant: "#1B2946"
    readonly property color inputFill: "#0F172A"
    readonly property color inputBorder: Qt.rgba(0x60 / 255, 0xA5 / 255, 0xFA / 255, 0.95)
    readonly property color divider: Qt.rgba(0x22 / 255, 0x32 / 255, 0x57 / 255, 0.30)
    readonly property color cyan: "#67E8F9"

    readonly property string fontFamily: "Segoe UI"
    readonly property int cardRadius: 28
    readonly property int buttonRadius: 16
    readonly property int fieldRadius: 18
    readonly property int barRadius: 16
}
