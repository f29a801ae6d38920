// The credential list: table-view behaviour with widgets only for the rows in sight.

#include "UiTestSupport.h"

#include "base/SQLiteDatabase.h"
#include "model/Credential.h"
#include "model/CredentialGroup.h"
#include "model/CredentialListing.h"
#include "model/User.h"
#include "session/ApplicationContext.h"
#include "support/ProgramFolder.h"
#include "views/CredentialTableView.h"

#include <QtTest>

#include <memory>
#include <vector>

class CredentialTableViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<TCredentialTableView> view_;
    std::unique_ptr<TCredentialGroup> group_;
    TUser user_;
    std::vector<size_t> reported_;

    void Seed(int count) {
        TSQLiteTransaction transaction(*Context().Database);
        for (int i = 0; i < count; ++i) {
            TCredential credential(*group_);
            credential.UniqueId = "id-" + std::to_string(i);
            char name[16];
            std::snprintf(name, sizeof name, "Row %03d", i);
            TValueItem::Find("name", credential.Values)->Value = name;
            TCredential::Insert(credential, user_);
        }
        transaction.Commit();
    }
    void Load(const std::string& search = "") { view_->LoadCredentials(user_, *group_, 0, search); }

private slots:
    void init() {
        folder_ = std::make_unique<ProgramFolder>();
        user_.UniqueId = 3;
        user_.EncryptionKey = "key";
        group_ = TCredentialGroup::FindById(1);
        view_ = std::make_unique<TCredentialTableView>();
        view_->resize(320, 611);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        reported_.clear();
        view_->OnCredentialSelected = [this](TCredentialListing&, size_t row) { reported_.push_back(row); };
    }
    void cleanup() {
        view_.reset();
        folder_.reset();
    }

    // Only the rows in sight have widgets; each is a 60-pixel row at its place with its pictures.
    void RowsInSightOnly() {
        Seed(500);
        Load();
        QCOMPARE(view_->RowCount(), 500);
        QCOMPARE(view_->ContentHeight(), 500 * 60);
        QVERIFY(view_->CellForRow(0));
        QVERIFY(view_->CellForRow(10));
        QVERIFY(!view_->CellForRow(11));
        TTableViewCell* row = view_->CellForRow(3);
        QCOMPARE(row->geometry(), QRect(0, 180, 320, 60));
        QCOMPARE(row->TitleLabel->text(), QString("Row 003"));
        QCOMPARE(row->TitleLabel->geometry(), QRect(20, 0, 280, 60));
        QCOMPARE(Pixels(row->BackgroundPicture()),
                 Pixels(QString::fromStdString(Context().ImagesFolder + "credential_cell_bkg.bmp")));

        view_->ScrollTo(60 * 250);
        QVERIFY(!view_->CellForRow(0));
        QCOMPARE(view_->CellForRow(250)->TitleLabel->text(), QString("Row 250"));
        QCOMPARE(view_->CellForRow(250)->geometry(), QRect(0, 250 * 60, 320, 60));
    }

    // A list loaded before it first appears (the window opening on a group) fills its height as
    // one loaded in sight does.
    void ALoadBeforeTheListAppearsFillsItsHeight() {
        Seed(20);
        view_ = std::make_unique<TCredentialTableView>();
        view_->resize(320, 611);
        Load();
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        QVERIFY(view_->CellForRow(10));
        QCOMPARE(view_->CellForRow(10)->geometry(), QRect(0, 600, 320, 60));
        QVERIFY(!view_->CellForRow(11));
    }

    void SelectionAndClicks() {
        Seed(50);
        Load();
        // A row out of sight is selected as a click would select it.
        view_->SelectRow(0, 40);
        QCOMPARE(reported_, std::vector<size_t>{40});
        QCOMPARE(view_->SelectedRow(), std::optional<int>(40));
        view_->ScrollTo(60 * 35);
        QVERIFY(view_->CellForRow(40)->IsSelected());
        QVERIFY(!view_->CellForRow(39)->IsSelected());

        // A click on the selected row reports it again; another row takes the selection.
        QTest::mouseClick(view_->CellForRow(40), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(view_->CellForRow(41), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(reported_, (std::vector<size_t>{40, 40, 41}));
        QVERIFY(!view_->CellForRow(40)->IsSelected());
        QVERIFY(view_->CellForRow(41)->IsSelected());

        // Nothing matches: nothing happens.
        view_->SelectRow(1, 0);
        view_->SelectRow(0, 50);
        QCOMPARE(reported_.size(), size_t(3));
    }

    // A reload keeps the scroll position as far as the new content reaches and selects nothing.
    void AReloadKeepsTheScrollPosition() {
        Seed(100);
        Load();
        view_->ScrollTo(1200);
        view_->SelectRow(0, 25);
        Load();
        QCOMPARE(view_->ScrollOffset(), 1200);
        QVERIFY(!view_->SelectedRow());
        QVERIFY(!view_->CellForRow(25)->IsSelected());
        QCOMPARE(view_->CellForRow(20)->y(), 1200);

        Load("Row 00");
        QCOMPARE(view_->RowCount(), 10);
        QCOMPARE(view_->ContentHeight(), 600);
        QCOMPARE(view_->ScrollOffset(), 0);
        QCOMPARE(view_->CellForRow(0)->y(), 0);
    }

    // A report that loads the list again runs on the listing it was given, and the rows of the
    // earlier load are gone once control is back in the event loop.
    void ALoadStartedByAReportUsesNoDestroyedRow() {
        Seed(20);
        Load();
        QPointer<TTableViewCell> old = view_->CellForRow(2);
        std::string reportedName;
        view_->OnCredentialSelected = [&](TCredentialListing& listing, size_t row) {
            Load("Row 01");
            reportedName = std::string(listing.Name(row));
            reported_.push_back(row);
        };
        QTest::mouseClick(view_->CellForRow(2), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(reportedName, "Row 002");
        QCOMPARE(view_->RowCount(), 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
        QCOMPARE(view_->CellForRow(2)->TitleLabel->text(), QString("Row 012"));
    }
};

QTEST_MAIN(CredentialTableViewTest)
#include "CredentialTableViewTest.moc"
