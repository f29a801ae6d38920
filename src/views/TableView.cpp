/*
 * Implements the table view and its strips. The view owns a scroll area whose content widget is
 * the Qt parent of every strip. Each Add call hands its strip to Place, which stacks it at
 * nextTop_ plus origin_ and grows the content to reach the strip's bottom. Clear resets that
 * cursor from the current scroll offset and hands every strip to deleteLater. Rows track press and
 * release themselves and, through RunUserAction, select themselves and tell the view, which
 * deselects the others; every wheel event is passed up to the window by ForwardWheelToWindow.
 */
#include "views/TableView.h"

#include "views/Graphics.h"
#include "views/UserAction.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Fill and text colour shared by section headers and footers.
const QColor kStripColor(0xE1, 0xE4, 0xE9);
const QColor kStripTextColor(0x4C, 0x59, 0x6E);

// The scroll area of a table view: it takes no keyboard focus and leaves the wheel to the window.
class TableScrollArea : public QScrollArea {
public:
    explicit TableScrollArea(QWidget* parent) : QScrollArea(parent) {}

protected:
    // Wheel events of a scroll area arrive through its viewport, so the position is mapped from
    // the viewport.
    void wheelEvent(QWheelEvent* event) override { ForwardWheelToWindow(viewport(), event); }
};

// Installed as the vertical bar of every table view's area, so the wheel over the bar also reaches
// the window.
class TableScrollBar : public QScrollBar {
public:
    explicit TableScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    // QScrollBar handles the wheel in event(), before any wheelEvent.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return QScrollBar::event(event);
        // Returning true marks the event handled, so QScrollBar never scrolls by it; the window's
        // answer has already been copied into it.
        ForwardWheelToWindow(this, static_cast<QWheelEvent*>(event));
        return true;
    }
};

} // namespace

void ForwardWheelToWindow(QWidget* from, QWheelEvent* wheel) {
    // The target is the top-level window of from; only the position is remapped into its
    // coordinates, while the deltas, buttons, modifiers, phase and source are copied as they are.
    QWidget* top = from->window();
    QWheelEvent forwarded(from->mapTo(top, wheel->position()), wheel->globalPosition(), wheel->pixelDelta(),
                          wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                          wheel->inverted(), wheel->source());
    // Starts ignored, so acceptance afterwards means the window took it; when from is the window
    // itself nothing is sent and the original ends ignored.
    forwarded.ignore();
    if (top != from)
        QCoreApplication::sendEvent(top, &forwarded);
    // Copying acceptance back tells Qt whether to keep propagating the original to parent widgets.
    wheel->setAccepted(forwarded.isAccepted());
}

// ---- strips ---------------------------------------------------------------------------------

TTableViewStrip::TTableViewStrip(TTableView* owner, int height) : QWidget(owner->Content()), owner_(owner) {
    // Hidden until the table view adds it.
    hide();
    // Width of the view at creation; Place sets the width again when the strip is added.
    resize(owner->width(), height);
}

void TTableViewStrip::wheelEvent(QWheelEvent* event) {
    ForwardWheelToWindow(this, event);
}

TTableViewCell::TTableViewCell(TTableView* owner, int height) : TTableViewStrip(owner, height) {
    // The paint event covers the whole row with a picture or the view colour, so Qt need not erase
    // it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    TitleLabel = CreateChild<QLabel>(this);
    TitleLabel->setFont(ArialFont(PointsToPixels(11), true));
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Presses on the title fall through to the row, so the row's own press and release handlers
    // see every click on it.
    TitleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetTextColor(TitleLabel, Qt::black);
}

void TTableViewCell::SetSelected(bool value) {
    selected_ = value;
    SetTextColor(TitleLabel, value ? Qt::white : Qt::black);
    // Reloads from the stored file name; if the result is null, paintEvent fills the row with the
    // view colour instead.
    background_ = LoadPicture(value ? selectedBackgroundFile_ : backgroundFile_);
    update();
}

void TTableViewCell::LayoutSubviews() {
    TitleLabel->setGeometry(20, 0, width() - 40, height());
}

