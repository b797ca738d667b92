import QtQuick
import Velora.Theme

// A rounded bar with a light band that crosses it as `progress` runs from 0 to 1.
Rectangle {
    id: bar
    property real progress: 0
    radius: height / 2
    color: Theme.outline
    clip: true
    Rectangle {
        width: Math.max(24, bar.width * 0.35)
        height: bar.height
        x: -width + (bar.width + width) * bar.progress
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 0.5; color: Theme.shimmerBand }
            GradientStop { position: 1; color: "transparent" }
        }
    }
}
