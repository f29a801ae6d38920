/*
 * Lists the credential groups as one table section, one cell per group, showing the group's icon
 * and title. ReloadData rebuilds the cells from TCredentialGroup::LoadAll and keeps the groups in
 * Groups, which DidSelectRow indexes by row to report the chosen group.
 */
#include "views/CredentialGroupTableView.h"

#include "base/Runtime.h"
#include "model/CredentialGroup.h"
#include "views/Graphics.h"
#include "views/Image.h"

#include <QFileInfo>

TCredentialGroupTableViewCell::TCredentialGroupTableViewCell(TTableView* owner) : TTableViewCell(owner) {
    IconImage = CreateChild<TImage>(this);
    IconImage->setGeometry(20, 10, 40, 40);
    IconImage->OnClick = [this](TImage*) { CellClicked(); };
}

void TCredentialGroupTableViewCell::LayoutSubviews() {
    TTableViewCell::LayoutSubviews();
    const int icon = IconImage->width();
    // The title starts 40 past the icon's width and leaves 90 beside it: with a 40-wide icon in a
    // 300-wide cell it sits at x 80, 170 wide.
    TitleLabel->setGeometry(icon + 40, TitleLabel->y(), width() - icon - 90, TitleLabel->height());
}

TCredentialGroupTableView::TCredentialGroupTableView(QWidget* parent) : TTableView(parent) {}

TCredentialGroupTableView::~TCredentialGroupTableView() = default;

void TCredentialGroupTableView::ReloadData() {
    TTableView::ReloadData();
    Groups = TCredentialGroup::LoadAll();
    const std::string& images = Runtime().ImagesFolder;
    for (size_t i = 0; i < Groups.size(); ++i) {
        auto cell = std::make_unique<TCredentialGroupTableViewCell>(this);
        cell->Section = 0;
        cell->Row = static_cast<int>(i);
        cell->SetBackgroundImage(images + "credential_group_cell_bkg.bmp");
        cell->SetSelectedBackgroundImage(images + "credential_group_cell_selected_bkg.bmp");
        // A missing icon, or none named, leaves the icon area empty.
        const QString icon = QString::fromStdString(images + Groups[i]->Icon);
        if (!Groups[i]->Icon.empty() && QFileInfo(icon).isFile())
            cell->IconImage->LoadFromFile(icon);
        cell->TitleLabel->setText(QString::fromStdString(Groups[i]->Title));
        AddCell(std::move(cell));
    }
    // Every row is 60 high, so five groups give a content height of 300.
    SetContentHeight(static_cast<int>(Groups.size()) * 60);
}

void TCredentialGroupTableView::DidSelectRow(int section, int row) {
    TTableView::DidSelectRow(section, row);
    // A row outside Groups, such as -1, reports nothing.
    if (OnGroupSelected && row >= 0 && static_cast<size_t>(row) < Groups.size())
        OnGroupSelected(*Groups[row]);
}
