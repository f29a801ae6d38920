// The Vault page: choosing a group, searching, sorting, opening, adding, saving and deleting
// credentials, the view count, the slide between the two lists, and the "Saved" display.

#include "app/MainForm.h"

#include "base/Errors.h"
#include "base/Localizer.h"
#include "base/Text.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "model/Field.h"
#include "model/Schema.h"
#include "model/User.h"
#include "session/ApplicationContext.h"
#include "views/CredentialGroupTableView.h"
#include "views/CredentialTableView.h"
#include "views/FieldsBoxView.h"
#include "views/Glass.h"
#include "views/Graphics.h"
#include "views/Image.h"
#include "views/PNGButton.h"
#include "views/TableView.h"
#include "views/UserAction.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Caption colour of the sort segment that is not chosen; the chosen one is captioned white.
const QColor kSegmentGrey(0x4F, 0x54, 0x59);

// The slide moves the group list 20 pixels a tick; its timer (set with the layout) ticks at the
// pace the animation was drawn for, about 60 a second, so the slide takes a quarter of a second.
constexpr int kSlideStep = 20;
// How long the "Saved" display stays up, and with it how long the pages and tab bar refuse input.
constexpr int kSavedDisplayMs = 1000;

// One segment of the sort control: its pictures, and its caption colour in the normal and the
// pressed state alike.
void ShowSegment(TPNGButton* button, const std::string& normal, const std::string& pressed,
                 const QColor& color) {
    const std::string& images = Context().ImagesFolder;
    button->SetPictureDefault(LoadPicture(images + normal));
    button->SetPicturePress(LoadPicture(images + pressed));
    // The font is copied, recoloured and set back, first for the normal state, then for the
    // pressed one, so only the colour changes.
    TCaptionFont font = button->FontDefault();
    font.Color = color;
    button->SetFontDefault(font);
    font = button->FontPress();
    font.Color = color;
    button->SetFontPress(font);
    button->repaint();
}

// Hands the wheel over the detail editor to the window's routing, as the lists do: the editor's
// scroll area would otherwise scroll itself by lines.
class TWheelToWindow : public QObject {
public:
    explicit TWheelToWindow(QObject* parent) : QObject(parent) {}

protected:
    // Only wheel events on widgets are taken; returning true swallows the event so the scroll area
    // never sees it, and every other event passes on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        ForwardWheelToWindow(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
        return true;
    }
};

} // namespace

// The slide timer gets only its handler here, and the save display's timer is made to stop after
// its first tick, so each save ends its display once.
void TMainForm::ConnectVault() {
    CredentialGroupTableView->OnGroupSelected = [this](const TCredentialGroup& group) {
        GroupSelected(group);
    };
    CredentialTableView->OnCredentialSelected = [this](TCredentialListing& listing, size_t row) {
        CredentialSelected(listing, row);
    };
    BackToCredentialGroupTableViewButton->OnClick = [this] { BackToCredentialGroupTableViewButtonClick(); };
    SortByAlphabeticButton->OnClick = [this] { SortByAlphabeticButtonClick(); };
    SortByMostViewButton->OnClick = [this] { SortByMostViewButtonClick(); };
    AddCredentialButton->OnClick = [this] { AddCredentialButtonClick(); };
    SaveCredentialButton->OnClick = [this] { SaveCredentialButtonClick(); };
    DeleteCredentialButton->OnClick = [this] { DeleteCredentialButtonClick(); };
    ClearSearchBarButton->OnClick = [this](TImage*) { ClearSearchBarButtonClick(); };
    connect(SearchCredentialTextField, &QLineEdit::textChanged, this,
            [this] { RunUserAction([this] { SearchCredentialTextFieldChange(); }); });

    // One filter serves the viewport and the scroll bar, the widgets that receive the wheel events
    // rather than the scroll area itself.
    auto* wheelToWindow = CreateChild<TWheelToWindow>(FieldsBoxView);
    FieldsBoxView->viewport()->installEventFilter(wheelToWindow);
    FieldsBoxView->verticalScrollBar()->installEventFilter(wheelToWindow);

    CredentialGroupTableAnimationTimer.SetOnTimer([this] { CredentialGroupTableAnimationTimerTimer(); });
    SavedProgressHudTimer.SetInterval(kSavedDisplayMs);
    SavedProgressHudTimer.SetStopAfterFirstTick(true);
    SavedProgressHudTimer.SetOnTimer([this] { SavedProgressHudTimerTimer(); });
}

