// The Vault page driven as a user drives it, offscreen, on a vault seeded through the records.

#include "UiTestSupport.h"

#include "app/MainForm.h"
#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "model/User.h"
#include "net/ConnectionThread.h"
#include "net/Dispatcher.h"
#include "net/QueueDispatcher.h"
#include "net/Reachability.h"
#include "session/ApplicationContext.h"
#include "session/Session.h"
#include "support/ProgramFolder.h"
#include "support/ServerProcess.h"
#include "views/CredentialGroupTableView.h"
#include "views/CredentialTableView.h"
#include "views/FieldEntryView.h"
#include "views/FieldsBoxView.h"
#include "views/Glass.h"
#include "views/Image.h"
#include "views/PNGButton.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

// Default group for Seed and OpenGroup. OpenAtStart finds it by the name "LOGINS" or "login".
constexpr int kLoginGroup = 1;

// A picture path as a QString, for pixel comparisons.
QString Image(const std::string& name) {
    return QString::fromStdString(Context().ImagesFolder + name);
}

// Reads straight from the database, bypassing the form. The optional is empty when no row has that
// id.
std::optional<RowValues> StoredRow(const std::string& id) {
    return Context().Database->QueryFirstRow("SELECT * FROM credential WHERE uniqueid=?", {id});
}

int StoredViewCount(const std::string& id) {
    // The row is dereferenced without a check, so the id must already be stored.
    return std::stoi(StoredRow(id)->Value("viewcount"));
}

} // namespace

class VaultTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<TCredentialGroup> login_;
    // Numbers the seeded ids within one test: "seed-1", "seed-2", and so on.
    int counter_ = 0;

    // A credential of the login group, stored for the signed-in user.
    std::string Seed(const std::string& name, int views = 0, int group = kLoginGroup) {
        // The group is dereferenced without a check and must exist.
        TCredential credential(*TCredentialGroup::FindById(group));
        credential.UniqueId = "seed-" + std::to_string(++counter_);
        TValueItem::Find("name", credential.Values)->Value = name;
        credential.ModificationTime = Context().AdjustedNow();
        TCredential::Insert(credential, *Context().CurrentUser);
        // The view count is saved apart from Insert, so the stored count ends up equal to views.
        credential.ViewCount = views;
        TCredential::SaveViewCount(credential, *Context().CurrentUser);
        return credential.UniqueId;
    }

    // The row index of a group in the group list, or -1 when it is not listed.
    int GroupRow(int groupId) const {
        const auto& groups = form_->CredentialGroupTableView->Groups;
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i]->UniqueId == groupId)
                return static_cast<int>(i);
        return -1;
    }

    // Clicks the group's row and lets the slide run to its end.
    void OpenGroup(int groupId = kLoginGroup) {
        form_->CredentialGroupTableView->SelectRow(0, GroupRow(groupId));
        FinishSlide();
    }

    // Runs the timer handler by hand while the timer stays enabled, capped at 100 ticks. The tick
    // count is returned so a test can check the length of the slide.
    int FinishSlide() {
        int ticks = 0;
        while (form_->CredentialGroupTableAnimationTimer.Enabled() && ticks < 100) {
            form_->CredentialGroupTableAnimationTimerTimer();
            ++ticks;
        }
        return ticks;
    }

    // Empty when no listing is loaded.
    std::vector<std::string> ListedNames() const {
        std::vector<std::string> names;
        if (const TCredentialListing* listing = form_->CredentialTableView->Credentials())
            for (size_t row = 0; row < listing->Count(); ++row)
                names.emplace_back(listing->Name(row));
        return names;
    }

    // -1 when the id is not listed. Credentials() is dereferenced, so a group must be open.
    int RowOf(const std::string& id) const {
        const auto row = form_->CredentialTableView->Credentials()->Find(id);
        return row ? static_cast<int>(*row) : -1;
    }

    // The edit box of a text field of the open credential.
    QLineEdit* DetailField(const char* name) const {
        // Only text entry views count. Any other kind of field, or a name not shown, gives
        // nullptr.
        for (TFieldEntryView* view : form_->FieldsBoxView->EntryViews())
            if (view->FieldName() == name)
                if (auto* text = dynamic_cast<TTextFieldEntryView*>(view))
                    return text->Edit();
        return nullptr;
    }

