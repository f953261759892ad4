#pragma once

#include "overlay/records/VisualStyle.h"

#include <QColor>
#include <QJSValue>
#include <QObject>

// The palette and the theme's colours as the views read them. The owner keeps
// `dark` in step with the effective appearance and `theme` with the setting.
class ThemePalette : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentSecondary READ accentSecondary NOTIFY changed)
    Q_PROPERTY(QColor bg READ bg NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor surfaceElevated READ surfaceElevated NOTIFY changed)
    Q_PROPERTY(QColor sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QColor border READ border NOTIFY changed)
    Q_PROPERTY(QColor borderLight READ borderLight NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
    Q_PROPERTY(QColor surfaceLight READ surfaceLight NOTIFY changed)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY changed)
    Q_PROPERTY(QColor successGreen READ successGreen CONSTANT)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY changed)
    Q_PROPERTY(QColor systemOrange READ systemOrange CONSTANT)
    Q_PROPERTY(QColor systemRed READ systemRed CONSTANT)
    Q_PROPERTY(QColor systemGreen READ systemGreen CONSTANT)
    Q_PROPERTY(QColor systemBlue READ systemBlue CONSTANT)
    Q_PROPERTY(QColor systemPurple READ systemPurple CONSTANT)
    // The controls' own shades (fields, tracks, pressed and hovered states,
    // the dimming under sheets), in step with the appearance.
    Q_PROPERTY(QColor controlFill READ controlFill NOTIFY changed)
    Q_PROPERTY(QColor controlHover READ controlHover NOTIFY changed)
    Q_PROPERTY(QColor controlPressed READ controlPressed NOTIFY changed)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY changed)
    Q_PROPERTY(QColor controlTrack READ controlTrack NOTIFY changed)
    Q_PROPERTY(QColor hoverFillStrong READ hoverFillStrong NOTIFY changed)
    Q_PROPERTY(QColor segmentSelected READ segmentSelected NOTIFY changed)
    Q_PROPERTY(QColor scrim READ scrim NOTIFY changed)
    // A status colour or a tag's hue as text that can be read on the
    // appearance's surfaces: `Colors.textTint(tint)`. A function held in a
    // property, so that a binding calling it reads the property and is
    // evaluated again when the appearance changes (a plain method call
    // would leave the text in the old appearance's tint).
    Q_PROPERTY(QJSValue textTint READ textTintFunction NOTIFY changed)
public:
    explicit ThemePalette(QObject* parent = nullptr);

    void setDark(bool dark);
    void setTheme(ColorTheme theme);

    bool dark() const { return m_dark; }
    ColorTheme theme() const { return m_theme; }
    QColor accent() const;
    QColor accentSecondary() const;
    QColor bg() const;
    QColor surface() const;
    QColor surfaceElevated() const;
    QColor sidebar() const;
    QColor border() const;
    QColor borderLight() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor hoverFill() const;
    QColor surfaceLight() const;
    QColor cardShadow() const;
    QColor successGreen() const;
    QColor windowBackground() const;
    QColor systemOrange() const;
    QColor systemRed() const;
    QColor systemGreen() const;
    QColor systemBlue() const;
    QColor systemPurple() const;
    QColor controlFill() const;
    QColor controlHover() const;
    QColor controlPressed() const;
    QColor controlBorder() const;
    QColor controlTrack() const;
    QColor hoverFillStrong() const;
    QColor segmentSelected() const;
    QColor scrim() const;
    Q_INVOKABLE QColor speakerColor(int index) const;
    // What `textTint` gives in the present appearance; views call `textTint`.
    Q_INVOKABLE QColor tintedText(const QColor& tint) const;
    QJSValue textTintFunction() const;

signals:
    void changed();

private:
    bool m_dark = true;
    ColorTheme m_theme = ColorTheme::ocean;
};
