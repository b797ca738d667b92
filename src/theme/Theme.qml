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
    // The keyboard focus ring on the dark pages and on the light ones (see FocusRing).
    readonly property color focusRing: cyan
    readonly property color focusRingOnLight: "#000000"

    // Shades the views lean on besides the roles above.
    readonly property color backdropTop: "#06102A"
    readonly property color heroTop: "#13244A"
    readonly property color heroChip: Qt.rgba(0x02 / 255, 0x06 / 255, 0x17 / 255, 0.55)
    readonly property color panelFill: Qt.rgba(0x0B / 255, 0x11 / 255, 0x20 / 255, 0.92)
    readonly property color composerFill: Qt.rgba(0x0B / 255, 0x11 / 255, 0x20 / 255, 0.96)
    readonly property color stripFill: Qt.rgba(0x11 / 255, 0x1C / 255, 0x34 / 255, 0.7)
    readonly property color pillFill: Qt.rgba(0x11 / 255, 0x1C / 255, 0x34 / 255, 0.92)
    readonly property color activeRow: Qt.rgba(0x1D / 255, 0x4E / 255, 0xD8 / 255, 0.28)
    readonly property color disabledButton: "#334155"
    readonly property color disabledText: "#56657F"
    readonly property color userAvatarTop: "#2563EB"
    readonly property color botAvatarTop: "#0E7490"
    readonly property color botAvatarBottom: "#1E3A8A"
    readonly property color tileLoading: "#CBD5E1"
    readonly property color tileLoadingText: "#475569"
    readonly property color previewText: "#CBD5E1"
    readonly property color previewBackdrop: Qt.rgba(0, 0, 0, 0.9)
    readonly property color shimmerBand: Qt.rgba(0.9, 0.93, 1, 0.35)
    readonly property color cardSweep: Qt.rgba(0.38, 0.65, 0.98, 0.16)
    // The composer's glow cycles through these.
    readonly property var composerTints: ["#38BDF8", "#60A5FA", "#818CF8", "#22D3EE", "#34D399", "#A78BFA"]

    readonly property string fontFamily: "Segoe UI"
    readonly property int cardRadius: 28
    readonly property int buttonRadius: 16
    readonly property int fieldRadius: 18
    readonly property int barRadius: 16
}
