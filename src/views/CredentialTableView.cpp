/*
 * Keeps widgets only for the rows inside the scroll window. placed_ maps a row index to its cell,
 * and PlaceVisibleRows discards the cells that have left the window and creates those that have
 * entered it. Loading and clearing drop every cell and the selection before the shared listing is
 * swapped. Scrolling and resizing run the placement again. SelectRow goes through a placed cell's
 * click, or straight to DidSelectRow when the row has no widget.
 */
#include "views/CredentialTableView.h"

#include "base/Runtime.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"

#include <QScrollBar>

#include <algorithm>

namespace {

// Row r spans y from r*60 to r*60+59, so a scroll offset divided by 60 gives the first row in
// sight.
constexpr int kRowHeight = 60;

} // namespace

TCredentialTableView::TCredentialTableView(QWidget* parent) : TTableView(parent) {
    // Every move of the scroll bar works out again which rows need widgets.
    connect(ScrollArea()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceVisibleRows(); });
}

TCredentialTableView::~TCredentialTableView() = default;

int TCredentialTableView::RowCount() const {
    // Zero before the first load and after a clear, so every loop over rows is empty then.
    return credentials_ ? static_cast<int>(credentials_->Count()) : 0;
}

const TCredentialGroup* TCredentialTableView::Group() const {
    return credentials_ ? credentials_->Group().get() : nullptr;
}

TCredentialTableViewCell* TCredentialTableView::CellForRow(int row) const {
    // Holds only rows in sight, so a row scrolled away answers nullptr even though its data
    // exists.
    const auto found = placed_.find(row);
    return found == placed_.end() ? nullptr : found->second;
}

void TCredentialTableView::Discard(TCredentialTableViewCell* cell) {
    // The click that led here may still be running inside the row.
    cell->hide();
    // deleteLater waits until control is back in the event loop, and hide takes the cell off
    // screen at once.
    cell->deleteLater();
}

void TCredentialTableView::LoadCredentials(const TUser& user, const TCredentialGroup& group, int sortOrder,
                                           const std::string& searchText) {
    auto listing = TCredentialListing::ForGroup(user, group, sortOrder, searchText);
    // Read before SetContentHeight, because shrinking the content can pull the scroll bar back.
    const int offset = ScrollOffset();
    for (const auto& [row, cell] : placed_)
        Discard(cell);
    placed_.clear();
    // Old row indices mean nothing in the new listing.
    selected_.reset();
    // The old listing lives on while a running selection report still holds its own copy of the
    // pointer.
    credentials_ = std::move(listing);
    SetContentHeight(RowCount() * kRowHeight);
    // The scroll bar keeps the offset as far as the new content allows.
    ScrollTo(offset);
    PlaceVisibleRows();
}

void TCredentialTableView::ClearCredentials() {
    for (const auto& [row, cell] : placed_)
        Discard(cell);
    placed_.clear();
    selected_.reset();
    credentials_.reset();
    SetContentHeight(0);
    ScrollTo(0);
}

void TCredentialTableView::PlaceVisibleRows() {
    const int count = RowCount();
    const int top = ScrollOffset();
    // The area's own size, not its viewport's: a list loaded before it was ever shown has a
    // viewport Qt lays out only when the list appears, which would leave all but a row unplaced.
    const int height = std::max(1, ScrollArea()->maximumViewportSize().height());
    // Example: top 130, height 200 gives first 2 and last (130+199)/60 = 5, so rows 2 to 5. With
    // count 0, last is -1 and nothing is placed. An offset past the content makes first greater
    // than last.
    const int first = std::min(top / kRowHeight, count);
    const int last = std::min((top + height - 1) / kRowHeight, count - 1);

    for (auto it = placed_.begin(); it != placed_.end();) {
        if (it->first < first || it->first > last) {
            Discard(it->second);
            // erase returns the next iterator, so the loop does not step past a removed entry.
            it = placed_.erase(it);
        } else {
            ++it;
        }
    }
    const std::string& images = Runtime().ImagesFolder;
    for (int row = first; row <= last; ++row) {
        // A row that is already placed keeps its widget and state.
        if (placed_.count(row))
            continue;
        auto cell = std::make_unique<TCredentialTableViewCell>(this);
        cell->Section = 0;
        cell->Row = row;
        cell->SetBackgroundImage(images + "credential_cell_bkg.bmp");
        cell->SetSelectedBackgroundImage(images + "credential_cell_selected_bkg.bmp");
        // A selected row that scrolls back into sight gets its highlight back from selected_.
        if (selected_ == row)
            cell->SetSelected(true);
        cell->TitleLabel->setText(QString::fromUtf8(credentials_->Name(row).data(),
                                                    static_cast<qsizetype>(credentials_->Name(row).size())));
        cell->setGeometry(0, row * kRowHeight, width(), kRowHeight);
        cell->LayoutSubviews();
        cell->show();
        placed_[row] = cell.release(); // owned by the content from here on
    }
}

void TCredentialTableView::SelectRow(int section, int row) {
    // Another section or a row out of range is ignored.
    if (section != 0 || row < 0 || row >= RowCount())
        return;
    if (TCredentialTableViewCell* cell = CellForRow(row))
        cell->CellClicked();
    else
        DidSelectRow(section, row);
}

void TCredentialTableView::DidSelectRow([[maybe_unused]] int section, int row) {
    // Recorded even for a row without a widget, so placement highlights it when it comes into
    // sight.
    selected_ = row;
    // Only placed cells need their highlight removed. Unplaced rows take their state from
    // selected_ when they are created.
    for (const auto& [placedRow, cell] : placed_) {
        if (placedRow != row && cell->IsSelected())
            cell->SetSelected(false);
    }
    if (OnCredentialSelected && credentials_) {
        // A local copy, because the callback may load again and replace credentials_.
        const auto listing = credentials_;
        OnCredentialSelected(*listing, static_cast<size_t>(row));
    }
}

void TCredentialTableView::resizeEvent(QResizeEvent* event) {
    TTableView::resizeEvent(event);
    for (const auto& [row, cell] : placed_) {
        // Cells follow the view's width. A change in height can bring rows into or out of sight,
        // hence the placement below.
        cell->resize(width(), kRowHeight);
        cell->LayoutSubviews();
    }
    PlaceVisibleRows();
}
