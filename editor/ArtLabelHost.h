// The Qt side of the preview label: a small widget that stands in MainPanel
// for the windowless TArtLabel.
//
// It keeps a TWinControl for the panel (its client rectangle is the panel's
// area inside the bevel, in panel coordinates), places the label on it, and
// keeps itself exactly on the label's bounds. It forwards the panel's resizes
// (the aligned label follows), repaints (the label paints onto a surface that
// holds the panel's colour, shown in one block), mouse enter and leave, and the
// label's repaint requests (a deferred Qt update).
//
// The label is owned by the window; it must outlive this widget's use of it,
// or be detached first with Detach().
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "platform/controls/Controls.h"
#include "platform/raster/Graphics.h"

namespace kalvero {

class TArtLabel;

class TArtLabelHost : public QWidget {
    Q_OBJECT
public:
    // Panel: the widget whose contents rectangle the label's parent stands for.
    TArtLabelHost(QWidget* Panel, TArtLabel& Label);
    ~TArtLabelHost() override;

    TWinControl& ParentControl() { return FParentControl; }
    // The pixels last shown (the label's surface after its last repaint).
    const TBitmap& Surface() const { return FSurface; }
    // How many repaints the label has been given.
    int PaintCount() const { return FPaintCount; }
    // Whether Surface() shows the label as it is now: false from the label's
    // repaint request until that repaint has been done.
    bool SurfaceCurrent() const { return FSurfaceCurrent; }
    // Takes the label off its parent; after this the host draws nothing.
    void Detach();

    // Errors raised while the label renders inside a Qt event (a resize, a
    // repaint) end here; the window shows them after the event.
    std::function<void(const std::string&)> OnError;
    // Called when the label has taken a new size (and this widget with it).
    std::function<void()> OnLabelResize;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    // Takes the panel's present contents rectangle as the parent's client area.
    void SyncToPanel();
    void FollowLabel();
    void Report(const std::string& Message);
    // A render that could not get its memory, told with the label's size.
    void ReportOutOfMemory();

    QWidget* FPanel;
    TArtLabel* FLabel;
    TWinControl FParentControl;
    TBitmap FSurface;
    int FPaintCount = 0;
    bool FSurfaceCurrent = false;
};

}  // namespace kalvero
