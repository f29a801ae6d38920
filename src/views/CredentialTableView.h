#pragma once
// The list of one group's credentials, titled with their names. A group may hold 100,000
// credentials, so the list keeps them as one listing (names read, values still encrypted) and
// gives row widgets only to the rows in sight: scrolling places rows as they come into view.
// Everything else is a table view's: 60-pixel rows with their pictures, a content height of
// rows x 60, selection by click or SelectRow, and a click on the selected row reported again.

#include "views/TableView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class TCredentialGroup;
class TCredentialListing;
class TUser;

// A 60-pixel row whose title starts 20 pixels from the left edge.
class TCredentialTableViewCell : public TTableViewCell {
    Q_OBJECT
public:
    using TTableViewCell::TTableViewCell;
};

class TCredentialTableView : public TTableView {
    Q_OBJECT
public:
    explicit TCredentialTableView(QWidget* parent = nullptr);
    ~TCredentialTableView() override;

    // Replaces every row with the user's credentials of the group, filtered by the search text
    // and ordered by the sort order (those of TCredential::ListForGroup). No row is selected
    // afterwards; the scroll position stays where it was, as far as the new content reaches.
    // A load runs to its end without processing events, so no other load starts inside it.
    void LoadCredentials(const TUser& user, const TCredentialGroup& group, int sortOrder,
                         const std::string& searchText);
    // No rows and no credentials, the scroll position at the top.
    void ClearCredentials();
    // The list has no data of its own to reload from: it is cleared.
    void ReloadData() override { ClearCredentials(); }
    // Selects the row as a click on it would, whether it is in sight or not.
    void SelectRow(int section, int row) override;
    // The other rows back to normal, then OnCredentialSelected with the row.
    void DidSelectRow(int section, int row) override;

    // The credentials shown, row i showing row i of the listing; replaced on every load. None
    // before the first load.
    TCredentialListing* Credentials() const { return credentials_.get(); }
    int RowCount() const;
    // The selected row, if any.
    std::optional<int> SelectedRow() const { return selected_; }
    // The row's widget while the row is in sight, else nothing.
    TCredentialTableViewCell* CellForRow(int row) const;
    // The group whose credentials are shown, if any.
    const TCredentialGroup* Group() const;

    // The listing and the row clicked; the listing lives until the next load.
    std::function<void(TCredentialListing&, size_t)> OnCredentialSelected;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the rows in sight their widgets and takes them from the rows out of sight.
    void PlaceVisibleRows();
    void Discard(TCredentialTableViewCell* cell);

    // Shared so that a row's report keeps its listing alive through a load the report starts.
    std::shared_ptr<TCredentialListing> credentials_;
    std::map<int, TCredentialTableViewCell*> placed_;
    std::optional<int> selected_;
};