private slots:
    // Each test gets a new program folder and a form built on it. The user is signed in by setting
    // the context directly, and the user id 7 is the one checked later in the stored userid
    // column.
    void init() {
        folder_ = std::make_unique<ProgramFolder>();
        form_ = std::make_unique<TMainForm>(folder_->Path());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        form_->LoginPanel->hide();
        auto user = std::make_unique<TUser>();
        user->UniqueId = 7;
        user->Email = "owner@example.com";
        user->EncryptionKey = "data-key-of-owner";
        Context().CurrentUser = std::move(user);
        // init fails here if group 1 is missing.
        login_ = TCredentialGroup::FindById(kLoginGroup);
        QVERIFY(login_);
        // No network: the synchronisations an add, a save or a delete asks for are not started.
        // One test below talks to the real server.
        TReachability::SetProbe([] { return false; });
    }
    // The form is destroyed before the probe is reset and the folder removed.
    void cleanup() {
        form_.reset();
        TReachability::SetProbe(nullptr);
        folder_.reset();
    }

    void TheGroupListShowsEverySchemaWithItsIcon() {
        TCredentialGroupTableView& view = *form_->CredentialGroupTableView;
        const auto groups = TCredentialGroup::LoadAll();
        QVERIFY(groups.size() > 3);
        // One cell for each loaded group, 60 pixels high, so the content height is the group count
        // times 60.
        QCOMPARE(view.Cells().size(), groups.size());
        QCOMPARE(view.ContentHeight(), static_cast<int>(groups.size()) * 60);
        for (size_t i = 0; i < groups.size(); ++i) {
            auto* cell = static_cast<TCredentialGroupTableViewCell*>(view.Cells()[i]);
            QCOMPARE(cell->geometry(), QRect(0, static_cast<int>(i) * 60, 320, 60));
            QCOMPARE(cell->TitleLabel->text(), QString::fromStdString(groups[i]->Title));
            QCOMPARE(cell->TitleLabel->geometry(), QRect(80, 0, 190, 60));
            QCOMPARE(cell->IconImage->geometry(), QRect(20, 10, 40, 40));
            QVERIFY(!cell->IconImage->Stretch());
            QCOMPARE(Pixels(cell->IconImage->Picture()), Pixels(Image(groups[i]->Icon)));
            QCOMPARE(Pixels(cell->BackgroundPicture()), Pixels(Image("credential_group_cell_bkg.bmp")));
            QVERIFY(!cell->IsSelected());
        }

        // A click on a row's icon opens the group as a click on its title does.
        const int row = GroupRow(kLoginGroup);
        auto* cell = static_cast<TCredentialGroupTableViewCell*>(view.Cells()[row]);
        // The click lands on the icon, not the title, and still opens the group and selects its
        // row.
        QTest::mouseClick(cell->IconImage, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(form_->CurrentGroup);
        QCOMPARE(form_->CurrentGroup->UniqueId, kLoginGroup);
        QVERIFY(cell->IsSelected());
        QCOMPARE(Pixels(cell->BackgroundPicture()), Pixels(Image("credential_group_cell_selected_bkg.bmp")));
    }

    void AGroupWithoutAnIconFileGetsARowWithoutOne() {
        // With the icon file deleted, reloading gives a row with a null picture and raises no
        // error.
        std::filesystem::remove(Image(login_->Icon).toStdString());
        form_->CredentialGroupTableView->ReloadData();
        auto* cell = static_cast<TCredentialGroupTableViewCell*>(
            form_->CredentialGroupTableView->Cells()[GroupRow(1)]);
        QVERIFY(cell->IconImage->Picture().isNull());
    }

    // The strip slides 20 pixels a tick: 16 ticks each way, the list following one pixel behind.
    void TheListsSlideBetweenTheirEnds() {
        // 320 pixels at 20 a tick makes 16 ticks. The group list ends at -320, and the credential
        // list and search panel at -320 + 320 + 1 = 1. Going back, they return to 0 and 321.
        Seed("Bank");
        form_->CredentialGroupTableView->SelectRow(0, GroupRow(kLoginGroup));
        // The timer fires every 16 ms.
        QCOMPARE(form_->CredentialGroupTableAnimationTimer.Interval(), 16);
        QVERIFY(form_->CredentialGroupTableAnimationTimer.Enabled());
        QCOMPARE(FinishSlide(), 16);
        QCOMPARE(form_->CredentialGroupTableView->x(), -320);
        QCOMPARE(form_->CredentialTableView->x(), 1);
        QCOMPARE(form_->SearchCredentialPanel->x(), 1);
        for (QWidget* shown :
             std::initializer_list<QWidget*>{form_->BackToCredentialGroupTableViewButton,
                                             form_->SortingSegmentControlPanel, form_->AddCredentialButton})
            QVERIFY(shown->isVisible());

        QTest::mouseClick(form_->BackToCredentialGroupTableViewButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(FinishSlide(), 16);
        QCOMPARE(form_->CredentialGroupTableView->x(), 0);
        QCOMPARE(form_->CredentialTableView->x(), 321);
        QCOMPARE(form_->SearchCredentialPanel->x(), 321);
        QVERIFY(form_->BackToCredentialGroupTableViewButton->isHidden());
        QVERIFY(form_->AddCredentialButton->isHidden());
        // The group and its list stay until the next group is chosen.
        QCOMPARE(ListedNames(), std::vector<std::string>{"Bank"});

        // The running timer ends the slide by itself.
        form_->CredentialGroupTableView->SelectRow(0, GroupRow(kLoginGroup));
        // Nothing is stepped by hand here: the enabled timer ticks in the event loop, with up to 5
        // seconds allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!form_->CredentialGroupTableAnimationTimer.Enabled(), 5000);
        QCOMPARE(form_->CredentialTableView->x(), 1);
    }

    void ChoosingAGroupResetsSearchSortAndScroll() {
        // Seeds "Site 100" to "Site 129" with view counts 0 to 4, plus one credential in group 3.
        for (int i = 0; i < 30; ++i)
            Seed("Site " + std::to_string(100 + i), i % 5);
        Seed("A note", 0, 3);
        OpenGroup();
        QTest::keyClicks(form_->SearchCredentialTextField, "Site");
        QTest::mouseClick(form_->SortByMostViewButton, Qt::LeftButton, {}, QPoint(5, 5));
        // SortMode 1 is the most-viewed order, and 0 is alphabetic.
        QCOMPARE(form_->SortMode, 1);
        form_->CredentialTableView->ScrollTo(600);
        QCOMPARE(form_->CredentialTableView->ScrollOffset(), 600);

        // Calls the handler directly rather than clicking.
        form_->BackToCredentialGroupTableViewButtonClick();
        FinishSlide();
        OpenGroup();
        QCOMPARE(form_->SearchCredentialTextField->text(), QString());
        QVERIFY(form_->ClearSearchBarButton->isHidden());
        QCOMPARE(form_->SortMode, 0);
        QCOMPARE(form_->CredentialTableView->ScrollOffset(), 0);
        // Back in alphabetic order with no filter, "Site 100" comes first out of all 30.
        QCOMPARE(ListedNames().front(), "Site 100");
        QCOMPARE(ListedNames().size(), size_t(30));
        // Reopening the group leaves no row highlighted.
        QVERIFY(!form_->CredentialTableView->SelectedRow());

        // Another group lists its own credentials.
        form_->BackToCredentialGroupTableViewButtonClick();
        FinishSlide();
        OpenGroup(3);
        QCOMPARE(ListedNames(), std::vector<std::string>{"A note"});
    }

    void TheSortButtonsShowTheOrderInPicturesAndColours() {
        // Alphabetic order ignores case, giving "A", "b", "c". By views it is A (5), c (3), b (1).
        Seed("b", 1);
        Seed("A", 5);
        Seed("c", 3);
        OpenGroup();
        const QColor grey(0x4F, 0x54, 0x59);
        struct Expected {
            TPNGButton* button;
            const char* normal;
            const char* pressed;
            QColor color;
        };
        // The selected button shows the same picture whether pressed or not, with white text. The
        // other shows its normal and highlighted pictures with grey text.
        const auto check = [&](const std::vector<Expected>& expected) {
            for (const Expected& e : expected) {
                QCOMPARE(Pixels(e.button->PictureDefault()), Pixels(Image(e.normal)));
                QCOMPARE(Pixels(e.button->PicturePress()), Pixels(Image(e.pressed)));
                QCOMPARE(e.button->FontDefault().Color, e.color);
                QCOMPARE(e.button->FontPress().Color, e.color);
            }
        };
        QCOMPARE(ListedNames(), (std::vector<std::string>{"A", "b", "c"}));
        QTest::mouseClick(form_->SortByMostViewButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(ListedNames(), (std::vector<std::string>{"A", "c", "b"}));
        check({{form_->SortByAlphabeticButton, "navigation_bar_segment_control_left_button.png",
                "navigation_bar_segment_control_left_button_highlighted.png", grey},
               {form_->SortByMostViewButton, "navigation_bar_segment_control_right_button_selected.png",
                "navigation_bar_segment_control_right_button_selected.png", Qt::white}});
        QTest::mouseClick(form_->SortByAlphabeticButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(ListedNames(), (std::vector<std::string>{"A", "b", "c"}));
        check({{form_->SortByAlphabeticButton, "navigation_bar_segment_control_left_button_selected.png",
                "navigation_bar_segment_control_left_button_selected.png", Qt::white},
               {form_->SortByMostViewButton, "navigation_bar_segment_control_right_button.png",
                "navigation_bar_segment_control_right_button_highlighted.png", grey}});
    }

    void TheSearchFiltersAndShowsTheClearButton() {
        for (const char* name : {"Abba", "crab", "a-b", "Mail"})
            Seed(name);
        OpenGroup();
        form_->CredentialTableView->ScrollTo(0);
        // The clear button appears with the first typed character.
        QTest::keyClicks(form_->SearchCredentialTextField, "a");
        QVERIFY(form_->ClearSearchBarButton->isVisible());
        QTest::keyClicks(form_->SearchCredentialTextField, "b");
        // "ab" matches Abba and crab whatever the case. "a-b" and "Mail" do not contain it.
        QCOMPARE(ListedNames(), (std::vector<std::string>{"Abba", "crab"}));

        QTest::mouseClick(form_->ClearSearchBarButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(form_->SearchCredentialTextField->text(), QString());
        QVERIFY(form_->ClearSearchBarButton->isHidden());
        // Once cleared, all four are listed alphabetically, with "a-b" before "Abba".
        QCOMPARE(ListedNames(), (std::vector<std::string>{"a-b", "Abba", "crab", "Mail"}));
    }

    // Opening counts the view once; a click on the open row again changes nothing; the open
    // credential outlives the loads of the list.
    void OpeningACredentialCountsTheView() {
        // Seeded with 4 views, so opening it makes 5, both in memory and in the database.
        const std::string bank = Seed("Bank", 4);
        Seed("Mail");
        OpenGroup();
        TCredentialTableView& list = *form_->CredentialTableView;
        // RowOf is used because the row order follows sorting. With two rows, 1 - RowOf(bank) is
        // the other one.
        QTest::mouseClick(list.CellForRow(RowOf(bank)), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(form_->CurrentCredential);
        QCOMPARE(form_->CurrentCredential->UniqueId, bank);
        QCOMPARE(form_->CurrentCredential->ViewCount, 5);
        QCOMPARE(StoredViewCount(bank), 5);
        QCOMPARE(form_->DetailToolBarTitleLabel->text(), QString("Bank"));
        for (QWidget* shown :
             std::initializer_list<QWidget*>{form_->DetailToolBarTitleLabel, form_->SaveCredentialButton,
                                             form_->DeleteCredentialButton, form_->FieldsBoxView})
            QVERIFY(shown->isVisible());
        QCOMPARE(DetailField("name")->text(), QString("Bank"));

        const TCredential* open = form_->CurrentCredential.get();
        QTest::mouseClick(list.CellForRow(RowOf(bank)), Qt::LeftButton, {}, QPoint(5, 5));
        // The same object stays open, so a second click on the open row neither reloads it nor
        // counts.
        QCOMPARE(form_->CurrentCredential.get(), open);
        QCOMPARE(StoredViewCount(bank), 5);

        // Another row and back counts on from the row's new count.
        QTest::mouseClick(list.CellForRow(1 - RowOf(bank)), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(list.CellForRow(RowOf(bank)), Qt::LeftButton, {}, QPoint(5, 5));
        // Leaving and coming back counts again: 5 + 1 = 6.
        QCOMPARE(StoredViewCount(bank), 6);

        // A search that hides it leaves the open credential as it is.
        QTest::keyClicks(form_->SearchCredentialTextField, "Mail");
        // The filter hides Bank, yet the open credential stays Bank.
        QCOMPARE(form_->CurrentCredential->UniqueId, bank);
        QCOMPARE(form_->CurrentCredential->Name(), "Bank");
    }

    // The editor appears for the first time with the first credential opened; its entry views are
    // as wide then as for every later one.
    void TheFirstCredentialOpenedShowsItsEditorsFullWidth() {
        const std::string bank = Seed("Bank");
        const std::string mail = Seed("Mail");
        OpenGroup();
        form_->SelectCredentialRow(bank);
        const QRect first = DetailField("name")->geometry();
        // On failure the measured width is printed.
        QVERIFY2(first.width() > 200, qPrintable(QString::number(first.width())));
        QVERIFY(DetailField("name")->isVisible());
        form_->SelectCredentialRow(mail);
        QCOMPARE(DetailField("name")->geometry(), first);
    }

    // The start-up options' way in: the group by name or title in any case, its list slid into
    // view, the credential open; what is not there is named in the error.
    void OpenAtStartChoosesTheGroupAndTheCredential() {
        Seed("Bank");
        const std::string mail = Seed("Mail");
        // The group name is matched without regard to case. The list appears already slid into
        // place, at -width with the timer off, with no animation.
        form_->OpenAtStart("LOGINS", "Mail");
        QCOMPARE(form_->CurrentGroup->UniqueId, kLoginGroup);
        QCOMPARE(form_->CredentialGroupTableView->x(), -form_->CredentialGroupTableView->width());
        QVERIFY(!form_->CredentialGroupTableAnimationTimer.Enabled());
        QCOMPARE(form_->CurrentCredential->UniqueId, mail);
        QCOMPARE(DetailField("name")->text(), QString("Mail"));

        form_->ResetVaultScreen();
        // An empty credential name opens only the group.
        form_->OpenAtStart(login_->GroupName, "");
        QCOMPARE(form_->CurrentGroup->UniqueId, kLoginGroup);
        QVERIFY(!form_->CurrentCredential);
        // An unknown group or credential name throws.
        QVERIFY_THROWS_EXCEPTION(std::exception, form_->OpenAtStart("Recipes", ""));
        QVERIFY_THROWS_EXCEPTION(std::exception, form_->OpenAtStart("login", "Nothing such"));
    }

    void MostUsedReopensTheOpenCredentialFromTheStoredValues() {
        const std::string bank = Seed("Bank", 1);
        Seed("Mail", 9);
        OpenGroup();
        form_->CredentialTableView->SelectRow(0, RowOf(bank));
        // Seeded with 1 view, opening makes 2.
        QCOMPARE(StoredViewCount(bank), 2);
        DetailField("name")->setText("Unsaved edit");

        // Sorting reopens the open credential from the database. That counts one more view (3) and
        // replaces the unsaved edit with the stored "Bank". Mail's 9 views put Bank in row 1.
        QTest::mouseClick(form_->SortByMostViewButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(ListedNames(), (std::vector<std::string>{"Mail", "Bank"}));
        QCOMPARE(form_->CurrentCredential->UniqueId, bank);
        QCOMPARE(form_->CurrentCredential->ViewCount, 3);
        QCOMPARE(StoredViewCount(bank), 3);
        QCOMPARE(form_->CredentialTableView->SelectedRow(), std::optional<int>(1));
        QVERIFY(form_->CredentialTableView->CellForRow(1)->IsSelected());
        QCOMPARE(DetailField("name")->text(), QString("Bank"));
    }

    void AddNamesTheNewCredentialAndCountsItsFirstView() {
        // The language file names new credentials "New item".
        folder_->WriteFile("languages/english.ini", "[Language]\r\nUntitled=New item\r\n");
        Seed("Bank");
        OpenGroup();

        // A search that matches nothing, so the new credential is open but not listed.
        QTest::keyClicks(form_->SearchCredentialTextField, "zzz");
        QTest::mouseClick(form_->AddCredentialButton, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(form_->AddCredentialButton->isEnabled());
        QVERIFY(form_->CurrentCredential);
        const std::string id = form_->CurrentCredential->UniqueId;
        // The new id contains the signed-in user's email. It is stored with one view, user 7 and
        // group 1.
        QVERIFY(QString::fromStdString(id).contains("-owner@example.com-"));
        QCOMPARE(form_->CurrentCredential->Name(), "New item");
        QCOMPARE(form_->DetailToolBarTitleLabel->text(), QString("New item"));
        QCOMPARE(StoredViewCount(id), 1);
        QCOMPARE(StoredRow(id)->Value("userid"), "7");
        QCOMPARE(StoredRow(id)->Value("groupid"), "1");
        QVERIFY(ListedNames().empty());

        QTest::mouseClick(form_->ClearSearchBarButton, Qt::LeftButton, {}, QPoint(5, 5));
        // Once the filter is cleared it is listed in alphabetic order, but no row is highlighted.
        QCOMPARE(ListedNames(), (std::vector<std::string>{"Bank", "New item"}));
        // Listed, but not highlighted.
        QVERIFY(!form_->CredentialTableView->SelectedRow());
    }

    // Save shows "Saved" for a second with the pages disabled while the window goes on painting,
    // then lists again and re-opens the saved credential from what was stored.
    void SaveStoresTheValuesAndReselectsTheRow() {
        const std::string bank = Seed("Bank");
        Seed("Mail");
        OpenGroup();
        form_->CredentialTableView->SelectRow(0, RowOf(bank));
        DetailField("name")->setText("Zebra bank");
        DetailField("username")->setText("me@bank");

        QTest::mouseClick(form_->SaveCredentialButton, Qt::LeftButton, {}, QPoint(5, 5));
        // The database holds the new name as soon as the click returns, before the HUD goes away.
        QCOMPARE(StoredRow(bank)->Value("name"), "Zebra bank");
        QVERIFY(form_->SavedProgressHud->isVisible());
        // The HUD is placed at (75, 274). While it shows, the page control and tab bar are
        // disabled.
        QCOMPARE(form_->SavedProgressHud->pos(), QPoint(75, 274));
        QVERIFY(!form_->MainPageControl->isEnabled());
        QVERIFY(!form_->bottomTabBarPanel->isEnabled());
        // The event loop runs and the window paints meanwhile.
        QVERIFY(!Shown(form_.get()).isNull());
        // After 100 ms the HUD is still up.
        QTest::qWait(100);
        QVERIFY(form_->SavedProgressHud->isVisible());

        // Up to 3 seconds are allowed for the HUD to hide and the pages to be enabled again.
        QTRY_VERIFY_WITH_TIMEOUT(form_->SavedProgressHud->isHidden(), 3000);
        QVERIFY(form_->MainPageControl->isEnabled());
        QCOMPARE(ListedNames(), (std::vector<std::string>{"Mail", "Zebra bank"}));
        // "Mail" now sorts before "Zebra bank", so the saved row is reselected as row 1.
        QCOMPARE(form_->CredentialTableView->SelectedRow(), std::optional<int>(1));
        QCOMPARE(form_->DetailToolBarTitleLabel->text(), QString("Zebra bank"));
        QCOMPARE(DetailField("username")->text(), QString("me@bank"));
        // Seeded with 0 views: the first open makes 1 and the reopen after the save makes 2.
        QCOMPARE(form_->CurrentCredential->ViewCount, 2);
        QCOMPARE(StoredViewCount(bank), 2);
        // Reads back through the model with the search "Zebra", so the first result is the saved
        // credential.
        const auto stored = TCredential::ListForGroup(*Context().CurrentUser, *login_, 0, "Zebra");
        QCOMPARE(TValueItem::Find("username", stored[0]->Values)->Value, "me@bank");
    }

    void DeleteHidesTheRowAndKeepsTheStoredRowUntilSynchronised() {
        const std::string bank = Seed("Bank");
        Seed("Mail");
        OpenGroup();
        form_->CredentialTableView->SelectRow(0, RowOf(bank));
        QTest::mouseClick(form_->DeleteCredentialButton, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!form_->CurrentCredential);
        QVERIFY(form_->FieldsBoxView->isHidden());
        QVERIFY(form_->SaveCredentialButton->isHidden());
        QCOMPARE(ListedNames(), std::vector<std::string>{"Mail"});
        // The row stays stored with status "1" and is left out of the listing.
        QCOMPARE(StoredRow(bank)->Value("status"), "1");
    }

    // Each notch turns one page of whatever is under the pointer.
    void TheWheelTurnsAPageOfWhatIsUnderThePointer() {
        for (int i = 0; i < 40; ++i)
            Seed("Site " + std::to_string(i));
        TTableView* groups = form_->CredentialGroupTableView;
        TCredentialTableView* credentials = form_->CredentialTableView;
        // Scroll positions of the group list, the credential list and the editor, in that order.
        const auto offsets = [&] {
            return std::vector<int>{groups->ScrollOffset(), credentials->ScrollOffset(),
                                    form_->FieldsBoxView->verticalScrollBar()->value()};
        };
        // The group list is too short to scroll; a stand-in height makes it.
        groups->SetContentHeight(3000);
        const int groupPage = groups->ScrollArea()->viewport()->height();
        // A delta of -120 is one notch down. At (100, 300) the pointer is over the group list,
        // which turns one page.
        form_->FormMouseWheel(QPoint(100, 300), -120);
        QCOMPARE(offsets(), (std::vector<int>{groupPage, 0, 0}));
        form_->FormMouseWheel(QPoint(100, 300), 120);
        QCOMPARE(offsets(), (std::vector<int>{0, 0, 0}));
        // At (600, 300) nothing is open in the detail column, so nothing moves.
        form_->FormMouseWheel(QPoint(600, 300), -120);
        QCOMPARE(offsets(), (std::vector<int>{0, 0, 0}));

        // Once the credential list has slid in, the same point is over it.
        OpenGroup();
        const int page = credentials->ScrollArea()->viewport()->height();
        form_->FormMouseWheel(QPoint(100, 300), -120);
        QCOMPARE(offsets(), (std::vector<int>{0, page, 0}));

        // A real wheel notch over the list's scroll bar reaches the window and turns a page.
        QScrollBar* bar = credentials->ScrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        // Halfway across the bar, 40 pixels down. The check below confirms the point lies in the
        // left column.
        const QPointF over = bar->mapTo(form_.get(), QPointF(bar->width() / 2.0, 40));
        QVERIFY(over.x() < 320);
        QWheelEvent wheel(over, form_->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Through the window, as the window system delivers it.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::sendEvent(form_->windowHandle(), &wheel);
        // Confirms that the point really lies over the scroll bar.
        QCOMPARE(QApplication::widgetAt(form_->mapToGlobal(over.toPoint())), bar);
        // One page from the earlier notch plus one from this one.
        QCOMPARE(credentials->ScrollOffset(), 2 * page);
        // And one over the rows.
        const QPointF row = credentials->mapTo(form_.get(), QPointF(100, 100));
        QWheelEvent overRows(row, form_->mapToGlobal(row), QPoint(), QPoint(0, 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&overRows);
        QApplication::sendEvent(form_->windowHandle(), &overRows);
        // A notch up over the rows turns back to one page.
        QCOMPARE(credentials->ScrollOffset(), page);

        // Over the detail column, the open credential's editor.
        credentials->SelectRow(0, 0);
        form_->FieldsBoxView->widget()->setMinimumHeight(5000);
        form_->FieldsBoxView->widget()->resize(form_->FieldsBoxView->widget()->width(), 5000);
        form_->FormMouseWheel(QPoint(600, 300), -120);
        const int editorPage = form_->FieldsBoxView->viewport()->height();
        QCOMPARE(form_->FieldsBoxView->verticalScrollBar()->value(), editorPage);
        // A real notch over the editor's scroll bar turns its page back, not three lines.
        QScrollBar* editorBar = form_->FieldsBoxView->verticalScrollBar();
        QTRY_VERIFY(editorBar->isVisible());
        const QPointF overEditor = editorBar->mapTo(form_.get(), QPointF(editorBar->width() / 2.0, 100));
        QWheelEvent up(overEditor, form_->mapToGlobal(overEditor), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&up);
        QApplication::sendEvent(form_->windowHandle(), &up);
        // The editor returns to 0: one notch up over its bar turns a whole page.
        QCOMPARE(form_->FieldsBoxView->verticalScrollBar()->value(), 0);
    }

    // Add, save and delete each ask the session for a synchronisation, which carries the change
    // to the account server; a deleted row stays stored until a completed synchronisation.
    void ChangesReachTheAccountServer() {
        // The account is created first, and the form is destroyed before the config file is
        // written, so the form built later reads the server's address.
        ServerProcess server;
        const std::string email = "vault@example.com";
        const std::string password = "master password";
        server.AddAccount(email, password);
        form_.reset();
        folder_->WriteFile("tessarine.ini",
                           "[Server]\napi=" + server.BaseUrl() + "\nwebsite=" + server.BaseUrl() + "\n");
        // A null probe, so reachability is not forced off as in init.
        TReachability::SetProbe(nullptr);
        const auto dispatcher = std::make_shared<TQueueDispatcher>();
        SetMainThreadDispatcher(dispatcher);
        // On exit the form goes first. Then queued work runs until no connection thread is left,
        // up to 60 seconds, and only then is the dispatcher unset.
        const auto finish = qScopeGuard([&] {
            form_.reset();
            dispatcher->DrainFor([] { return TConnectionThread::Count() == 0; }, std::chrono::seconds(60));
            SetMainThreadDispatcher(nullptr);
        });
        // Replies and timers both run on this thread.
        const auto waitFor = [&](const std::function<bool()>& condition) {
            const QDeadlineTimer deadline(60000);
            while (!condition() && !deadline.hasExpired()) {
                dispatcher->RunPending();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return condition();
        };
        // A sync call that sends no changes. Its reply body is searched as plain text.
        const auto stored = [&] { return server.Sync(email, password, 0, "[]")->body; };

        form_ = std::make_unique<TMainForm>(folder_->Path());
        form_->show();
        form_->LoginPanel->hide();
        TSession& session = form_->Session;
        session.Login(email, password);
        QVERIFY(waitFor([&] { return session.SignedIn() && session.Idle(); }));
        // The count of successful syncs after sign-in. Later waits need it to grow.
        const int cycles = session.SucceededSyncs();
        OpenGroup();

        form_->AddCredentialButtonClick();
        const std::string id = form_->CurrentCredential->UniqueId;
        QVERIFY(waitFor([&] { return session.Idle() && session.SucceededSyncs() > cycles; }));
        QVERIFY(stored().find(id) != std::string::npos);

        DetailField("name")->setText("Kept on the server");
        form_->SaveCredentialButtonClick();
        QVERIFY(waitFor([&] { return session.Idle() && form_->SavedProgressHud->isHidden(); }));
        QVERIFY(stored().find("Kept on the server") != std::string::npos);
        QCOMPARE(form_->DetailToolBarTitleLabel->text(), QString("Kept on the server"));

        const int before = session.SucceededSyncs();
        form_->DeleteCredentialButtonClick();
        // The row is marked deleted at once, before any sync.
        QCOMPARE(StoredRow(id)->Value("status"), "1");
        QVERIFY(ListedNames().empty());
        QVERIFY(waitFor([&] { return session.Idle() && session.SucceededSyncs() > before; }));
        const std::string deleted = stored();
        const size_t at = deleted.find(id);
        QVERIFY(at != std::string::npos);
        // Once synced, the server's copy shows status 1 somewhere after the id.
        QVERIFY(deleted.find("\"status\":1", at) != std::string::npos);
    }

    // A click that arrives after a sign-out finds nobody to list for: nothing is listed, added or
    // written, and nothing fails.
    void WithNobodySignedInTheVaultDoesNothing() {
        const std::string bank = Seed("Bank");
        OpenGroup();
        // Signing out by clearing the user, with the group still open.
        Context().CurrentUser.reset();
        form_->CredentialTableView->SelectRow(0, 0);
        QVERIFY(!form_->CurrentCredential);
        form_->AddCredentialButtonClick();
        QTest::keyClicks(form_->SearchCredentialTextField, "B");
        form_->BackToCredentialGroupTableViewButtonClick();
        FinishSlide();
        OpenGroup();
        QVERIFY(ListedNames().empty());
        // Only the seeded row exists: the add wrote nothing.
        QCOMPARE(Context().Database->QueryRows("SELECT * FROM credential").size(), size_t(1));
        // The earlier click did not count a view.
        QCOMPARE(StoredViewCount(bank), 0);
    }

    void TheTabBarSwitchesPages() {
        // Both buttons are clicked at (38, 10). The dashboard is page 2 and the vault page 0.
        QTest::mouseClick(form_->DashboardTabBarButton, Qt::LeftButton, {}, QPoint(38, 10));
        QCOMPARE(form_->MainPageControl->currentIndex(), 2);
        QTest::mouseClick(form_->VaultTabBarButton, Qt::LeftButton, {}, QPoint(38, 10));
        QCOMPARE(form_->MainPageControl->currentIndex(), 0);
    }

    void ResetEmptiesTheVaultScreen() {
        Seed("Bank");
        OpenGroup();
        QTest::keyClicks(form_->SearchCredentialTextField, "B");
        form_->CredentialTableView->SelectRow(0, 0);
        // The reset happens with a search typed and a row open.
        form_->ResetVaultScreen();
        QVERIFY(!form_->CurrentCredential);
        QVERIFY(!form_->CurrentGroup);
        QVERIFY(ListedNames().empty());
        QCOMPARE(form_->SearchCredentialTextField->text(), QString());
        QCOMPARE(form_->CredentialGroupTableView->x(), 0);
        // The lists go back to 0 and 321, as after sliding back.
        QCOMPARE(form_->CredentialTableView->x(), 321);
        QVERIFY(form_->AddCredentialButton->isHidden());
        // The next user finds no group marked as chosen.
        for (const TTableViewCell* row : form_->CredentialGroupTableView->Cells())
            QVERIFY(!row->IsSelected());
    }
};

int main(int argc, char** argv) {
    // QApplication is needed because the tests build widgets. qExec runs each slot between init
    // and cleanup.
    QApplication application(argc, argv);
    VaultTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "VaultTest.moc"