void TTableViewCell::CellClicked() {
    // Selected before DidSelectRow, whose pass skips this section and row and so leaves it
    // selected.
    SetSelected(true);
    Owner()->DidSelectRow(Section, Row);
}

void TTableViewCell::SetBackgroundImage(const std::string& fileName) {
    backgroundFile_ = fileName;
    background_ = LoadPicture(fileName);
    update();
}

void TTableViewCell::SetSelectedBackgroundImage(const std::string& fileName) {
    selectedBackgroundFile_ = fileName;
    // While not selected, the name is only kept for the next SetSelected(true).
    if (selected_) {
        background_ = LoadPicture(fileName);
        update();
    }
}

void TTableViewCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A null picture (no file set or none loaded) falls back to the view's colour.
    if (background_.isNull())
        painter.fillRect(rect(), Owner()->Color());
    else
        painter.drawPixmap(rect(), background_);
}

void TTableViewCell::mousePressEvent(QMouseEvent* event) {
    // Only marks the press; selection waits for a release inside the row.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void TTableViewCell::mouseReleaseEvent(QMouseEvent* event) {
    // A release that did not follow a left press on this row is ignored.
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // Releasing outside the row cancels the click; the selection runs through RunUserAction, so an
    // exception from its handlers is reported instead of crossing Qt's event dispatch.
    if (rect().contains(event->position().toPoint()))
        RunUserAction([this] { CellClicked(); });
}

TTableViewSectionHeader::TTableViewSectionHeader(TTableView* owner) : TTableViewStrip(owner, 40) {
    SetBackgroundColor(this, kStripColor);
    TitleLabel = CreateChild<QLabel>(this);
    TitleLabel->setFont(ArialFont(PointsToPixels(11), true));
    TitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetTextColor(TitleLabel, kStripTextColor);
}

void TTableViewSectionHeader::LayoutSubviews() {
    // Starts 10 pixels down and reaches the bottom, so in the 40-pixel strip the title is 30
    // pixels tall from y 10.
    TitleLabel->setGeometry(30, 10, width() - 60, height() - 10);
}

TTableViewSectionFooter::TTableViewSectionFooter(TTableView* owner) : TTableViewStrip(owner, 55) {
    SetBackgroundColor(this, kStripColor);
    TextArea = CreateChild<QLabel>(this);
    TextArea->setFont(ArialFont(PointsToPixels(8), true));
    TextArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Plain text, so footer text with markup characters shows as written.
    TextArea->setTextFormat(Qt::PlainText);
    TextArea->setWordWrap(true);
    TextArea->setFocusPolicy(Qt::NoFocus);
    SetTextColor(TextArea, kStripTextColor);
}

void TTableViewSectionFooter::LayoutSubviews() {
    // In the 55-pixel footer the text is 40 pixels tall from y 5, leaving 10 pixels below it.
    TextArea->setGeometry(30, 5, width() - 60, height() - 15);
}

// ---- the view -------------------------------------------------------------------------------

TTableView::TTableView(QWidget* parent) : QWidget(parent) {
    // Neither the view nor its scroll area takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    scrollArea_ = CreateChild<TableScrollArea>(this);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    // Replaced before the policies are set, so the wheel-forwarding bar is the one the area shows.
    scrollArea_->setVerticalScrollBar(CreateChild<TableScrollBar>(scrollArea_));
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content keeps the size given by Place, Clear, SetContentHeight and resizeEvent; the area
    // only scrolls it.
    scrollArea_->setWidgetResizable(false);
    content_ = CreateChild<QWidget>(scrollArea_);
    // Empty until strips are added.
    content_->resize(0, 0);
    scrollArea_->setWidget(content_);
    // The arrows move the content 8 pixels; a page is the visible height (set by the area).
    scrollArea_->verticalScrollBar()->setSingleStep(8);
    // Tracking changes the value while the thumb is dragged, not only on release.
    scrollArea_->verticalScrollBar()->setTracking(true);
    SetColor(Qt::white);
}

TTableView::~TTableView() = default;