// Each reload reads the user, the group, SortMode and the search text afresh, so adding, deleting,
// searching, sorting and the end of the save display all show the same state.
void TMainForm::LoadCredentialList() {
    // Nobody signed in (a sign-out on the way): nothing to list.
    if (!Context().CurrentUser || !CurrentGroup) {
        CredentialTableView->ClearCredentials();
        return;
    }
    CredentialTableView->LoadCredentials(*Context().CurrentUser, *CurrentGroup, SortMode,
                                         SearchCredentialTextField->text().toStdString());
}

// The group is copied, so it stays valid whatever the group table does with its rows. The sort
// call marks the alphabetic segment and loads the list, so the search field must be empty before
// it. Tag -1 then slides the group list off to the left.
void TMainForm::GroupSelected(const TCredentialGroup& group) {
    CredentialTableView->ScrollTo(0);
    CurrentGroup = std::make_unique<TCredentialGroup>(group);
    {
        // The list is loaded once, by the sort below, not once more for the emptied field.
        const QSignalBlocker blocker(SearchCredentialTextField);
        SearchCredentialTextField->clear();
    }
    ClearSearchBarButton->hide();
    SortByAlphabeticButtonClick();
    BackToCredentialGroupTableViewButton->show();
    SortingSegmentControlPanel->show();
    AddCredentialButton->show();
    CredentialGroupTableAnimationTimer.Tag = -1;
    CredentialGroupTableAnimationTimer.SetEnabled(true);
}

// The open credential is closed before sliding back, so no detail stays up for a group no longer
// shown; Tag 1 slides right.
void TMainForm::BackToCredentialGroupTableViewButtonClick() {
    BackToCredentialGroupTableViewButton->hide();
    SortingSegmentControlPanel->hide();
    AddCredentialButton->hide();
    HideCredentialDetail();
    CredentialGroupTableAnimationTimer.Tag = 1;
    CredentialGroupTableAnimationTimer.SetEnabled(true);
}

// Each tick moves the group list by Tag times 20 pixels and drags the credential list and search
// panel behind it. Example: width 320, Tag -1 from x 0 goes -20, -40 to -320 in 16 ticks, putting
// the credential list at -320 + 320 + 1 = 1. Any other Tag stops the timer where the lists are.
void TMainForm::CredentialGroupTableAnimationTimerTimer() {
    TSimpleTimer& timer = CredentialGroupTableAnimationTimer;
    QWidget* groups = CredentialGroupTableView;
    int left = groups->x() + timer.Tag * kSlideStep;
    if (timer.Tag == 1) {
        left = std::min(left, 0);
    } else if (timer.Tag == -1) {
        left = std::max(left, -groups->width());
    } else {
        timer.SetEnabled(false);
        timer.Tag = 0;
    }
    groups->move(left, groups->y());
    groups->repaint();
    CredentialTableView->move(left + groups->width() + 1, CredentialTableView->y());
    SearchCredentialPanel->move(CredentialTableView->x(), SearchCredentialPanel->y());
    // The clamps let the slide end when the width is no multiple of 20: width 310 goes -300, then
    // -320 clamped to -310.
    if (left == 0 || left == -groups->width())
        timer.SetEnabled(false);
}

void TMainForm::CredentialSelected(TCredentialListing& listing, size_t row) {
    if (!Context().CurrentUser)
        return;
    const TCredentialSource source{listing.Serial(), row};
    // A click on the open credential's row changes nothing.
    if (CurrentCredential && source == currentSource_)
        return;
    ShowCredential(listing.Credential(row), source);
    // The list's row counts the view as well, so that opening it again counts on from there.
    listing.SetViewCount(row, CurrentCredential->ViewCount);
}

// Needs a signed-in user, which every caller checks. Each opening adds one to ViewCount and saves
// it at once; the editor is then filled from the group's schema fields and the credential's
// values.
void TMainForm::ShowCredential(std::unique_ptr<TCredential> credential, TCredentialSource source) {
    CurrentCredential = std::move(credential);
    currentSource_ = source;
    ++CurrentCredential->ViewCount;
    TCredential::SaveViewCount(*CurrentCredential, *Context().CurrentUser);
    DetailToolBarTitleLabel->setText(QString::fromStdString(CurrentCredential->Name()));
    FieldsBoxView->Reload(CurrentSchemaFields(), CurrentCredential->Values);
    DetailToolBarTitleLabel->show();
    SaveCredentialButton->show();
    DeleteCredentialButton->show();
    FieldsBoxView->show();
}

// Clearing the source lets the next click on any row, even the last open one, open it again.
void TMainForm::HideCredentialDetail() {
    CurrentCredential.reset();
    currentSource_ = {};
    DetailToolBarTitleLabel->hide();
    SaveCredentialButton->hide();
    DeleteCredentialButton->hide();
    FieldsBoxView->hide();
}

