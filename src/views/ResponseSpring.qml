import QtQuick

// A spring given as designers give one: the time one swing takes (`response`,
// seconds, at unit mass) and how much of the swing is damped away
// (`dampingFraction`, 1 settles without overshoot). SpringAnimation steps
// every 16 ms as velocity += spring·Δ − damping·velocity, so its constants
// are the stiffness and the damping coefficient scaled by that step.
SpringAnimation {
    property real response: 0.35
    property real dampingFraction: 0.85
    readonly property real angularFrequency: 2 * Math.PI / response
    spring: angularFrequency * angularFrequency * 0.016
    damping: 2 * dampingFraction * angularFrequency * 0.016
    epsilon: 0.01
}
