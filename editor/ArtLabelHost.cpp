#include "editor/ArtLabelHost.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QTimer>

#include <exception>
#include <new>

#include "core/ArtSettings.h"
#include "editor/QtBridge.h"
#include "render/ArtLabel.h"

namespace kalvero {

TArtLabelHost::TArtLabelHost(QWidget* Panel, TArtLabel& Label) : QWidget(Panel), FPanel(Panel), FLabel(&Label) {
    setObjectName(QStringLiteral("ArtLabelHost"));
    // Every pixel comes from the label's surface.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FLabel->OnInvalidate = [this] {
        FSurfaceCurrent = false;
        update();
    };
    FLabel->OnResize = TNotifyEvent([this](TPersistent*) { FollowLabel(); });
    FLabel->SetParent(&FParentControl);
    FPanel->installEventFilter(this);
    // OnError and OnLabelResize are still empty here, so this first placement notifies no one.
    SyncToPanel();
}

TArtLabelHost::~TArtLabelHost() { Detach(); }

// The callbacks go before the parent, so that unparenting cannot call back into the host; a second
// call, as from the destructor, does nothing.
void TArtLabelHost::Detach() {
    if (!FLabel) return;
    FLabel->OnInvalidate = nullptr;
    FLabel->OnResize = nullptr;
    FLabel->SetParent(nullptr);
    FLabel = nullptr;
}

void TArtLabelHost::Report(const std::string& Message) {
    // Never open a dialog from inside a paint or resize: show it afterwards.
    if (!OnError) return;
    // With this as context, Qt drops the call if the host is destroyed first.
    QTimer::singleShot(0, this, [this, Message] {
        if (OnError) OnError(Message);
    });
}

void TArtLabelHost::ReportOutOfMemory() { Report(OutOfMemoryMessage(FLabel->Width(), FLabel->Height())); }

void TArtLabelHost::SyncToPanel() {
    if (!FLabel) return;
    // The panel's area inside its bevel, in panel coordinates.
    QRect Client = FPanel->contentsRect();
    if (auto* Frame = qobject_cast<QFrame*>(FPanel)) Client = Frame->contentsRect();
    try {
        // Right and bottom are exclusive, unlike QRect's: contents at x 2, 300 wide, end at 302,
        // not 301.
        FParentControl.SetClientRect(Rect(Client.left(), Client.top(), Client.left() + std::max(0, Client.width()),
                                          Client.top() + std::max(0, Client.height())));
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& E) {
        Report(E.what());
    }
    FollowLabel();
}

void TArtLabelHost::FollowLabel() {
    if (!FLabel) return;
    const QRect Bounds(FLabel->Left(), FLabel->Top(), FLabel->Width(), FLabel->Height());
    // Compared before setGeometry, after which the sizes would agree; a mere move does not call
    // OnLabelResize.
    const bool Resized = Bounds.size() != geometry().size();
    if (geometry() != Bounds) setGeometry(Bounds);
    setVisible(FLabel->Visible());
    if (Resized && OnLabelResize) OnLabelResize();
}

bool TArtLabelHost::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FPanel && Event->type() == QEvent::Resize) SyncToPanel();
    return QWidget::eventFilter(Watched, Event);
}

void TArtLabelHost::paintEvent(QPaintEvent*) {
    if (!FLabel) return;
    FollowLabel();
    try {
        FLabel->PrepareSurface(FSurface);
        ++FPaintCount;
        // Stays false when PaintTo throws, though the attempt is already counted.
        FSurfaceCurrent = false;
        FLabel->PaintTo(FSurface);
        FSurfaceCurrent = true;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (const std::exception& E) {
        Report(E.what());
    }
    QPainter Painter(this);
    // After a failed render this still shows what FSurface holds; a null image needs the fill,
    // since Qt clears nothing under WA_OpaquePaintEvent.
    const QImage Image = ToQImage(FSurface);
    if (Image.isNull())
        Painter.fillRect(rect(), ToQColor(FParentControl.Color()));
    else
        Painter.drawImage(0, 0, Image);
}

void TArtLabelHost::enterEvent(QEnterEvent* Event) {
    if (FLabel) FLabel->Perform(CM_MOUSEENTER);
    QWidget::enterEvent(Event);
}

void TArtLabelHost::leaveEvent(QEvent* Event) {
    if (FLabel) FLabel->Perform(CM_MOUSELEAVE);
    QWidget::leaveEvent(Event);
}

}  // namespace kalvero