std::vector<TField> TMainForm::CurrentSchemaFields() const {
    if (!CurrentGroup)
        return {};
    return CurrentGroup->GetSchema()->Fields;
}

const std::vector<TValueItem>& TMainForm::CurrentCredentialValues() const {
    static const std::vector<TValueItem> none;
    return CurrentCredential ? CurrentCredential->Values : none;
}

void TMainForm::SearchCredentialTextFieldChange() {
    ClearSearchBarButton->setVisible(!SearchCredentialTextField->text().isEmpty());
    if (CurrentGroup)
        LoadCredentialList();
}

void TMainForm::ClearSearchBarButtonClick() {
    // The signals are not blocked here, so the text change itself hides the button and reloads the
    // list.
    SearchCredentialTextField->clear();
}

// Mode 0 marks the left segment chosen, any other mode the right. The chosen segment shows its
// selected picture in both states, so pressing it looks the same; the other gets a highlighted
// picture when pressed.
void TMainForm::ShowSortMode() {
    const QColor white(Qt::white);
    if (SortMode == 0) {
        ShowSegment(SortByAlphabeticButton, "navigation_bar_segment_control_left_button_selected.png",
                    "navigation_bar_segment_control_left_button_selected.png", white);
        ShowSegment(SortByMostViewButton, "navigation_bar_segment_control_right_button.png",
                    "navigation_bar_segment_control_right_button_highlighted.png", kSegmentGrey);
    } else {
        ShowSegment(SortByAlphabeticButton, "navigation_bar_segment_control_left_button.png",
                    "navigation_bar_segment_control_left_button_highlighted.png", kSegmentGrey);
        ShowSegment(SortByMostViewButton, "navigation_bar_segment_control_right_button_selected.png",
                    "navigation_bar_segment_control_right_button_selected.png", white);
    }
}

void TMainForm::SortByAlphabeticButtonClick() {
    SortCredentialList(TCredential::SortByName);
}

void TMainForm::SortByMostViewButtonClick() {
    SortCredentialList(TCredential::SortByViewCount);
}

void TMainForm::SortCredentialList(int sortMode) {
    SortMode = sortMode;
    ShowSortMode();
    // The open credential is opened again from its stored values.
    const std::string open = CurrentCredential ? CurrentCredential->UniqueId : std::string();
    LoadCredentialList();
    if (!open.empty())
        SelectCredentialRow(open);
}

void TMainForm::SelectCredentialRow(const std::string& uniqueId) {
    const TCredentialListing* listing = CredentialTableView->Credentials();
    if (!listing)
        return;
    if (const auto row = listing->Find(uniqueId))
        CredentialTableView->SelectRow(0, static_cast<int>(*row));
}

void TMainForm::AddCredentialButtonClick() {
    if (!Context().CurrentUser || !CurrentGroup)
        return;
    AddCredentialButton->setEnabled(false);
    // The button comes back whatever happens on the way.
    const std::unique_ptr<TPNGButton, void (*)(TPNGButton*)> enable(
        AddCredentialButton, [](TPNGButton* b) { b->setEnabled(true); });
    const TUser& user = *Context().CurrentUser;
    auto credential = std::make_unique<TCredential>(*CurrentGroup);
    // Only a value named "name" among the group's values gets the localized "Untitled".
    if (TValueItem* name = TValueItem::Find("name", credential->Values))
        name->Value = TLocalizer::Localize("Untitled");
    credential->UniqueId = TCredential::NewUniqueId(user);
    credential->ModificationTime = Context().AdjustedNow();
    TCredential::Insert(*credential, user);
    LoadCredentialList();
    // An empty source ties the new credential to no row, so clicking its row in the reloaded list
    // opens it afresh.
    ShowCredential(std::move(credential), TCredentialSource{});
    Session.RequestSync(false);
}

void TMainForm::SaveCredentialButtonClick() {
    if (!CurrentCredential || !Context().CurrentUser)
        return;
    // The editor's values replace the stored ones wholesale, and the id is kept to find the row
    // again once the display ends.
    CurrentCredential->Values = FieldsBoxView->CollectValues();
    CurrentCredential->ModificationTime = Context().AdjustedNow();
    TCredential::Update(*CurrentCredential, *Context().CurrentUser);
    savedUniqueId_ = CurrentCredential->UniqueId;

    // The pages and the tab bar take no input until the display is gone; the window goes on
    // painting meanwhile.
    MainPageControl->setEnabled(false);
    bottomTabBarPanel->setEnabled(false);
    // Centred in the left container: a 400 by 600 panel and a 120 by 100 display give (140, 250).
    SavedProgressHud->move((CredentialLeftContainerPanel->width() - SavedProgressHud->width()) / 2,
                           (CredentialLeftContainerPanel->height() - SavedProgressHud->height()) / 2);
    SavedProgressHud->show();
    SavedProgressHud->raise();
    SavedProgressHud->repaint();
    FieldsBoxView->repaint();
    Session.RequestSync(false);
    SavedProgressHudTimer.SetEnabled(true);
}