void TTableView::SetColor(const QColor& color) {
    color_ = color;
    // View, viewport and content are painted alike, so space the strips do not cover matches a
    // row's fallback colour.
    SetBackgroundColor(this, color);
    SetBackgroundColor(scrollArea_->viewport(), color);
    SetBackgroundColor(content_, color);
}

void TTableView::resizeEvent(QResizeEvent*) {
    // The area fills the view; the content follows only in width, keeping the height the strips
    // gave it.
    scrollArea_->setGeometry(rect());
    content_->resize(width(), content_->height());
}

void TTableView::ReloadData() {
    Clear();
}

void TTableView::SelectRow(int section, int row) {
    // A click may rebuild the list; walk the rows as they were.
    std::vector<QPointer<TTableViewCell>> rows(cells_.begin(), cells_.end());
    for (const auto& cell : rows) {
        if (cell && cell->Section == section && cell->Row == row)
            cell->CellClicked();
    }
}

void TTableView::DidSelectRow(int section, int row) {
    // Rows are matched by their Section and Row fields, not by position; every row with the given
    // pair keeps its state.
    for (TTableViewCell* cell : cells_) {
        if (cell->Section != section || cell->Row != row)
            cell->SetSelected(false);
    }
}

void TTableView::Clear() {
    // Example: cleared while scrolled to 120, nextTop_ becomes -120 and origin_ 120, so the next
    // strip goes to content y 0 while NextTop reports -120.
    nextTop_ = -ScrollOffset();
    origin_ = ScrollOffset();
    // The click that led here may still be running in one of the rows, so the strips are
    // taken out of sight now and destroyed once control is back in the event loop.
    const auto discard = [](TTableViewStrip* strip) {
        strip->hide();
        strip->deleteLater();
    };
    std::for_each(cells_.begin(), cells_.end(), discard);
    std::for_each(headersAndFooters_.begin(), headersAndFooters_.end(), discard);
    // Both lists are emptied at once, so later Add calls, SelectRow and DidSelectRow never touch
    // the discarded strips.
    cells_.clear();
    headersAndFooters_.clear();
    // Height 0 shrinks the scroll range, and the next Place grows it from zero.
    content_->resize(width(), 0);
}

void TTableView::Place(TTableViewStrip* strip) {
    // Width is reset to the view's current width, whatever the strip was built with.
    strip->setGeometry(0, nextTop_ + origin_, width(), strip->height());
    // Laid out after the geometry is set, since the layouts use width() and height().
    strip->LayoutStrip();
    strip->show();
    // Example: with origin 0, a 40-pixel header and two 60-pixel rows reach bottoms 40, 100 and
    // 160; the content only grows, so a larger height set through SetContentHeight is kept.
    nextTop_ += strip->height();
    const int bottom = nextTop_ + origin_;
    if (bottom > content_->height())
        content_->resize(width(), bottom);
}

TTableViewSectionHeader* TTableView::AddSectionHeader(std::unique_ptr<TTableViewSectionHeader> header) {
    Place(header.get());
    headersAndFooters_.push_back(header.get());
    return header.release(); // owned by the content from here on
}

TTableViewCell* TTableView::AddCell(std::unique_ptr<TTableViewCell> cell) {
    Place(cell.get());
    // Only rows enter cells_, so SelectRow and DidSelectRow never see headers or footers.
    cells_.push_back(cell.get());
    return cell.release();
}

TTableViewSectionFooter* TTableView::AddSectionFooter(std::unique_ptr<TTableViewSectionFooter> footer) {
    Place(footer.get());
    headersAndFooters_.push_back(footer.get());
    return footer.release();
}

void TTableView::ScrollTo(int position) {
    // The scroll bar clamps the value to its range, which follows the content height.
    scrollArea_->verticalScrollBar()->setValue(position);
}

int TTableView::ScrollOffset() const {
    return scrollArea_->verticalScrollBar()->value();
}

void TTableView::ScrollPage(bool down) {
    scrollArea_->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                                         : QAbstractSlider::SliderPageStepSub);
}

void TTableView::SetContentHeight(int height) {
    // Later Place calls grow the content again only when a strip reaches below this height.
    content_->resize(width(), height);
}

int TTableView::ContentHeight() const {
    return content_->height();
}
