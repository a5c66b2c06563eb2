// The window's gallery of preset looks: a button each, whose picture is the
// look drawn with the window's own text, font and size, a moment after they
// change (a timer, so that typing does not wait for twelve renders), and
// whose click applies the look as one undo step.
#include <QColor>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "core/Presets.h"
#include "core/Render.h"
#include "editor/FormControls.h"
#include "editor/MainFormPrivate.h"
#include "editor/QtBridge.h"

namespace kalvero {

namespace {

// A picture's size, and the largest size it draws the text at: a preset's
// strokes and radii are drawn for the sizes of a window's text, and a
// picture of a banner's size would take long to draw and then shrink.
constexpr QSize kPictureSize{66, 24};
constexpr int32_t kPictureTextSize = 48;
// How long after the last change of the text, font or size the pictures are
// drawn again.
constexpr int kPictureDelay = 250;

// "neon" as its button's caption and name part: "Neon".
QString Title(const char* Name) {
    QString T = QString::fromLatin1(Name);
    if (!T.isEmpty()) T[0] = T[0].toUpper();
    return T;
}

}  // namespace

void TMainForm::CreatePresetButtons() {
    for (const char* Name : PresetNames()) {
        auto* Button = Named(new QToolButton(PresetGroupBox), (Title(Name) + "PresetButton").toLatin1().constData());
        Button->setToolTip(Title(Name));
        Button->setAccessibleName(Title(Name) + " preset");
        Button->setProperty("preset", QString::fromLatin1(Name));
        Button->setIconSize(kPictureSize);
        Button->setAutoRaise(true);
        PresetButtons.push_back(Button);
    }
    FPresetTimer = new QTimer(this);
    FPresetTimer->setSingleShot(true);
    FPresetTimer->setInterval(kPictureDelay);
    connect(FPresetTimer, &QTimer::timeout, this, [this] { UpdatePresetPictures(); });
}

void TMainForm::SchedulePresetPictures() {
    const TArtSettings& S = FShown.Settings;
    if (FPresetsDrawnFor && *FPresetsDrawnFor == std::tuple(S.Text, S.FontName, S.Size)) return;
    FPresetTimer->start();
}

void TMainForm::UpdatePresetPictures() {
    FPresetTimer->stop();
    const TArtSettings Base = ReadControls();
    FPresetsDrawnFor = std::tuple(Base.Text, Base.FontName, Base.Size);
    for (QToolButton* Button : PresetButtons) {
        const std::string Name = Button->property("preset").toString().toStdString();
        QPixmap Picture(kPictureSize);
        Picture.fill(Qt::transparent);
        // A look that cannot be drawn (its document gone, a text too large)
        // leaves its picture empty; its click tells why.
        try {
            TArtSettings S = ApplyPreset(Base, Name, FFontFamilies);
            S.Size = std::min(S.Size, kPictureTextSize);
            TRenderOptions Options;
            Options.Canvas.Padding = 4;
            const TRenderResult R = RenderArt(S, Options);
            const QImage Image = ToQImage(*R.Bitmap);
            Picture.fill(ToQColor(S.BackgroundColor));
            const QImage Fitted = Image.scaled(kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter Canvas(&Picture);
            Canvas.drawImage((kPictureSize.width() - Fitted.width()) / 2, (kPictureSize.height() - Fitted.height()) / 2,
                             Fitted);
        } catch (const std::exception&) {
        }
        Button->setIcon(QIcon(Picture));
    }
}

void TMainForm::PresetButtonClick(QObject* Sender) {
    auto* Button = qobject_cast<QToolButton*>(Sender);
    if (!Button) return;
    const TArtState Before = FShown;
    TArtState After{ApplyPreset(ReadControls(), Button->property("preset").toString().toStdString(), FFontFamilies),
                    FTexture, Image->ShowHint()};
    // A look without a texture lets the picture go, as the switch does.
    if (!After.Settings.Texture) {
        After.Texture = nullptr;
        After.ShowHint = false;
    }
    if (After == Before) return;
    ApplyState(After);
    PushStep(Before, After, QStringLiteral("Preset %1").arg(Button->toolTip()));
}

}  // namespace kalvero