// Input comes back first, even if the user signed out meanwhile. The id is moved out and the
// member cleared, since a moved-from string holds no fixed value.
void TMainForm::SavedProgressHudTimerTimer() {
    SavedProgressHud->hide();
    MainPageControl->setEnabled(true);
    bottomTabBarPanel->setEnabled(true);
    const std::string saved = std::move(savedUniqueId_);
    savedUniqueId_.clear();
    // The user may have signed out meanwhile.
    if (!CurrentGroup || !Context().CurrentUser)
        return;
    LoadCredentialList();
    // After the reload the saved credential may sit on another row, so it is found by id.
    SelectCredentialRow(saved);
}

// The deletion carries a fresh modification time; the detail closes before the reload so the
// deleted credential is not left open.
void TMainForm::DeleteCredentialButtonClick() {
    if (!CurrentCredential || !Context().CurrentUser)
        return;
    CurrentCredential->ModificationTime = Context().AdjustedNow();
    TCredential::MarkDeleted(*CurrentCredential, *Context().CurrentUser);
    HideCredentialDetail();
    LoadCredentialList();
    Session.RequestSync(false);
}

// Both timers stop so no late tick moves the lists or re-enables input, and input the save display
// disabled comes back. The group list returns to x 0 and the credential list to width + 1, where a
// slide back leaves them.
void TMainForm::ResetVaultScreen() {
    CredentialGroupTableAnimationTimer.SetEnabled(false);
    CredentialGroupTableAnimationTimer.Tag = 0;
    SavedProgressHudTimer.SetEnabled(false);
    SavedProgressHud->hide();
    MainPageControl->setEnabled(true);
    bottomTabBarPanel->setEnabled(true);
    HideCredentialDetail();
    {
        // Blocked so emptying the field does not reload a list cleared just below.
        const QSignalBlocker blocker(SearchCredentialTextField);
        SearchCredentialTextField->clear();
    }
    ClearSearchBarButton->hide();
    CredentialTableView->ClearCredentials();
    CurrentGroup.reset();
    // Signing in again (maybe as someone else) shows no group as chosen.
    for (TTableViewCell* row : CredentialGroupTableView->Cells())
        row->SetSelected(false);
    BackToCredentialGroupTableViewButton->hide();
    SortingSegmentControlPanel->hide();
    AddCredentialButton->hide();
    CredentialGroupTableView->move(0, CredentialGroupTableView->y());
    CredentialTableView->move(CredentialGroupTableView->width() + 1, CredentialTableView->y());
    SearchCredentialPanel->move(CredentialTableView->x(), SearchCredentialPanel->y());
}

// Throws Exception when nobody is signed in or the group or credential is not found. The group
// matches GroupName or Title ignoring ASCII case, first match winning; an empty credential name
// opens the group only.
void TMainForm::OpenAtStart(const std::string& group, const std::string& credential) {
    if (!Context().CurrentUser)
        throw Exception("Nobody is signed in to open a group for.");
    const auto& groups = CredentialGroupTableView->Groups;
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& candidate) {
        return EqualsIgnoringAsciiCase(candidate->GroupName, group) ||
               EqualsIgnoringAsciiCase(candidate->Title, group);
    });
    if (found == groups.end())
        throw Exception("There is no group named " + group + ".");
    CredentialGroupTableView->SelectRow(0, static_cast<int>(found - groups.begin()));
    // The first screen shows the list where the slide would leave it.
    for (int ticks = 0; CredentialGroupTableAnimationTimer.Enabled() && ticks < 1000; ++ticks)
        CredentialGroupTableAnimationTimerTimer();
    if (credential.empty())
        return;
    const TCredentialListing* listing = CredentialTableView->Credentials();
    // Credential names must match exactly, case included, and the first match is selected; with no
    // listing the loop does not run and the call throws.
    for (size_t row = 0; listing && row < listing->Count(); ++row) {
        if (listing->Name(row) == credential) {
            CredentialTableView->SelectRow(0, static_cast<int>(row));
            return;
        }
    }
    throw Exception("The group " + group + " has no credential named " + credential + ".");
}
