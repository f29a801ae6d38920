#pragma once
// The list of credential groups: one row per schema file, with the group's icon. A click on a
// row, its title or its icon reports the group.

#include "views/TableView.h"

#include <functional>
#include <memory>
#include <vector>

class TCredentialGroup;
class TImage;

class TCredentialGroupTableViewCell : public TTableViewCell {
    Q_OBJECT
public:
    explicit TCredentialGroupTableViewCell(TTableView* owner);
    // The base layout, then the title right of the icon: from the icon's width plus 40, and the
    // row's width minus the icon's width minus 90 wide.
    void LayoutSubviews() override;

    // 40 x 40 at 20, 10; drawn at its own size, not stretched.
    TImage* IconImage;
};

class TCredentialGroupTableView : public TTableView {
    Q_OBJECT
public:
    explicit TCredentialGroupTableView(QWidget* parent = nullptr);
    ~TCredentialGroupTableView() override;

    // Rebuilds every row from the schema files.
    void ReloadData() override;
    // The base behaviour, then OnGroupSelected with the row's group.
    void DidSelectRow(int section, int row) override;

    // Row i shows group i; replaced on every ReloadData.
    std::vector<std::unique_ptr<TCredentialGroup>> Groups;
    // The group lives until the next ReloadData.
    std::function<void(const TCredentialGroup&)> OnGroupSelected;
};
