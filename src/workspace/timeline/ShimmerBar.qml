import QtQuick
import Velora.Theme
import Velora.Workspace.Timeline

// A rounded bar with a light band that crosses it as `progress` runs from 0 to 1.
ShimmerPainter {
    radius: height / 2
    color: Theme.outline
    bandColor: Theme.shimmerBand
}
